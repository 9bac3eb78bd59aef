import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { redactLogFields, sanitizeLogText } from "../../../web/src/platform/redaction";
import { installHost, removeHost, settle } from "../support/host";

type LoggerModule = typeof import("../../../web/src/platform/logger");

// Every test gets a fresh module: the chain, the session id and the error capture
// belong to one page life.
async function freshLogger(): Promise<LoggerModule> {
  vi.resetModules();
  return import("../../../web/src/platform/logger");
}

const JWT = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0In0.c2lnbmF0dXJl";

describe("sanitizeLogText", () => {
  it.each([
    ["a bearer credential", "sent Authorization: Bearer abc.DEF-123_~+/xyz== to server", "sent Authorization: Bearer [REDACTED] to server"],
    ["any case of bearer, written back as Bearer", "bearer\t\tq1w2e3", "Bearer [REDACTED]"],
    ["every occurrence", "Bearer a Bearer b", "Bearer [REDACTED] Bearer [REDACTED]"],
    ["a signed token", `token ${JWT} expired`, "token [REDACTED_TOKEN] expired"],
    ["a bearer credential before the token rule sees it", `Bearer ${JWT}`, "Bearer [REDACTED]"],
    ["no token without the eyJ start", "abc.def.ghi", "abc.def.ghi"],
    ["a token in lower case is not one", "EYJabc.def.ghi", "EYJabc.def.ghi"],
    ["an e-mail address", "unlock for Ana.Lima+vault@Example.COM failed", "unlock for [REDACTED_EMAIL] failed"],
    ["no address without a top-level domain", "user@localhost", "user@localhost"],
    ["plain text", "Session bundle persisted", "Session bundle persisted"],
  ])("replaces %s", (_name, input, expected) => {
    expect(sanitizeLogText(input)).toBe(expected);
  });

  it("cuts to 8000 characters after the replacements", () => {
    const long = "Bearer " + "x".repeat(100) + " " + "y".repeat(9000);
    const out = sanitizeLogText(long);
    expect(out).toHaveLength(8000);
    expect(out.startsWith("Bearer [REDACTED] yyy")).toBe(true);
    expect(sanitizeLogText("z".repeat(8000))).toHaveLength(8000);
  });
});

describe("redactLogFields", () => {
  it.each([
    ["a sensitive text", { password: "hunter2" }, { password: "[REDACTED]" }],
    ["a flag under a sensitive name", { has_access_token: true }, { has_access_token: true }],
    ["a number under a sensitive name", { card_count: 3 }, { card_count: 3 }],
    ["null under a sensitive name", { refresh_token: null }, { refresh_token: null }],
    ["a list under a sensitive name", { notes: ["a", "b"] }, { notes: "[REDACTED]" }],
    ["an object under a sensitive name", { payload: { a: 1 } }, { payload: "[REDACTED]" }],
    ["names matched anywhere and in any case", { MasterPasswordHint: "x", user_key: "k", userKey: "k", protectedUserKey: "k" },
      { MasterPasswordHint: "[REDACTED]", user_key: "[REDACTED]", userKey: "[REDACTED]", protectedUserKey: "[REDACTED]" }],
    ["names that only look close", { user: "ana", key_id: "k1", status: 401 }, { user: "ana", key_id: "k1", status: 401 }],
    ["lists of objects element by element", { items: [{ name: "Bank", password: "p" }, { name: "Mail" }] },
      { items: [{ name: "Bank", password: "[REDACTED]" }, { name: "Mail" }] }],
    ["texts inside nested values", { detail: { reason: "Bearer abc", to: ["ana@example.com"] } },
      { detail: { reason: "Bearer [REDACTED]", to: ["[REDACTED_EMAIL]"] } }],
    ["undefined entries at every level", { a: undefined, b: { c: undefined, d: 1 } }, { b: { d: 1 } }],
  ])("handles %s", (_name, fields, expected) => {
    expect(redactLogFields(fields)).toEqual(expected);
  });

  it("writes a cyclic value once instead of looping", () => {
    const node: Record<string, unknown> = { name: "n" };
    node.self = node;
    expect(redactLogFields({ node })).toEqual({ node: { name: "n", self: "[Circular]" } });
  });
});

