// The host's plug-ins through the real bridge: what the permission table admits
// and refuses, and what the admitted commands do on this desktop.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, it } from "node:test";
import { AppSession, installRecorder, webProcessPid, windowsNamed } from "./harness.mjs";
import { focusWindow } from "./screens.mjs";

// The permission table's refusal, as opposed to a plug-in's own answer.
const refused = (out) => out.ok === false && /^plugin:\S+ not allowed/.test(out.error);

function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

async function findWindow(app, name) {
  return app.waitFor(() => windowsNamed(name)[0] ?? "");
}

// Starts a call without waiting; `settled()` reports how it ended.
async function startCall(app, cmd, args) {
  await app.script(
    `window.__pending = undefined;
     window.__TORNVALE_INTERNALS__.invoke(arguments[0], arguments[1]).then(
       (value) => (window.__pending = { ok: true, value }),
       (error) => (window.__pending = { ok: false, error: String(error) }));`,
    cmd,
    args,
  );
  return { settled: () => app.script("return window.__pending === undefined ? null : window.__pending") };
}

describe("plug-ins through the bridge", () => {
  let app;
  let opened;

  before(async () => {
    app = await AppSession.start();
    opened = installRecorder(app.home, ["x-scheme-handler/mailto", "x-scheme-handler/tel", "inode/directory"]);
  });
  after(async () => app?.stop());

  it("admits every HTTP command, and the plug-in holds each URL to the scope the table gives it", async () => {
    const fetch = (url) => app.invoke("plugin:http|fetch", { method: "GET", url, headers: [], body: null });
    for (const url of [
      "https://vault.example.com/api/sync",
      "https://203.0.113.7:8443/x?y=1",
      "http://localhost:8080/api",
      "http://localhost:3000/",
      "http://127.0.0.1:8080/",
      "http://127.0.0.1:3000/x",
    ]) {
      const out = await fetch(url);
      assert.equal(out.ok, true, `${url}: ${JSON.stringify(out)}`);
      await app.invoke("plugin:http|fetch_cancel", { rid: out.value }); // nothing was sent yet
    }
    for (const url of ["http://[::1]:8080/", "http://[::1]/", "http://example.com/", "http://192.0.2.1:8080/"]) {
      const out = await fetch(url);
      assert.equal(out.ok, false, url);
      assert.match(out.error, /^url not allowed on the configured scope: /, url);
    }
    for (const cmd of ["fetch_send", "fetch_read_body", "fetch_cancel", "fetch_cancel_body"]) {
      const out = await app.invoke(`plugin:http|${cmd}`, { rid: 987654 });
      assert.equal(refused(out), false, `${cmd}: ${JSON.stringify(out)}`);
    }
  });

  it("refuses what the table leaves out, naming the command", async () => {
    for (const cmd of [
      "plugin:process|exit",
      "plugin:dialog|message",
      "plugin:dialog|ask",
      "plugin:window|set_title",
      "plugin:window|minimize",
      "plugin:window|start_dragging",
      "plugin:opener|open_path",
      "plugin:webview|clear_all_browsing_data",
      "plugin:nosuch|thing",
    ]) {
      const out = await app.invoke(cmd, { title: "x", code: 0, path: "/" });
      assert.equal(out.ok, false, cmd);
      assert.match(out.error, new RegExp(`^${cmd.replace(/[|]/g, "\\|")} not allowed`), cmd);
      // The table is asked before the arguments are looked at.
      const withList = await app.invoke(cmd, ["not", "an", "object"]);
      assert.match(withList.error, new RegExp(`^${cmd.replace(/[|]/g, "\\|")} not allowed`), cmd);
    }
    assert.deepEqual(await app.invoke("plugin:window|title", [1]), {
      ok: false,
      error: "invalid args for command `plugin:window|title`: expected a JSON object",
    });
    assert.equal(await app.script("return document.title"), "Tornvale");
  });

  it("answers the application's identity", async () => {
    assert.deepEqual(await app.invoke("plugin:app|version"), { ok: true, value: "1.26.0" });
    assert.deepEqual(await app.invoke("plugin:app|name"), { ok: true, value: "Tornvale" });
    assert.deepEqual(await app.invoke("plugin:app|identifier"), { ok: true, value: "io.tornvale.desktop" });
  });

  it("answers the granted window queries", async () => {
    assert.deepEqual(await app.invoke("plugin:window|title"), { ok: true, value: "Tornvale" });
    assert.deepEqual(await app.invoke("plugin:window|get_all_windows"), { ok: true, value: ["main"] });
    assert.deepEqual(await app.invoke("plugin:window|is_resizable"), { ok: true, value: true });
    const size = await app.invoke("plugin:window|inner_size");
    assert.deepEqual(size, { ok: true, value: { width: 1100, height: 700 } });
    const other = await app.invoke("plugin:window|title", { label: "other" });
    assert.deepEqual(other, { ok: false, error: "window not found: other" });
  });

  it("answers path questions as text operations", async () => {
    const cases = [
      ["join", { paths: ["a", "b/../c", "d.txt"] }, "a/c/d.txt"],
      ["join", { paths: ["/x", "", "y/"] }, "/x/y/"],
      ["normalize", { path: "/a/./b/../c//d" }, "/a/c/d"],
      ["normalize", { path: "" }, "."],
      ["dirname", { path: "/a/b/c.txt" }, "/a/b"],
      ["dirname", { path: "/a" }, "/"],
      ["dirname", { path: "file" }, "."],
      ["basename", { path: "/a/b/c.txt" }, "c.txt"],
      ["basename", { path: "/a/b/c.txt", ext: ".txt" }, "c"],
      ["basename", { path: "/a/b/" }, "b"],
      ["extname", { path: "/a/b/c.tar.gz" }, "gz"],
      ["is_absolute", { path: "/a" }, true],
      ["is_absolute", { path: "a/b" }, false],
      ["resolve", { paths: ["/a", "b", "/c", "d/.."] }, "/c"],
      ["resolve_directory", { directory: "appLog" }, join(app.home, "data", "io.tornvale.desktop", "logs")],
      ["resolve_directory", { directory: "appConfig", path: "x/../y" }, join(app.home, "config", "io.tornvale.desktop", "y")],
    ];
    for (const [cmd, args, value] of cases) {
      assert.deepEqual(await app.invoke(`plugin:path|${cmd}`, args), { ok: true, value }, `${cmd} ${JSON.stringify(args)}`);
    }
    const noExt = await app.invoke("plugin:path|extname", { path: "/a/README" });
    assert.equal(noExt.ok, false);
    const unknown = await app.invoke("plugin:path|resolve_directory", { directory: "nowhere" });
    assert.deepEqual(unknown, { ok: false, error: "unknown base directory: nowhere" });
  });

  it("keeps images under resource ids until they are closed", async () => {
    const made = await app.invoke("plugin:image|new", { rgba: [1, 2, 3, 4, 5, 6, 7, 8], width: 2, height: 1 });
    assert.equal(made.ok, true);
    const rid = made.value;
    assert.deepEqual(await app.invoke("plugin:image|size", { rid }), { ok: true, value: { width: 2, height: 1 } });
    assert.deepEqual(await app.invoke("plugin:image|rgba", { rid }), { ok: true, value: [1, 2, 3, 4, 5, 6, 7, 8] });
    assert.deepEqual(await app.invoke("plugin:resources|close", { rid }), { ok: true, value: null });
    assert.deepEqual(await app.invoke("plugin:image|size", { rid }), { ok: false, error: `resource id ${rid} is invalid` });
    const wrong = await app.invoke("plugin:image|new", { rgba: [1, 2, 3], width: 1, height: 1 });
    assert.deepEqual(wrong, { ok: false, error: "the RGBA data does not match the width and height" });

    // A 1 x 1 opaque red PNG, decoded to RGBA.
    const png = Buffer.from(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAIAAACQd1PeAAAADElEQVR4nGP4z8AAAAMBAQDJ/pLvAAAAAElFTkSuQmCC",
      "base64",
    );
    const decoded = await app.invoke("plugin:image|from_bytes", { bytes: [...png] });
    assert.equal(decoded.ok, true, JSON.stringify(decoded));
    assert.deepEqual(await app.invoke("plugin:image|rgba", { rid: decoded.value }), { ok: true, value: [255, 0, 0, 255] });
    const junk = await app.invoke("plugin:image|from_bytes", { bytes: [1, 2, 3] });
    assert.equal(junk.ok, false);
    assert.match(junk.error, /^failed to decode the image/);
  });

  it("says plainly that there is no menu and no tray icon", async () => {
    const menu = await app.invoke("plugin:menu|new", {});
    assert.equal(menu.ok, false);
    assert.match(menu.error, /^menus are not available/);
    assert.deepEqual(await app.invoke("plugin:tray|get_by_id", { id: "main" }), { ok: true, value: null });
    const tray = await app.invoke("plugin:tray|new", {});
    assert.equal(tray.ok, false);
    assert.match(tray.error, /^the tray is not available/);
    assert.deepEqual(await app.invoke("plugin:webview|get_all_webviews"), {
      ok: true,
      value: [{ label: "main", windowLabel: "main" }],
    });
  });

  it("delivers emitted events to the page's listeners", async () => {
    const got = await app.asyncScript(`const done = arguments[arguments.length - 1];
      const host = window.__TORNVALE_INTERNALS__;
      const handler = host.transformCallback((e) => done(e));
      host.invoke("plugin:event|listen", { event: "probe:ping", target: null, handler })
        .then(() => host.invoke("plugin:event|emit", { event: "probe:ping", payload: { n: 7 } }))
        .catch((e) => done(String(e)));`);
    assert.equal(got.event, "probe:ping");
    assert.deepEqual(got.payload, { n: 7 });
    const bad = await app.invoke("plugin:event|emit", { event: "no spaces" });
    assert.equal(bad.ok, false);
    assert.match(bad.error, /invalid args `event`/);
  });

  it("opens mail and telephone addresses and refuses a file address", async () => {
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "mailto:support@example.com" }), {
      ok: true,
      value: null,
    });
    assert.deepEqual(await app.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" }), {
      ok: false,
      error: "Not allowed to open url file:///etc/passwd",
    });
    await app.waitFor(() => opened().includes("mailto:support@example.com"));
    assert.equal(opened().includes("file:"), false);
  });

  it("hands new-window link clicks to the system's handler", async () => {
    const page = await app.script("return location.href");
    await app.script(`const a = document.createElement("a");
      a.href = "tel:+15550100"; a.target = "_blank"; a.textContent = "call";
      document.body.appendChild(a); a.click(); a.remove();`);
    await app.waitFor(() => opened().includes("tel:+15550100"));
    assert.equal(await app.script("return location.href"), page);
  });

  it("shows a file in its folder, falling back to opening the folder", async () => {
    const file = join(app.home, "logs", "tornvale.ndjson");
    mkdirSync(join(app.home, "logs"), { recursive: true });
    writeFileSync(file, "{}\n");
    assert.deepEqual(await app.invoke("plugin:opener|reveal_item_in_dir", { path: file }), { ok: true, value: null });
    // The handler is given the folder (as a path: it handles local files).
    await app.waitFor(() => opened().split("\n").includes(join(app.home, "logs")));
    const missing = await app.invoke("plugin:opener|reveal_item_in_dir", { path: join(app.home, "nope") });
    assert.equal(missing.ok, false);
    assert.match(missing.error, /does not exist/);
  });

  it("switches launch at login through the autostart folder", async () => {
    const entry = join(app.home, "config", "autostart", "Tornvale.desktop");
    assert.deepEqual(await app.invoke("plugin:autostart|is_enabled"), { ok: true, value: false });
    assert.deepEqual(await app.invoke("plugin:autostart|enable"), { ok: true, value: null });
    assert.match(readFileSync(entry, "utf8"), /^Exec=\/.*tornvale$/m);
    assert.deepEqual(await app.invoke("plugin:autostart|is_enabled"), { ok: true, value: true });
    assert.deepEqual(await app.invoke("plugin:autostart|disable"), { ok: true, value: null });
    assert.equal(existsSync(entry), false);
  });

  it("opens the folder chooser and answers null when it is cancelled", async () => {
    const call = await startCall(app, "plugin:dialog|open", {
      directory: true,
      multiple: false,
      title: "Choose export folder",
    });
    await focusWindow(app, "Choose export folder");
    assert.equal(await call.settled(), null);
    xdotool("key", "--clearmodifiers", "Escape");
    assert.deepEqual(await app.waitFor(call.settled), { ok: true, value: null });
  });

  it("opens the save chooser at the default path and answers the chosen file", async () => {
    const dir = join(app.home, "exports");
    mkdirSync(dir, { recursive: true });
    const call = await startCall(app, "plugin:dialog|save", {
      title: "Export logs",
      defaultPath: join(dir, "tornvale-desktop-logs.ndjson"),
      filters: [{ name: "Log File", extensions: ["ndjson", "log", "txt"] }],
    });
    await focusWindow(app, "Export logs");
    xdotool("key", "--clearmodifiers", "Return");
    assert.deepEqual(await app.waitFor(call.settled), { ok: true, value: join(dir, "tornvale-desktop-logs.ndjson") });
  });
});

