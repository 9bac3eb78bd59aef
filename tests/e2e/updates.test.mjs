// Updates in the real window: a release server on 127.0.0.1 offers a package
// signed at test time; the page downloads it through the updater plug-in with
// progress, the plug-in verifies and installs it over a copy of the application,
// and the restart runs the newly installed executable.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { randomBytes } from "node:crypto";
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { after, before, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { AppSession } from "./harness.mjs";

const LIBRARY = "libtornvale_desktop_lib.so";
const PIECES = 4;

// The built front end that the executable carries; the card is in it once the root component shows it.
const DIST = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "dist", "assets");
const cardInBundle = () =>
  existsSync(DIST) && readdirSync(DIST).some((f) => f.endsWith(".js") && readFileSync(join(DIST, f), "utf8").includes("update_notifier.auto_check_failed"));

function run(cmd, ...args) {
  return execFileSync(cmd, args, { encoding: "utf8", stdio: ["ignore", "pipe", "pipe"] });
}

// Key pairs, the new version's package and its signatures, made for this run only.
function makeRelease(root) {
  for (const key of ["good", "other"]) run("minisign", "-G", "-W", "-f", "-p", join(root, `${key}.pub`), "-s", join(root, `${key}.sec`));
  const stage = join(root, "stage");
  mkdirSync(stage);
  // The new executable leaves a mark, then runs the test build (whose desktop library lies beside it).
  const executable = `#!/bin/sh\nprintf '%s\\n' 1.27.0 >> '${join(root, "started")}'\nexec '${process.env.TORNVALE_BIN}' "$@"\n`;
  writeFileSync(join(stage, "tornvale"), executable);
  chmodSync(join(stage, "tornvale"), 0o755);
  const library = randomBytes(2_000_000); // incompressible, so the download comes in several pieces
  writeFileSync(join(stage, LIBRARY), library);
  const pkg = join(root, "tornvale-1.27.0.tar.gz");
  run("tar", "-czf", pkg, "-C", stage, "tornvale", LIBRARY);
  const signature = (key) => {
    const out = join(root, `${key}.minisig`);
    run("minisign", "-S", "-s", join(root, `${key}.sec`), "-m", pkg, "-x", out, "-t", "tornvale 1.27.0 for linux-x86_64");
    return readFileSync(out).toString("base64");
  };
  return {
    pkg: readFileSync(pkg),
    pubkey: readFileSync(join(root, "good.pub")).toString("base64"),
    signatures: { good: signature("good"), other: signature("other") },
    executable,
    library,
  };
}

// A copy of the test build in a folder of its own, which the update replaces.
function installCopy(root) {
  const dir = join(root, "app");
  mkdirSync(dir);
  copyFileSync(process.env.TORNVALE_BIN, join(dir, "tornvale"));
  copyFileSync(join(dirname(process.env.TORNVALE_BIN), LIBRARY), join(dir, LIBRARY));
  chmodSync(join(dir, "tornvale"), 0o755);
  return dir;
}

function startupRecords(home) {
  const log = join(home, "data", "io.tornvale.desktop", "logs", "tornvale.ndjson");
  if (!existsSync(log)) return 0;
  return readFileSync(log, "utf8").split("\n").filter((line) => line.includes('"event":"app.startup"')).length;
}