describe("appLogger in the desktop shell", () => {
  afterEach(() => {
    removeHost();
    sessionStorage.clear();
  });

  it("hands over one sanitised entry with its context", async () => {
    const host = installHost();
    const { appLogger } = await freshLogger();
    await appLogger.warn("auth.login_failed", "Login failed for ana@example.com", { password: "p", status: 400, gone: undefined }, {
      flow_id: "login-1",
    });
    await appLogger.info("app.tick", "no fields");
    const [first, second] = host.entries();
    expect(first).toEqual({
      level: "warn",
      event: "auth.login_failed",
      message: "Login failed for [REDACTED_EMAIL]",
      fields: { password: "[REDACTED]", status: 400 },
      context: { session_id: expect.any(String), flow_id: "login-1" },
    });
    expect(second).not.toHaveProperty("fields");
    expect(second!.context).toEqual({ session_id: first!.context.session_id });
  });

  it("lets a caller's context key replace the session id", async () => {
    const host = installHost();
    const { appLogger } = await freshLogger();
    await appLogger.debug("a.b", "m", undefined, { session_id: "mine", request_id: "req-1" });
    expect(host.entries()[0]!.context).toEqual({ session_id: "mine", request_id: "req-1" });
  });

  it("hands records over one at a time in call order and goes on after a failed append", async () => {
    const pending: Array<{ event: string; resolve: () => void; reject: (e: unknown) => void }> = [];
    let outstanding = 0;
    let mostOutstanding = 0;
    const host = installHost((_cmd, args) => {
      outstanding++;
      mostOutstanding = Math.max(mostOutstanding, outstanding);
      return new Promise<null>((resolve, reject) => {
        pending.push({
          event: (args.entry as { event: string }).event,
          resolve: () => { outstanding--; resolve(null); },
          reject: (e) => { outstanding--; reject(e); },
        });
      });
    });
    const { appLogger } = await freshLogger();

    const results = [appLogger.info("one", "1"), appLogger.info("two", "2"), appLogger.info("three", "3")];
    const settled: string[] = [];
    results.forEach((p, i) => void p.then(() => settled.push(`resolved ${i + 1}`), () => settled.push(`rejected ${i + 1}`)));

    await settle();
    expect(pending.map((p) => p.event)).toEqual(["one"]);
    pending[0]!.resolve();
    await settle();
    expect(pending.map((p) => p.event)).toEqual(["one", "two"]);
    pending[1]!.reject("Failed to write app log");
    await settle();
    expect(pending.map((p) => p.event)).toEqual(["one", "two", "three"]);
    pending[2]!.resolve();
    await Promise.all(results);

    expect(host.events()).toEqual(["one", "two", "three"]);
    expect(mostOutstanding).toBe(1);
    expect(settled).toEqual(["resolved 1", "resolved 2", "resolved 3"]);
  });

  it("never throws or rejects, even when the bridge throws at once", async () => {
    window.__TORNVALE_INTERNALS__ = {
      invoke: () => {
        throw new Error("bridge gone");
      },
      transformCallback: () => 0,
      unregisterCallback: () => {},
      metadata: { windowLabel: "main" },
    };
    const { appLogger } = await freshLogger();
    await expect(appLogger.error("x.y", "m", { big: 10n })).resolves.toBeUndefined();
  });
});

describe("appLogger outside the desktop shell", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    ["error", "error"],
    ["warn", "warn"],
    ["info", "info"],
    ["debug", "info"],
  ] as const)("writes %s records with the console's %s method", async (level, method) => {
    const spy = vi.spyOn(console, method).mockImplementation(() => {});
    const { appLogger } = await freshLogger();
    await appLogger[level]("vault.sync", "Synced", { token: "t", count: 2 });
    expect(spy).toHaveBeenCalledWith("[vault.sync] Synced", { token: "[REDACTED]", count: 2 });
  });
});