describe("the close request", () => {
  const windowGone = (app) =>
    app.waitFor(async () => {
      try {
        await app.script("return 1");
        return false;
      } catch {
        return true;
      }
    });

  // The page's side of the close request as the vault timeout has it: hold the
  // first request back, close again once the vault is locked, let that through.
  const listenScript = `const done = arguments[arguments.length - 1];
    const host = window.__TORNVALE_INTERNALS__;
    window.__closeRequests = 0;
    const handler = host.transformCallback((e) => {
      window.__closeRequests += 1;
      if (window.__closeRequests === 1) done(e.event);
      else host.invoke("plugin:window|destroy", {});
    });
    host.invoke("plugin:event|listen", { event: "tornvale://close-requested", target: "main", handler })
      .then(() => host.invoke("plugin:window|close", {}))
      .catch((e) => done(String(e)));`;

  it("is held back while the page listens, until the page lets it through", async () => {
    const app = await AppSession.start();
    try {
      assert.equal(await app.asyncScript(listenScript), "tornvale://close-requested");
      assert.deepEqual(await app.invoke("plugin:window|title"), { ok: true, value: "Tornvale" });
      assert.equal(await app.script("return window.__closeRequests"), 1);
      // The window goes away while the script runs: its answer may be lost.
      await app.script(`window.__TORNVALE_INTERNALS__.invoke("plugin:window|close", {});`).catch(() => {});
      await windowGone(app);
    } finally {
      await app.stop().catch(() => {});
    }
  });

  it("comes from the window's close button as well", { skip: !process.env.TORNVALE_REQUEST_CLOSE }, async () => {
    const app = await AppSession.start();
    const pressClose = async () => execFileSync(process.env.TORNVALE_REQUEST_CLOSE, [await findWindow(app, "Tornvale")]);
    try {
      await app.asyncScript(`const done = arguments[arguments.length - 1];
        const host = window.__TORNVALE_INTERNALS__;
        window.__closeRequests = 0;
        const handler = host.transformCallback(() => {
          window.__closeRequests += 1;
          if (window.__closeRequests > 1) host.invoke("plugin:window|destroy", {});
        });
        host.invoke("plugin:event|listen", { event: "tornvale://close-requested", target: "main", handler })
          .then(() => done(true), (e) => done(String(e)));`);
      await pressClose();
      await app.waitFor(() => app.script("return window.__closeRequests === 1"));
      assert.deepEqual(await app.invoke("plugin:window|title"), { ok: true, value: "Tornvale" });
      await pressClose();
      await windowGone(app);
    } finally {
      await app.stop().catch(() => {});
    }
  });

  it("is not held by a page whose web process has died", { skip: !process.env.TORNVALE_REQUEST_CLOSE }, async () => {
    const app = await AppSession.start();
    try {
      assert.equal(await app.asyncScript(listenScript), "tornvale://close-requested");
      const webPid = webProcessPid(app);
      assert.ok(webPid, "the page's web process");
      process.kill(Number(webPid), "SIGKILL");
      await app.waitFor(() => !existsSync(`/proc/${webPid}/status`) || readFileSync(`/proc/${webPid}/status`, "utf8").includes("State:\tZ"));
      // The window host reports the loss in its own log.
      const hostLog = join(app.home, "data", "io.tornvale.desktop", "logs", "Tornvale.log");
      await app.waitFor(() => existsSync(hostLog) && readFileSync(hostLog, "utf8").includes("web process of window main ended"));
      execFileSync(process.env.TORNVALE_REQUEST_CLOSE, [await findWindow(app, "Tornvale")]);
      await app.waitFor(() => windowsNamed("Tornvale").length === 0);
    } finally {
      await app.stop().catch(() => {});
    }
  });

  it("is no longer held once the listening page is gone", async () => {
    const app = await AppSession.start();
    try {
      assert.equal(await app.asyncScript(listenScript), "tornvale://close-requested");
      await app.navigate("tornvale://localhost/index.html");
      await app.waitFor(() => app.script("return document.readyState === 'complete'"));
      await app.script(`window.__TORNVALE_INTERNALS__.invoke("plugin:window|close", {});`).catch(() => {});
      await windowGone(app);
    } finally {
      await app.stop().catch(() => {});
    }
  });
});

