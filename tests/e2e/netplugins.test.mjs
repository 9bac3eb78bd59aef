// The HTTP and updater plug-ins in the real window: the page's calls go through
// the bridge and the permission table to libsoup on the GTK main loop, against a
// server on 127.0.0.1 that this test runs.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";

// One whole request through the page: fetch, fetch_send, then every body chunk.
const ROUND_TRIP = `
  const done = arguments[arguments.length - 1];
  const host = window.__TORNVALE_INTERNALS__;
  (async () => {
    const rid = await host.invoke("plugin:http|fetch", arguments[0]);
    const head = await host.invoke("plugin:http|fetch_send", { rid });
    let body = "";
    for (;;) {
      const next = await host.invoke("plugin:http|fetch_read_body", { rid });
      if (next.done) break;
      body += atob(next.chunk);
    }
    return { status: head.status, url: head.url, body };
  })().then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error) }));`;

describe("network plug-ins in the window", () => {
  let app;
  let server;
  let base;

  before(async () => {
    server = createServer((req, res) => {
      let body = "";
      req.on("data", (d) => (body += d));
      req.on("end", () => {
        if (req.url === "/desktop/latest.json") {
          res.writeHead(200, { "content-type": "application/json" });
          res.end(JSON.stringify({ version: "1.27.0", notes: "n", platforms: { "linux-x86_64": { url: `${base}/p`, signature: "" } } }));
          return;
        }
        res.writeHead(200, { "content-type": "application/json" });
        res.end(JSON.stringify({ method: req.method, auth: req.headers.authorization ?? null, body }));
      });
    });
    await new Promise((r) => server.listen(0, "127.0.0.1", r));
    base = `http://127.0.0.1:${server.address().port}`;
    app = await AppSession.start({ env: { TORNVALE_UPDATER_ENDPOINT: `${base}/desktop/latest.json` } });
  });
  after(async () => {
    try {
      await app?.stop();
    } finally {
      // An open server would keep this test process alive.
      server?.closeAllConnections();
      server?.close();
    }
  });

  it("sends the page's request and streams the answer back", async () => {
    const out = await app.asyncScript(ROUND_TRIP, {
      method: "POST",
      url: `${base}/api/organizations`,
      headers: [["Authorization", "Bearer abc"], ["Content-Type", "application/json"]],
      body: Buffer.from('{"a":1}').toString("base64"),
    });
    assert.equal(out.ok, true, JSON.stringify(out));
    assert.equal(out.value.status, 200);
    assert.deepEqual(JSON.parse(out.value.body), { method: "POST", auth: "Bearer abc", body: '{"a":1}' });
  });

  it("refuses the IPv6 loopback with the scope error naming the URL", async () => {
    const url = `http://[::1]:${server.address().port}/`;
    const out = await app.invoke("plugin:http|fetch", { url });
    assert.deepEqual(out, { ok: false, error: `url not allowed on the configured scope: ${url}` });
  });

  it("offers the newer version that the test build's release server names", async () => {
    const out = await app.invoke("plugin:updater|check", {});
    assert.equal(out.ok, true, JSON.stringify(out));
    assert.equal(out.value.version, "1.27.0");
    assert.equal(out.value.currentVersion, "1.26.0");
  });
});
