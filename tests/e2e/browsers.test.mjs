// The connected-browsers page in the real window. A test client starts the real
// executable in its native messaging host mode, as Chrome does, and completes a
// handshake; the page must list that browser on its own, forget it on request
// and show the host manifest that the desktop start wrote.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createECDH } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession, homeEnvironment } from "./harness.mjs";
import { atSignIn, endSession, openPage, shoot, signIn, startVault, waitText } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const EXTENSION_ID = "knldjmfmopnpolahpmmgbagdohdnhkik";
const ORIGIN = `chrome-extension://${EXTENSION_ID}/`;

function frame(message) {
  const body = Buffer.from(JSON.stringify(message), "utf8");
  const head = Buffer.alloc(4);
  head.writeUInt32LE(body.length);
  return Buffer.concat([head, body]);
}

function unframe(bytes) {
  const messages = [];
  for (let at = 0; at + 4 <= bytes.length; ) {
    const length = bytes.readUInt32LE(at);
    messages.push(JSON.parse(bytes.subarray(at + 4, at + 4 + length).toString("utf8")));
    at += 4 + length;
  }
  return messages;
}

/** Runs one host process for the extension's origin with the app's folders, sends a handshake and ends its input. */
function handshake(home) {
  return new Promise((resolve, reject) => {
    const host = spawn(process.env.TORNVALE_BIN, [ORIGIN], {
      env: { ...process.env, ...homeEnvironment(home), ASAN_OPTIONS: "detect_leaks=0" },
      stdio: ["pipe", "pipe", "inherit"],
    });
    const out = [];
    host.stdout.on("data", (chunk) => out.push(chunk));
    host.on("error", reject);
    host.on("exit", (code) => (code === 0 ? resolve(unframe(Buffer.concat(out))) : reject(new Error(`host exited with ${code}`))));
    const key = createECDH("prime256v1");
    key.generateKeys();
    host.stdin.end(frame({ v: 1, type: "HANDSHAKE", id: "h1", payload: { extensionPublicKey: key.getPublicKey("base64") } }));
  });
}

const rows = (app) => app.script("return [...document.querySelectorAll('[data-testid=browser-row]')].map((row) => row.textContent)");

describe("connected browsers in the real window", () => {
  let vault;
  let base;
  let app;

  before(async () => {
    ({ vault, base } = await startVault([{ email: "cem@example.test", password: PASSWORD }]));
  });
  beforeEach(async () => {
    app = await atSignIn(app, () => AppSession.start());
    await signIn(app, { email: "cem@example.test", password: PASSWORD, server: base });
  });
  after(async () => {
    if (app) await endSession(app).catch(() => {});
    await app?.stop();
    await vault?.close();
  });

  // The page's own polling finds the pairing (its interval is a unit test's to check).
  it("lists a browser that pairs while the page is open, and forgets it", async () => {
    await openPage(app, "#/connected-browsers");
    await waitText(app, "No Browsers Connected");

    const answers = await handshake(app.home);
    assert.equal(answers[0]?.type, "response");
    assert.equal(answers[0]?.id, "h1");
    await app.waitFor(async () => (await rows(app)).length === 1);
    assert.deepEqual(await rows(app), [`Chrome Extension: ${EXTENSION_ID}Connected`]);
    await shoot(app, "connected-browsers", ["dark"]);

    await app.click("[data-testid=browser-row] button[aria-label=Remove]");
    await app.waitFor(async () => (await rows(app)).length === 0);
    const file = join(app.home, "data", "tornvale", "paired-browsers.json");
    assert.deepEqual(JSON.parse(readFileSync(file, "utf8")), []);
  });

  it("shows the manifest that the desktop start wrote", async () => {
    const manifestPath = join(app.home, "config", "google-chrome", "NativeMessagingHosts", "com.tornvale.desktop.json");
    assert.ok(existsSync(manifestPath));
    const manifest = JSON.parse(readFileSync(manifestPath, "utf8"));

    await openPage(app, "#/connected-browsers");
    await handshake(app.home);
    await app.waitFor(async () => (await rows(app)).length === 1);
    await app.clickElement(await app.button("Show"));
    await app.waitFor(() => app.script("return document.querySelector('[data-testid=diagnostics]') !== null"));
    const panel = await app.script("return document.querySelector('[data-testid=diagnostics]').textContent");
    for (const shown of [manifestPath, "Present", manifest.path, ...manifest.allowed_origins]) {
      assert.ok(panel.includes(shown), `${shown} in ${panel}`);
    }
    assert.ok(!panel.includes("Missing"), panel);
    await shoot(app, "connected-browsers-diagnostics", ["dark"]);
  });
});