describe("restart", () => {
  it("starts the application anew in the same process", async () => {
    const app = await AppSession.start();
    let pid;
    try {
      pid = Number(execFileSync("ps", ["-o", "pid=", "--ppid", String(app.driver.pid)], { encoding: "utf8" }).trim());
      const cmdline = readFileSync(`/proc/${pid}/cmdline`);
      const threads = () => readdirSync(`/proc/${pid}/task`).filter((tid) => tid !== String(pid));
      const before = threads();
      assert.ok(before.length > 0);
      await app.script(`window.__TORNVALE_INTERNALS__.invoke("plugin:process|restart", {});`).catch(() => {});
      // A new start in the same process: every thread of the old run is gone,
      // the arguments are the same, and the window is open again.
      await app.waitFor(() => before.every((tid) => !threads().includes(tid)) && windowsNamed("Tornvale").length === 1);
      assert.deepEqual(readFileSync(`/proc/${pid}/cmdline`), cmdline);
    } finally {
      await app.stop().catch(() => {});
      // The driver no longer owns the new start: end it here.
      if (pid && existsSync(`/proc/${pid}`)) {
        process.kill(pid, "SIGTERM");
        const deadline = Date.now() + 5000;
        while (existsSync(`/proc/${pid}`) && Date.now() < deadline) await new Promise((r) => setTimeout(r, 50));
      }
    }
  });
});
