import { afterEach, beforeEach, describe, expect, it, vi, type Mock } from "vitest";
import { useAuthStore, type LogoutSource } from "../../../../web/src/vault/authStore";
import { saveSessionSettings, type SessionSettings } from "../../../../web/src/platform/sessionSettings";
import { CLOSE_REQUESTED_EVENT } from "../../../../web/src/platform/window";
import { createVaultTimeoutWatcher, vaultTimeoutWatcher, type VaultTimeoutWatcher } from "../../../../web/src/ui/session/vaultTimeoutWatcher";
import { answers, installHost, removeHost, type HostDouble } from "../../support/host";

const OPEN = { authenticated: true, locked: false, hasUserKey: true };

let host: HostDouble;
let watcher: VaultTimeoutWatcher;
let runs: Array<() => void>;
let auth: typeof OPEN;
let actions: {
  lock: Mock<() => Promise<void>>;
  logout: Mock<(source: LogoutSource) => Promise<void>>;
  navigate: Mock<(path: string, options?: { replace?: boolean }) => void>;
};

// Every run is ended after its test, so no listener outlives it on the shared window.
function run(state: Partial<typeof OPEN> = {}): () => void {
  auth = { ...OPEN, ...state };
  const end = watcher(actions);
  runs.push(end);
  return end;
}

function start(settings: Partial<SessionSettings>, state: Partial<typeof OPEN> = {}): () => void {
  saveSessionSettings(settings);
  return run(state);
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const listens = () => host.commands().filter((c) => c.cmd === "plugin:event|listen");

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
  host = installHost(
    answers({
      "plugin:event|listen": () => 7,
      "plugin:event|unlisten": () => null,
      "plugin:window|close": () => {
        host.emitEvent(CLOSE_REQUESTED_EVENT);
        return null;
      },
      "plugin:window|destroy": () => null,
    }),
  );
  auth = OPEN;
  // Only the presence of the user key matters to the watcher.
  watcher = createVaultTimeoutWatcher(() => ({
    authenticated: auth.authenticated,
    locked: auth.locked,
    userKey: auth.hasUserKey ? ({} as never) : null,
  }));
  runs = [];
  actions = { lock: vi.fn(async () => {}), logout: vi.fn(async () => {}), navigate: vi.fn() };
});

afterEach(() => {
  for (const end of runs) end();
  vi.useRealTimers();
  removeHost();
  localStorage.clear();
});