describe("log session and flow ids", () => {
  const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

  afterEach(() => {
    removeHost();
    sessionStorage.clear();
    vi.restoreAllMocks();
  });

  async function sessionIdOfNextRecord(): Promise<string> {
    const host = installHost();
    const { appLogger } = await freshLogger();
    await appLogger.info("a.b", "m");
    return host.entries()[0]!.context.session_id;
  }

  it("keeps the session id across a reload and makes a new one for a new start", async () => {
    const first = await sessionIdOfNextRecord();
    expect(first).toMatch(UUID);
    expect(sessionStorage.getItem("tornvale_log_session_id")).toBe(first);
    expect(await sessionIdOfNextRecord()).toBe(first);
    sessionStorage.clear();
    expect(await sessionIdOfNextRecord()).not.toBe(first);
  });

  it("falls back to time and random digits without a platform UUID", async () => {
    vi.spyOn(globalThis.crypto, "randomUUID").mockImplementation(() => {
      throw new Error("no uuid");
    });
    expect(await sessionIdOfNextRecord()).toMatch(/^session-\d{13}-[0-9a-z]+$/);
    const { newFlowId } = await freshLogger();
    expect(newFlowId("refresh")).toMatch(/^refresh-\d{13}-[0-9a-z]+$/);
  });

  it("gives a new flow id for every call", async () => {
    const { newFlowId } = await freshLogger();
    const a = newFlowId("req");
    const b = newFlowId("req");
    expect(a).toMatch(/^req-/);
    expect(a.slice(4)).toMatch(UUID);
    expect(a).not.toBe(b);
  });
});

describe("errorLogFields and text forms", () => {
  it.each([
    ["an error object", new TypeError("boom"), { error_name: "TypeError", error_message: "boom", error_stack: expect.stringContaining("boom") }],
    ["a text", "Failed to read app log file", { error_message: "Failed to read app log file" }],
    ["a record", { status: 500 }, { error_message: '{"status":500}' }],
    ["undefined", undefined, { error_message: "undefined" }],
    ["a BigInt, which JSON cannot write", 12n, { error_message: "12" }],
  ])("takes %s", async (_name, value, expected) => {
    const { errorLogFields } = await freshLogger();
    expect(errorLogFields(value)).toEqual(expected);
  });

  it("writes an error as name, message and stack", async () => {
    const { errorText } = await freshLogger();
    const error = new Error("bad");
    expect(errorText(error)).toBe(`Error: bad\n${error.stack}`);
    const stackless = new Error("bare");
    stackless.stack = undefined;
    expect(errorText(stackless)).toBe("Error: bare");
  });
});

describe("installErrorCapture", () => {
  const originalError = console.error;
  let listeners: Array<[string, EventListenerOrEventListenerObject]> = [];

  beforeEach(() => {
    listeners = [];
    const add = window.addEventListener.bind(window);
    vi.spyOn(window, "addEventListener").mockImplementation((type: string, listener: EventListenerOrEventListenerObject) => {
      listeners.push([type, listener]);
      add(type, listener);
    });
  });

  afterEach(() => {
    for (const [type, listener] of listeners) window.removeEventListener(type, listener);
    console.error = originalError;
    vi.restoreAllMocks();
    removeHost();
  });

  it("installs nothing outside the desktop shell", async () => {
    const { installErrorCapture } = await freshLogger();
    installErrorCapture();
    expect(console.error).toBe(originalError);
    expect(listeners).toEqual([]);
  });

  it("logs console errors once, after calling the original method", async () => {
    const order: string[] = [];
    console.error = (...args: unknown[]) => void order.push(`console ${args.length}`);
    const host = installHost((cmd) => void (cmd === "append_app_log" && order.push("append")));
    const { installErrorCapture } = await freshLogger();
    installErrorCapture();
    installErrorCapture();

    console.error("Failed to unwrap org key for org o1:", new Error("bad mac"), 7);
    console.error({ code: 1 });
    await settle();

    expect(order.slice(0, 1)).toEqual(["console 3"]);
    expect(host.entries()).toEqual([
      expect.objectContaining({
        level: "error",
        event: "runtime.console_error",
        message: "Failed to unwrap org key for org o1:",
        fields: { source: "console.error", details: expect.stringMatching(/^Error: bad mac\n[\s\S]*\n7$/) },
      }),
      expect.objectContaining({ message: '{"code":1}', fields: { source: "console.error" } }),
    ]);
    expect(listeners.map(([type]) => type)).toEqual(["error", "unhandledrejection"]);
  });

  it("logs uncaught errors and unhandled rejections", async () => {
    const host = installHost();
    const { installErrorCapture } = await freshLogger();
    installErrorCapture();

    const error = new RangeError("out of range");
    window.dispatchEvent(new ErrorEvent("error", { message: "Uncaught RangeError", error, filename: "app.js", lineno: 3, colno: 9 }));
    window.dispatchEvent(new ErrorEvent("error", {}));
    const rejection = Object.assign(new Event("unhandledrejection"), { reason: "Request failed with status 500" });
    window.dispatchEvent(rejection);
    await settle();

    expect(host.entries().map((e) => [e.event, e.message, e.fields])).toEqual([
      ["runtime.window_error", "Uncaught RangeError", {
        source: "window.error", error_name: "RangeError", error_message: "out of range",
        error_stack: expect.any(String), location: "app.js:3:9",
      }],
      ["runtime.window_error", "Unhandled window error", { source: "window.error", error_message: "null", location: ":0:0" }],
      ["runtime.unhandled_rejection", "Unhandled promise rejection", {
        source: "window.unhandledrejection", error_message: "Request failed with status 500",
      }],
    ]);
  });
});

