import assert from "node:assert/strict";
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:http";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { APP_URL, AppSession } from "./harness.mjs";

describe("the desktop window", () => {
  let app;
  let foreign;
  let foreignHits = 0;

  before(async () => {
    foreign = createServer((req, res) => {
      foreignHits += 1;
      res.writeHead(200, { "content-type": "text/javascript" });
      res.end("window.__foreignScriptRan = true;");
    });
    await new Promise((r) => foreign.listen(0, "127.0.0.1", r));
    app = await AppSession.start();
  });

  after(async () => {
    await app?.stop();
    foreign?.close();
  });

  it("loads the embedded page and renders into its root element", async () => {
    // The fragment is the front end's route, set once the boot gate opens.
    assert.equal(await app.script("return location.href.split('#')[0]"), `${APP_URL}/index.html`);
    assert.equal(await app.script("return document.title"), "Tornvale");
    const rendered = await app.waitFor(() =>
      app.script("const r = document.getElementById('root'); return r && r.children.length > 0"),
    );
    assert.equal(rendered, true);
    assert.deepEqual(await app.script("return [window.innerWidth, window.innerHeight]"), [1100, 700]);
  });

  it("serves the page under its content security policy", async () => {
    const csp = await app.asyncScript(`const done = arguments[arguments.length - 1];
      fetch('/index.html').then((r) => done(r.headers.get('content-security-policy')), (e) => done(String(e)));`);
    assert.match(csp, /^default-src 'self'; script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+ 'nonce-[0-9a-f]{32}'; /);
    assert.match(csp, /; style-src 'self' 'unsafe-inline'; img-src 'self' https:\/\/\S+ data:; /);
    assert.match(csp, /; connect-src 'self' https: http:\/\/localhost:\* http:\/\/127\.0\.0\.1:\* http:\/\/\[::1\]:\*$/);
  });

  it("answers an unknown path with the page", async () => {
    const same = await app.asyncScript(`const done = arguments[arguments.length - 1];
      Promise.all([fetch('/passwords').then((r) => r.text()), fetch('/index.html').then((r) => r.text())])
        .then(([a, b]) => done(a === b && a.includes('id="root"')), (e) => done(String(e)));`);
    assert.equal(same, true);
  });

  it("refuses a script from another origin", async () => {
    const { port } = foreign.address();
    const outcome = await app.asyncScript(
      `const done = arguments[arguments.length - 1];
       const s = document.createElement('script');
       s.src = arguments[0];
       s.onload = () => done('loaded');
       s.onerror = () => done(window.__foreignScriptRan ? 'ran' : 'refused');
       document.head.appendChild(s);`,
      `http://127.0.0.1:${port}/evil.js`,
    );
    assert.equal(outcome, "refused");
    assert.equal(await app.script("return window.__foreignScriptRan === true"), false);
    assert.equal(foreignHits, 0);
  });

  it("writes the front end's start-up record to the application log through the bridge", async () => {
    const logFile = join(app.home, "data", "io.tornvale.desktop", "logs", "tornvale.ndjson");
    const records = await app.waitFor(() => {
      if (!existsSync(logFile)) return null;
      const lines = readFileSync(logFile, "utf8").split("\n").filter(Boolean).map((l) => JSON.parse(l));
      return lines.some((r) => r.event === "app.startup") ? lines : null;
    });
    const startup = records.find((r) => r.event === "app.startup");
    assert.equal(startup.runtime.desktop_shell, true);
    assert.equal(typeof startup.context.session_id, "string");
    // Recorded through the real command, so the native path resolution and record form apply.
    assert.deepEqual(Object.keys(startup), [...Object.keys(startup)].sort());
  });

  it("calls native commands through the bridge", async () => {
    assert.deepEqual(await app.invoke("is_biometric_unlock_available"), { ok: true, value: false });
    assert.deepEqual(await app.invoke("has_biometric_unlock_key", { email: "someone@example.com" }), {
      ok: true,
      value: false,
    });
    assert.deepEqual(await app.invoke("get_biometric_unlock_key", { email: "x" }), { ok: true, value: null });
  });

  it("answers an unknown command with the not-found error", async () => {
    assert.deepEqual(await app.invoke("GET_SECRET", {}), { ok: false, error: "command GET_SECRET not found" });
    assert.deepEqual(await app.invoke("no_such_command", { account: "a" }), {
      ok: false,
      error: "command no_such_command not found",
    });
  });

  it("answers a missing key with the argument error naming it", async () => {
    const out = await app.invoke("store_secret", { account: "only-the-account" });
    assert.equal(out.ok, false);
    assert.equal(
      out.error,
      "invalid args `secret` for command `store_secret`: command store_secret missing required key secret",
    );
  });

  it("refuses an export file that gives a key twice, which the page's own JSON never does", async () => {
    const folder = mkdtempSync(join(tmpdir(), "tornvale-repeated-"));
    // Posted as text past the bridge's JSON.stringify, as another script in the page could.
    const text = `{"targetDir": ${JSON.stringify(folder)}, "files": [{"filename": "a.csv", "content": "x", "filename": "b.csv"}]}`;
    const out = await app.asyncScript(
      `const done = arguments[arguments.length - 1];
       window.webkit.messageHandlers.__tornvale_ipc.postMessage({ cmd: "write_export_files", args: arguments[0] }).then(done);`,
      text,
    );
    assert.deepEqual(out, {
      ok: false,
      error: "invalid args `files` for command `write_export_files`: duplicate field `filename` at element 0 of the list",
    });
    assert.deepEqual(readdirSync(folder), []);
    rmSync(folder, { recursive: true });
  });
});
