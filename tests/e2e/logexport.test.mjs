// The log export of the front end's logger in the real window: the page's own
// code opens the system's save dialog, which proposes the dated file name, and
// the accepted file receives the application log.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { after, before, describe, it } from "node:test";
import { AppSession, windowsNamed } from "./harness.mjs";
import { focusWindow } from "./screens.mjs";

const WEB = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "web");

// The logger module as the front end's build compiles it, as one script that
// leaves its exports on window.__logger.
async function loggerScript() {
  const { build } = await import(pathToFileURL(createRequire(join(WEB, "package.json")).resolve("vite")).href);
  const output = await build({
    configFile: false,
    root: WEB,
    logLevel: "silent",
    build: {
      write: false,
      minify: false,
      target: "es2022",
      lib: { entry: join(WEB, "src", "platform", "logger.ts"), formats: ["iife"], name: "__loggerModule", fileName: "logger" },
    },
  });
  const chunk = [output].flat()[0].output.find((file) => file.type === "chunk");
  return `${chunk.code}\nwindow.__logger = __loggerModule;`;
}

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}


describe("log export", () => {
  let app;
  let script;

  before(async () => {
    script = await loggerScript();
    // The dialog starts in the working folder when only a file name is proposed.
    app = await AppSession.start({ workInHome: true });
  });
  after(async () => app?.stop());

  it("proposes the dated file name in the save dialog and writes the log to the accepted file", async () => {
    await app.script(script);
    await app.script(`window.__export = undefined;
      window.__logger.exportAppLogs().then(
        (value) => (window.__export = { ok: true, value }),
        (error) => (window.__export = { ok: false, error: String(error) }));`);

    const id = await focusWindow(app, "Save File");
    // Return accepts the name in the dialog's name field; with no name proposed
    // the dialog would stay open and the export would never settle.
    xdotool("key", "--clearmodifiers", "Return");
    const settled = await app.waitFor(() => app.script("return window.__export ?? null")).catch((error) => {
      if (windowsNamed("Save File")[0]) xdotool("key", "--window", id, "Escape");
      throw error;
    });
    assert.deepEqual(settled, { ok: true, value: true });

    const exported = readdirSync(app.home).filter((name) => name.endsWith(".ndjson"));
    assert.equal(exported.length, 1, exported.join(", "));
    assert.match(exported[0], /^tornvale-desktop-logs-\d{8}-\d{6}\.ndjson$/);
    assert.match(readFileSync(join(app.home, exported[0]), "utf8"), /"event":"app\.startup"/);
  });
});