describe("start-up record", () => {
  afterEach(() => removeHost());

  it("reports the page and the runtime", async () => {
    const host = installHost();
    const { logStartup } = await freshLogger();
    await logStartup();
    expect(host.entries()[0]).toMatchObject({
      level: "info",
      event: "app.startup",
      message: "Tornvale Desktop frontend started",
      fields: { href: window.location.href, origin: window.location.origin, is_dev: expect.any(Boolean), is_desktop_runtime: true },
    });
  });
});

describe("log export", () => {
  afterEach(() => {
    removeHost();
    vi.useRealTimers();
  });

  it("proposes a dated file name in local time", async () => {
    const { defaultLogExportName } = await freshLogger();
    expect(defaultLogExportName(new Date(2026, 0, 5, 7, 8, 9))).toBe("tornvale-desktop-logs-20260105-070809.ndjson");
    expect(defaultLogExportName(new Date(2026, 11, 31, 23, 59, 58))).toBe("tornvale-desktop-logs-20261231-235958.ndjson");
  });

  it("writes the log to the chosen path", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2026, 2, 4, 10, 11, 12));
    const host = installHost((cmd) => (cmd === "plugin:dialog|save" ? "/home/ana/logs.ndjson" : null));
    const { exportAppLogs } = await freshLogger();
    await expect(exportAppLogs()).resolves.toBe(true);
    expect(host.commands()).toEqual([
      {
        cmd: "plugin:dialog|save",
        // The dialog plug-in reads its options at the top level of the arguments.
        args: {
          defaultPath: "tornvale-desktop-logs-20260304-101112.ndjson",
          filters: [{ name: "Log File", extensions: ["ndjson", "log", "txt"] }],
        },
      },
      { cmd: "export_app_logs_to_path", args: { targetPath: "/home/ana/logs.ndjson" } },
    ]);
  });

  it("gives false and calls no native command when the dialog is cancelled", async () => {
    const host = installHost(() => null);
    const { exportAppLogs } = await freshLogger();
    await expect(exportAppLogs()).resolves.toBe(false);
    expect(host.commands().map((c) => c.cmd)).toEqual(["plugin:dialog|save"]);
  });

  it("passes the native error text on", async () => {
    installHost((cmd) => {
      if (cmd === "plugin:dialog|save") return "/tmp/x.ndjson";
      if (cmd === "export_app_logs_to_path") return Promise.reject("No logs available");
      if (cmd === "get_app_log_path") return Promise.reject("Failed to resolve app log path");
      return null;
    });
    const { exportAppLogs, getAppLogPath } = await freshLogger();
    await expect(exportAppLogs()).rejects.toBe("No logs available");
    await expect(getAppLogPath()).rejects.toBe("Failed to resolve app log path");
  });

  it("answers the log file's path", async () => {
    const host = installHost(() => "/home/ana/.local/share/io.tornvale.desktop/logs/tornvale.ndjson");
    const { getAppLogPath } = await freshLogger();
    await expect(getAppLogPath()).resolves.toMatch(/tornvale\.ndjson$/);
    expect(host.commands()).toEqual([{ cmd: "get_app_log_path", args: {} }]);
  });
});
