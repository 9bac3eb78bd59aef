// Drives the real executable's window through WebKitWebDriver (W3C WebDriver over
// plain HTTP). The executable must be a test build: only those allow automation.
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { captureWindow, ppmToPng } from "./vaultApp.mjs";

export const APP_URL = "tornvale://localhost";

// The W3C name under which an element reference travels.
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

// In the page: true when a click would reach the element, else what stands in the way.
// The point is WebDriver's own: the middle of the element's first box inside the view.
const CLICKABLE = `const element = arguments[0];
  if (!element.isConnected) return "the element is no longer in the page";
  if (element.disabled) return "it is disabled";
  for (let node = element; node; node = node.parentElement) {
    if (node.getAnimations().some((a) => a.playState === "running")) return "it is moving";
  }
  element.scrollIntoView({ block: "nearest", inline: "nearest" });
  const box = element.getClientRects()[0];
  if (!box) return "it is not displayed";
  const x = (Math.max(box.left, 0) + Math.min(box.right, innerWidth)) / 2;
  const y = (Math.max(box.top, 0) + Math.min(box.bottom, innerHeight)) / 2;
  const hit = document.elementFromPoint(x, y);
  if (hit && element.contains(hit)) return true;
  return "covered by " + (hit ? hit.outerHTML.slice(0, 120) : "nothing");`;


function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/**
 * X windows titled exactly `name` (a search is a case-blind pattern, and GTK's
 * hidden leader window carries the program's name).
 */