describe("idle timer", () => {
  it.each([
    { action: "lock", called: "lock", target: "/unlock" },
    { action: "logout", called: "logout", target: "/login" },
  ] as const)("with $action, expires at 60,000 ms and leads to $target", async ({ action, called, target }) => {
    start({ vaultTimeout: 1, vaultTimeoutAction: action });
    await vi.advanceTimersByTimeAsync(59_999);
    expect(actions[called]).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(actions[called]).toHaveBeenCalledTimes(1);
    if (called === "logout") expect(actions.logout).toHaveBeenCalledWith("idle_timeout");
    expect(actions.navigate).toHaveBeenCalledWith(target, { replace: true });
    const fired = host.entries().find((e) => e.event === "session.idle_timeout_fired");
    expect(fired?.fields).toMatchObject({ vault_timeout: 1, vault_timeout_action: action, timeout_ms: 60_000, ms_since_effect_start: 60_000 });
  });

  it.each(["mousemove", "mousedown", "keydown", "scroll", "touchstart"])("%s gives another full period", async (name) => {
    start({ vaultTimeout: 1 });
    await vi.advanceTimersByTimeAsync(59_000);
    window.dispatchEvent(new Event(name));
    await vi.advanceTimersByTimeAsync(59_999);
    expect(actions.lock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(actions.lock).toHaveBeenCalledTimes(1);
  });

  it("restarts on a route change and reads the settings afresh", async () => {
    let end = start({ vaultTimeout: "never" });
    saveSessionSettings({ vaultTimeout: 1 }); // changed on the settings page: no effect yet
    await vi.advanceTimersByTimeAsync(120_000);
    expect(actions.lock).not.toHaveBeenCalled();

    end(); // navigation away from the settings page
    end = run();
    await vi.advanceTimersByTimeAsync(30_000);
    end(); // another navigation
    run();
    await vi.advanceTimersByTimeAsync(59_999);
    expect(actions.lock).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(actions.lock).toHaveBeenCalledTimes(1);
  });

  it("leaves nothing behind when a run ends", async () => {
    const end = start({ vaultTimeout: 5 });
    end();
    window.dispatchEvent(new Event("keydown"));
    await vi.advanceTimersByTimeAsync(600_000);
    expect(actions.lock).not.toHaveBeenCalled();
  });

  it("navigates even when the lock fails", async () => {
    actions.lock.mockRejectedValue(new Error("keyring gone"));
    start({ vaultTimeout: 1 });
    await vi.advanceTimersByTimeAsync(60_000);
    expect(actions.navigate).toHaveBeenCalledWith("/unlock", { replace: true });
  });

  it("with a damaged settings record, runs no timer", async () => {
    localStorage.setItem("tornvale_session_settings", "{not json");
    run();
    await vi.advanceTimersByTimeAsync(86_400_000);
    expect(actions.lock).not.toHaveBeenCalled();
    expect(listens()).toEqual([]);
  });
});

describe("activation record", () => {
  const activations = () => host.entries().filter((e) => e.event === "session.timeout_effect_active");

  it("is written once per opening and again after the settings change", async () => {
    start({ vaultTimeout: 15, vaultTimeoutAction: "logout" })();
    start({})(); // a route change with the same settings
    await flush();
    expect(activations().map((e) => e.fields)).toEqual([
      { vault_timeout: 15, vault_timeout_action: "logout", timeout_ms: 900_000, authenticated: true, locked: false, has_user_key: true },
    ]);

    start({ vaultTimeout: "on_close" })();
    start({ vaultTimeout: "on_close" }, { locked: true, hasUserKey: false })(); // closed: the key is forgotten
    start({ vaultTimeout: "on_close" })();
    await flush();
    expect(activations().map((e) => [e.fields?.vault_timeout, e.fields?.timeout_ms])).toEqual([
      [15, 900_000],
      ["on_close", null],
      ["on_close", null],
    ]);
  });
});

describe("vault not open", () => {
  it.each([
    ["locked", { locked: true, hasUserKey: false }],
    ["signed out", { authenticated: false, hasUserKey: false }],
    ["without a user key", { hasUserKey: false }],
  ])("%s: no timer, no close listener, nothing logged", async (_name, state) => {
    for (const vaultTimeout of [1, "on_close"] as const) start({ vaultTimeout }, state);
    await vi.advanceTimersByTimeAsync(120_000);
    expect(actions.lock).not.toHaveBeenCalled();
    expect(listens()).toEqual([]);
    expect(host.events()).toEqual([]);
  });
});

describe("on close", () => {
  it.each([
    { action: "lock", called: "lock" },
    { action: "logout", called: "logout" },
  ] as const)("$action: the vault closes before the window does, and only once", async ({ action, called }) => {
    start({ vaultTimeout: "on_close", vaultTimeoutAction: action });
    await flush();
    expect(listens()).toHaveLength(1);

    await vi.advanceTimersByTimeAsync(2_500);
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();

    expect(actions[called]).toHaveBeenCalledTimes(1);
    if (called === "logout") expect(actions.logout).toHaveBeenCalledWith("window_close_timeout");
    expect(actions.navigate).not.toHaveBeenCalled();
    const cmds = host.commands().map((c) => c.cmd);
    // The watcher's own close raises the second request, which is let through.
    expect(cmds.filter((c) => c.startsWith("plugin:window|"))).toEqual(["plugin:window|close", "plugin:window|destroy"]);
    const record = host.entries().find((e) => e.event === "session.close_requested");
    expect(record?.fields).toEqual({
      vault_timeout: "on_close",
      vault_timeout_action: action,
      ms_since_effect_start: 2_500,
      authenticated: true,
      locked: false,
      has_user_key: true,
    });
  });

  it.each(["lock", "logout"] as const)("%s: further close requests wait until it has finished", async (action) => {
    let finish = () => {};
    actions[action].mockImplementation(() => new Promise<void>((resolve) => (finish = resolve)));
    start({ vaultTimeout: "on_close", vaultTimeoutAction: action });
    await flush();
    const windowCommands = () => host.commands().map((c) => c.cmd).filter((c) => c.startsWith("plugin:window|"));

    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();
    // The user clicks the close button again while the vault is being closed.
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(windowCommands()).toEqual([]);
    expect(actions[action]).toHaveBeenCalledTimes(1);
    expect(host.events().filter((e) => e === "session.close_held")).toHaveLength(2);

    finish();
    await flush();
    expect(windowCommands()).toEqual(["plugin:window|close", "plugin:window|destroy"]);
  });

  it("keeps the window open when the lock fails, and lets the next request close it", async () => {
    actions.lock.mockRejectedValue(new Error("keyring gone"));
    start({ vaultTimeout: "on_close" });
    await flush();
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();
    expect(host.commands().map((c) => c.cmd)).not.toContain("plugin:window|close");
    expect(host.commands().map((c) => c.cmd)).not.toContain("plugin:window|destroy");

    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();
    expect(actions.lock).toHaveBeenCalledTimes(1);
    expect(host.commands().map((c) => c.cmd)).toContain("plugin:window|destroy");
  });

  it("releases the listener when the run ends, even before the host confirmed it", async () => {
    const end = start({ vaultTimeout: "on_close" });
    end();
    await flush();
    expect(host.commands().map((c) => c.cmd)).toEqual(["plugin:event|listen", "plugin:event|unlisten"]);
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();
    expect(actions.lock).not.toHaveBeenCalled();
  });

  it("keeps the listener until its own close has gone through, though the lock ends the run", async () => {
    let end = () => {};
    // Locking closes the vault, and App ends the run before the lock's caller resumes.
    actions.lock.mockImplementation(async () => end());
    end = start({ vaultTimeout: "on_close" });
    await flush();
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await flush();
    const cmds = host.commands().map((c) => c.cmd);
    // The second request reached the listener, which let the window go.
    expect(cmds).toContain("plugin:window|destroy");
    expect(cmds.indexOf("plugin:event|unlisten")).toBeGreaterThan(cmds.indexOf("plugin:window|close"));
  });

  it("keeps the listener until its own close was heard, when the host answers the close before raising it", async () => {
    const handle = host.handle;
    host.handle = (cmd, args) => {
      if (cmd !== "plugin:window|close") return handle(cmd, args);
      setTimeout(() => host.emitEvent(CLOSE_REQUESTED_EVENT), 0);
      return null;
    };
    let end = () => {};
    actions.lock.mockImplementation(async () => end());
    end = start({ vaultTimeout: "on_close" });
    await flush();
    host.emitEvent(CLOSE_REQUESTED_EVENT);
    await vi.advanceTimersByTimeAsync(10);
    expect(host.commands().map((c) => c.cmd)).toContain("plugin:window|destroy");
  });

  it("with never, closing the window leaves the vault alone", async () => {
    start({ vaultTimeout: "never" });
    await vi.advanceTimersByTimeAsync(86_400_000);
    expect(listens()).toEqual([]);
    expect(actions.lock).not.toHaveBeenCalled();
  });
});

describe("the page's watcher", () => {
  it("follows the authentication store", async () => {
    const initial = useAuthStore.getState();
    saveSessionSettings({ vaultTimeout: 1 });
    try {
      runs.push(vaultTimeoutWatcher(actions));
      useAuthStore.setState({ authenticated: true, locked: false, userKey: {} as never });
      runs.push(vaultTimeoutWatcher(actions));
      await vi.advanceTimersByTimeAsync(60_000);
      expect(actions.lock).toHaveBeenCalledTimes(1);
      expect(host.events()).toEqual(["session.timeout_effect_active", "session.idle_timeout_fired"]);
    } finally {
      useAuthStore.setState(initial, true);
    }
  });
});