// The application process that the driver started; a restart keeps its id.
function appPid(app) {
  return Number(run("pgrep", "-P", String(app.driver.pid)).trim().split("\n")[0]);
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// What the page's updater client sends: check, then download and install with a
// channel for the download events.
const CHECK_AND_INSTALL = `
  const done = arguments[arguments.length - 1];
  const host = window.__TORNVALE_INTERNALS__;
  (async () => {
    const offer = await host.invoke("plugin:updater|check", {});
    const events = [];
    const channel = host.transformCallback((message) => events.push(message));
    try {
      await host.invoke("plugin:updater|download_and_install", { rid: offer.rid, onEvent: "__CHANNEL__:" + channel });
      return { ok: true, version: offer.version, events };
    } catch (error) {
      return { ok: false, version: offer.version, error: String(error), events };
    }
  })().then(done, (error) => done({ ok: false, error: String(error) }));`;

describe("updates from a release server", () => {
  let root;
  let release;
  let server;
  let base;
  let signature = "good";
  const sessions = [];

  before(async () => {
    root = mkdtempSync(join(tmpdir(), "tornvale-updates-"));
    release = makeRelease(root);
    server = createServer((req, res) => {
      if (req.url === "/desktop/latest.json") {
        res.writeHead(200, { "content-type": "application/json" });
        res.end(
          JSON.stringify({
            version: "1.27.0",
            notes: "Faster sync",
            pub_date: "2026-12-01T10:00:00Z",
            platforms: { "linux-x86_64": { url: `${base}/tornvale-1.27.0.tar.gz`, signature: release.signatures[signature] } },
          }),
        );
        return;
      }
      // The package in a few timed pieces, so the progress can be watched.
      res.writeHead(200, { "content-type": "application/gzip", "content-length": release.pkg.length });
      const size = Math.ceil(release.pkg.length / PIECES);
      let sent = 0;
      const next = () => {
        res.write(release.pkg.subarray(sent, sent + size));
        sent += size;
        if (sent >= release.pkg.length) res.end();
        else setTimeout(next, 250);
      };
      next();
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    base = `http://127.0.0.1:${server.address().port}`;
  });

  after(async () => {
    for (const { app, pid } of sessions) {
      // A session whose application restarted may be gone already.
      await app.stop().catch(() => {});
      if (pid && alive(pid)) process.kill(pid, "SIGKILL");
    }
    server?.closeAllConnections();
    server?.close();
    rmSync(root, { recursive: true, force: true });
  });

  async function start() {
    const dir = installCopy(mkdtempSync(join(root, "run-")));
    const app = await AppSession.start({
      binary: join(dir, "tornvale"),
      env: { TORNVALE_UPDATER_ENDPOINT: `${base}/desktop/latest.json`, TORNVALE_UPDATER_PUBKEY: release.pubkey },
    });
    const session = { app, dir, pid: appPid(app) };
    sessions.push(session);
    return session;
  }

  const restarted = async (app) => {
    await app.waitFor(() => existsSync(join(root, "started")) && readFileSync(join(root, "started"), "utf8").includes("1.27.0"), 30_000);
    // The new start writes its own start-up record into the same log.
    await app.waitFor(() => startupRecords(app.home) >= 2, 30_000);
  };

  it("refuses a package signed with another key and leaves the application as it was", async () => {
    signature = "other";
    try {
      const { app, dir } = await start();
      const before = readFileSync(join(dir, "tornvale"));
      const out = await app.asyncScript(CHECK_AND_INSTALL);
      assert.equal(out.version, "1.27.0");
      assert.equal(out.ok, false, JSON.stringify(out));
      assert.deepEqual(readFileSync(join(dir, "tornvale")), before);
      assert.deepEqual(readFileSync(join(dir, LIBRARY)), readFileSync(join(dirname(process.env.TORNVALE_BIN), LIBRARY)));
    } finally {
      signature = "good";
    }
  });

  it("downloads with progress, installs and restarts into the new version", async () => {
    rmSync(join(root, "started"), { force: true });
    const { app, dir } = await start();
    const out = await app.asyncScript(CHECK_AND_INSTALL);
    assert.equal(out.ok, true, JSON.stringify(out));
    const [first, ...rest] = out.events;
    assert.deepEqual(first, { event: "Started", data: { contentLength: release.pkg.length } });
    assert.deepEqual(rest.at(-1), { event: "Finished" });
    const chunks = rest.slice(0, -1);
    // The pieces come 250 ms apart: however busy the machine, more than one read reports progress.
    assert.ok(chunks.length >= 2, `${chunks.length} progress events`);
    assert.ok(chunks.every((e) => e.event === "Progress"));
    assert.equal(chunks.reduce((sum, e) => sum + e.data.chunkLength, 0), release.pkg.length);
    assert.equal(readFileSync(join(dir, "tornvale"), "utf8"), release.executable);
    assert.deepEqual(readFileSync(join(dir, LIBRARY)), release.library);

    const records = startupRecords(app.home);
    assert.equal(records, 1);
    // The process may replace itself before the driver hears back from the script.
    await app.script(`window.__TORNVALE_INTERNALS__.invoke("plugin:process|restart", {}); return null;`).catch(() => null);
    await restarted(app);
  });

  it("offers the update on the card and installs it from there", { skip: !cardInBundle() && "the root component does not show the update card in this build" }, async () => {
    rmSync(join(root, "started"), { force: true });
    const { app } = await start();
    const card = () => app.script(`const c = document.querySelector("[data-update-status]"); return c && { status: c.dataset.updateStatus, text: c.textContent };`);
    const offered = await app.waitFor(async () => (await card())?.status === "available" && (await card()), 20_000);
    assert.match(offered.text, /New version 1\.27\.0/);
    if (process.env.TORNVALE_SCREENSHOTS) {
      mkdirSync(process.env.TORNVALE_SCREENSHOTS, { recursive: true });
      writeFileSync(join(process.env.TORNVALE_SCREENSHOTS, "update-card.png"), await app.screenshot());
    }

    await app.script(`[...document.querySelectorAll("[data-update-status] button")].find((b) => b.textContent === "Install update").click(); return null;`);
    const seen = new Set();
    await app.waitFor(async () => {
      const now = await card().catch(() => null);
      if (now?.status === "downloading") seen.add(now.text.match(/\d+%|Checking\.\.\./)?.[0]);
      return existsSync(join(root, "started"));
    }, 30_000);
    // Between the first piece and the restart the card counted up.
    assert.ok([...seen].some((text) => /^([1-9]\d?)%$/.test(text ?? "")), JSON.stringify([...seen]));
    await restarted(app);
  });
});