export function windowsNamed(name) {
  let ids;
  try {
    ids = xdotool("search", "--name", `^${name}$`).split("\n");
  } catch {
    return [];
  }
  return ids.filter((id) => {
    try {
      return xdotool("getwindowname", id) === name;
    } catch {
      return false;
    }
  });
}

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(base, deadline) {
  while (Date.now() < deadline) {
    try {
      const res = await fetch(`${base}/status`);
      if (res.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error("WebKitWebDriver did not start");
}

// A stand-in for the user's default programs: records each address it is asked
// to open, for the schemes and the folder type named.
export function installRecorder(home, types) {
  const apps = join(home, "data", "applications");
  mkdirSync(apps, { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  const script = join(home, "record-open.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(home, "opened")}"\n`);
  chmodSync(script, 0o755);
  writeFileSync(
    join(apps, "record-open.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${script} %u\nMimeType=${types.join(";")};\nNoDisplay=true\n`,
  );
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    `[Default Applications]\n${types.map((t) => `${t}=record-open.desktop`).join("\n")}\n`,
  );
  return () => (existsSync(join(home, "opened")) ? readFileSync(join(home, "opened"), "utf8") : "");
}

/**
 * The web process may go on writing its caches (the GL shader cache) for a while
 * after the driver ends, on a busy machine for seconds.
 */
export async function removeHome(home, deadlineMs = 20000) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      rmSync(home, { recursive: true, force: true, maxRetries: 5, retryDelay: 50 });
      return;
    } catch (error) {
      if (Date.now() > deadline) throw error;
      await new Promise((r) => setTimeout(r, 250));
    }
  }
}

/** The pid of the application's web process (WebKit's child of the application), or undefined. */
export function webProcessPid(app) {
  const appPid = execFileSync("ps", ["-o", "pid=", "--ppid", String(app.driver.pid)], { encoding: "utf8" }).trim();
  return execFileSync("ps", ["-o", "pid=,comm=", "--ppid", appPid], { encoding: "utf8" })
    .split("\n")
    .map((line) => line.trim().split(/\s+/))
    .find(([, comm]) => comm === "WebKitWebProces")?.[0];
}

/** The folders of one test home, as the application and its host mode read them. */
export function homeEnvironment(home) {
  return {
    HOME: home,
    XDG_DATA_HOME: join(home, "data"),
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_STATE_HOME: join(home, "state"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
}

export class AppSession {
  /**
   * `binary` runs another copy of the test build (one that an update may replace); `home` reuses a
   * home folder (a second start of the application; `stop({ keepHome: true })` leaves it);
   * `workInHome`: the application's working folder is its home.
   */
  static async start({
    env = {},
    binary = process.env.TORNVALE_BIN,
    home = mkdtempSync(join(tmpdir(), "tornvale-e2e-")),
    workInHome = false,
  } = {}) {
    if (!binary) throw new Error("TORNVALE_BIN must name the test build's executable");
    const port = await freePort();
    const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
      env: {
        ...process.env,
        ...homeEnvironment(home),
        TORNVALE_AUTOMATION: "1",
        ASAN_OPTIONS: "detect_leaks=0",
        NO_AT_BRIDGE: "1",
        // The web process writes its shader cache into the test home while it
        // winds down, which races the home's removal.
        MESA_SHADER_CACHE_DISABLE: "true",
        ...env,
      },
      stdio: ["ignore", "ignore", "pipe"],
      ...(workInHome ? { cwd: home } : {}),
    });
    let driverLog = "";
    driver.stderr.on("data", (d) => (driverLog += d));
    const base = `http://127.0.0.1:${port}`;
    await waitForDriver(base, Date.now() + 15000);
    const session = new AppSession(base, driver, home, () => driverLog);
    const created = await session.#request("POST", "/session", {
      capabilities: {
        alwaysMatch: {
          browserName: "tornvale",
          "webkitgtk:browserOptions": { binary, args: [] },
          // Element look-ups wait for the element a while: the router moves the
          // address first and draws the new screen a moment later.
          timeouts: { implicit: 5000 },
        },
      },
    });
    session.id = created.sessionId;
    await session.waitFor(() => session.script("return document.readyState === 'complete' && location.href"));
    return session;
  }

  constructor(base, driver, home, log) {
    this.base = base;
    this.driver = driver;
    this.home = home;
    this.log = log;
    this.id = null;
  }

  async #request(method, path, body) {
    const res = await fetch(`${this.base}${path}`, {
      method,
      headers: { "content-type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const json = await res.json();
    if (!res.ok) {
      throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}\n${this.log?.() ?? ""}`);
    }
    return json.value;
  }

  /** Runs a synchronous script in the page and returns its value. */
  script(source, ...args) {
    return this.#request("POST", `/session/${this.id}/execute/sync`, { script: source, args });
  }

  /** Sets the session's timeouts, such as {script: ms} for long page scripts. */
  setTimeouts(timeouts) {
    return this.#request("POST", `/session/${this.id}/timeouts`, timeouts);
  }

  /** Runs an async function body in the page; `done` is its last argument. */
  asyncScript(source, ...args) {
    return this.#request("POST", `/session/${this.id}/execute/async`, { script: source, args });
  }

  /**
   * Calls the host through the page's bridge and reports how the promise settled:
   * { ok: true, value } or { ok: false, error }.
   */
  invoke(cmd, args) {
    return this.asyncScript(
      `const done = arguments[arguments.length - 1];
       window.__TORNVALE_INTERNALS__.invoke(arguments[0], arguments[1]).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error: error instanceof Error ? error.message : error }));`,
      cmd,
      args ?? {},
    );
  }

  /** Clicks the first element that matches the CSS selector, as the user's pointer would. */
  async click(selector) {
    await this.clickElement(await this.find(selector));
  }

  async find(css) {
    const found = await this.#request("POST", `/session/${this.id}/element`, { using: "css selector", value: css });
    return found[ELEMENT];
  }

  /** The text of the page's open dialog (alert, confirm, prompt). */
  alertText() {
    return this.#request("GET", `/session/${this.id}/alert/text`);
  }

  dismissAlert() {
    return this.#request("POST", `/session/${this.id}/alert/dismiss`, {});
  }

  acceptAlert() {
    return this.#request("POST", `/session/${this.id}/alert/accept`, {});
  }

  /** The first button whose text is exactly `text` (white space trimmed). */
  async button(text) {
    const found = await this.#request("POST", `/session/${this.id}/element`, {
      using: "xpath",
      value: `//button[normalize-space(.)=${JSON.stringify(text)}]`,
    });
    return found[ELEMENT];
  }

  /**
   * Clicks an element as the user's pointer would, once the user could: when nothing
   * covers the middle of it (a toast, a backdrop) and nothing moves it (a screen that
   * slides in). A click that something else would receive is refused by WebDriver;
   * such a click is tried again until the element is free, never sent elsewhere.
   */
  async clickElement(element, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    let last = "";
    for (;;) {
      last = await this.script(CLICKABLE, { [ELEMENT]: element });
      if (last === true) {
        try {
          await this.#request("POST", `/session/${this.id}/element/${element}/click`, {});
          return;
        } catch (error) {
          if (!/element click intercepted|element not interactable/.test(error.message)) throw error;
          last = error.message.split("\n")[0];
        }
      }
      if (Date.now() > deadline) throw new Error(`element not clickable: ${last}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  /** Types into an element as the keyboard would. */
  type(element, text) {
    return this.#request("POST", `/session/${this.id}/element/${element}/value`, { text });
  }

  clear(element) {
    return this.#request("POST", `/session/${this.id}/element/${element}/clear`, {});
  }

  /** Moves the mouse pointer to a point of the page (so that nothing shows its hover look). */
  movePointer(x, y) {
    return this.#request("POST", `/session/${this.id}/actions`, {
      actions: [{ type: "pointer", id: "mouse", parameters: { pointerType: "mouse" }, actions: [{ type: "pointerMove", duration: 0, x, y }] }],
    });
  }

  /**
   * The window's content as PNG bytes: what the X server shows of it when the
   * capture helper is at hand, else WebDriver's picture. WebKit's own picture
   * does not always arrive from a web view that paints without composited
   * layers (during a transition, or on a page that redraws itself).
   */
  async screenshot() {
    // The animations end (2 s at most) and a frame is drawn first.
    await this.asyncScript(`const done = arguments[arguments.length - 1];
      const until = Date.now() + 2000;
      const drawn = () => requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
      const settle = () => (document.getAnimations().length === 0 || Date.now() > until ? drawn() : setTimeout(settle, 50));
      settle();`);
    // Only while this window is the one of its name on the display.
    const windows = process.env.TORNVALE_WINDOW_CAPTURE ? windowsNamed("Tornvale") : [];
    if (windows.length === 1) return ppmToPng(captureWindow(windows[0]));
    return Buffer.from(await this.#request("GET", `/session/${this.id}/screenshot`), "base64");
  }

  navigate(url) {
    return this.#request("POST", `/session/${this.id}/url`, { url });
  }

  // The time given is a ceiling for a state that is on its way, never a measure:
  // a loaded machine may take many times longer than an idle one.
  async waitFor(probe, timeoutMs = 30000) {
    const deadline = Date.now() + timeoutMs;
    let last;
    while (Date.now() < deadline) {
      try {
        last = await probe();
        if (last) return last;
      } catch (error) {
        last = error;
      }
      await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`timed out waiting; last: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
  }

  async stop({ keepHome = false } = {}) {
    try {
      if (this.id) await this.#request("DELETE", `/session/${this.id}`);
    } finally {
      this.driver.kill();
      await new Promise((r) => (this.driver.exitCode !== null ? r() : this.driver.once("exit", r)));
      if (!keepHome) {
        try {
          await removeHome(this.home);
        } catch (error) {
          // A leftover temporary folder is not a failure of the test that used it.
          console.warn(`could not remove ${this.home}: ${error.message}`);
        }
      }
    }
  }
}
