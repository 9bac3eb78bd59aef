import { afterEach, describe, expect, it, vi } from "vitest";
import * as launchAtLogin from "../../../../web/src/ui/updates/launchAtLoginService";
import * as updater from "../../../../web/src/ui/updates/updaterService";
import { saveSessionSettings } from "../../../../web/src/platform/sessionSettings";
import { vaultTimeoutWatcher } from "../../../../web/src/ui/session/vaultTimeoutWatcher";
import { useAuthStore } from "../../../../web/src/vault/authStore";
import { answers, installHost, removeHost, type HostDouble } from "../../support/host";
import { OFFER, channelOf, type Args } from "./offer";

afterEach(() => {
  removeHost();
  localStorage.clear();
  vi.restoreAllMocks();
  vi.doUnmock("../../../../web/src/platform/updater");
  vi.doUnmock("../../../../web/src/platform/process");
  vi.doUnmock("../../../../web/src/platform/autostart");
});

describe("automatic-update switch", () => {
  it.each([
    ["nothing stored", null, true],
    ["false", "false", false],
    ["False with a capital F", "False", true],
    ["true", "true", true],
    ["an empty text", "", true],
  ])("%s reads as %s", (_name, stored, on) => {
    if (stored !== null) localStorage.setItem("tornvale_auto_update", stored);
    expect(updater.isAutoUpdateEnabled()).toBe(on);
  });

  it("is written as true or false", () => {
    updater.setAutoUpdateEnabled(false);
    expect(localStorage.getItem("tornvale_auto_update")).toBe("false");
    updater.setAutoUpdateEnabled(true);
    expect(localStorage.getItem("tornvale_auto_update")).toBe("true");
  });
});

describe("checkForUpdate", () => {
  it.each([
    ["a Linux page", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", {}],
    ["a Mac page", "Mozilla/5.0 (Macintosh; Intel MAC OS X 14_0) AppleWebKit/605.1.15", { target: "darwin-arm64" }],
  ])("on %s asks with %j", async (_name, userAgent, expected) => {
    vi.spyOn(navigator, "userAgent", "get").mockReturnValue(userAgent);
    const host = installHost(answers({ "plugin:updater|check": () => OFFER }));
    expect((await updater.checkForUpdate())?.version).toBe("1.27.0");
    expect(host.commands()).toEqual([{ cmd: "plugin:updater|check", args: expected }]);
  });

  it("answers null when the running version is current", async () => {
    installHost(answers({ "plugin:updater|check": () => null }));
    expect(await updater.checkForUpdate()).toBeNull();
  });

  it("logs a failed check before passing it on", async () => {
    const host = installHost(
      answers({
        "plugin:updater|check": () => {
          throw new Error("Could not fetch a valid release JSON from the remote");
        },
      }),
    );
    const failure = await updater.checkForUpdate().catch((error: unknown) => ({ error, events: host.events() }));
    expect(failure).toMatchObject({ error: { message: "Could not fetch a valid release JSON from the remote" }, events: ["updater.check_failed"] });
    expect(host.entries()[0]).toMatchObject({
      level: "error",
      message: "Update check failed",
      fields: { error_name: "Error", error_message: "Could not fetch a valid release JSON from the remote" },
    });
  });

  it("logs an updater client that cannot be loaded", async () => {
    vi.doMock("../../../../web/src/platform/updater", () => {
      throw new Error("chunk missing");
    });
    const host = installHost(answers({}));
    await expect(updater.checkForUpdate()).rejects.toThrow();
    expect(host.events()).toEqual(["updater.module_import_failed"]);
    expect(host.commands()).toEqual([]);
  });
});

describe("installUpdate", () => {
  function hostWith(install: (args: Args, host: HostDouble) => unknown, restart: () => unknown = () => new Promise(() => {})) {
    let host: HostDouble;
    host = installHost(
      answers({
        "plugin:updater|check": () => OFFER,
        "plugin:updater|download_and_install": (args) => install(args, host),
        "plugin:process|restart": restart,
      }),
    );
    return host;
  }

  it("reports the download events, then restarts", async () => {
    const host = hostWith((args, h) => {
      const send = channelOf(h, args);
      send({ event: "Started", data: { contentLength: 10 } });
      send({ event: "Progress", data: { chunkLength: 10 } });
      send({ event: "Finished" });
      return null;
    }, () => null);
    const offer = (await updater.checkForUpdate())!;
    const seen: string[] = [];
    await updater.installUpdate(offer, (event) => seen.push(event.event));
    expect(seen).toEqual(["Started", "Progress", "Finished"]);
    expect(host.commands().map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
    expect(host.commands()[1]!.args.rid).toBe(4);
  });

  it.each([
    ["a refused package", () => { throw "The update's signature does not verify"; }, () => null],
    ["a failed restart", () => null, () => { throw "Failed to restart"; }],
  ])("logs %s before passing it on", async (_name, install, restart) => {
    const host = hostWith(install, restart);
    const offer = (await updater.checkForUpdate())!;
    const failure = await updater.installUpdate(offer).catch((error: unknown) => ({ error, events: host.events() }));
    expect(failure).toMatchObject({ events: ["updater.install_failed"] });
    expect(host.entries()[0]).toMatchObject({ level: "error", message: "Update download/install failed" });
  });

  describe("with the vault timeout on close", () => {
    const initial = useAuthStore.getState();
    let endRun = () => {};
    afterEach(() => {
      endRun();
      useAuthStore.setState(initial, true);
    });

    // The restart ends the page as a window close does: the new process must not
    // find the vault's secrets.
    it.each([
      { action: "lock", fails: false, restarted: true },
      { action: "logout", fails: false, restarted: true },
      { action: "lock", fails: true, restarted: false },
    ] as const)("$action (failing: $fails) runs before the restart", async ({ action, fails, restarted }) => {
      const order: string[] = [];
      const host = hostWith(() => null, () => order.push("restart"));
      const base = host.handle;
      host.handle = (cmd, args) => (cmd.startsWith("plugin:event|") ? 1 : base(cmd, args));
      saveSessionSettings({ vaultTimeout: "on_close", vaultTimeoutAction: action });
      useAuthStore.setState({ authenticated: true, locked: false, userKey: {} as never });
      const closeVault = async () => {
        order.push(action);
        if (fails) throw new Error("keyring gone");
      };
      endRun = vaultTimeoutWatcher({ lock: closeVault, logout: closeVault, navigate: () => {} });

      const offer = (await updater.checkForUpdate())!;
      const outcome = await updater.installUpdate(offer).then(
        () => "installed",
        () => "failed",
      );
      expect(order).toEqual(restarted ? [action, "restart"] : [action]);
      expect(outcome).toBe(restarted ? "installed" : "failed");
      expect(host.events()).toContain("session.restart_requested");
    });
  });

  it("logs a process client that cannot be loaded", async () => {
    vi.doMock("../../../../web/src/platform/process", () => {
      throw new Error("chunk missing");
    });
    const host = hostWith(() => null);
    const offer = (await updater.checkForUpdate())!;
    await expect(updater.installUpdate(offer)).rejects.toThrow();
    expect(host.events()).toEqual(["updater.install_failed"]);
  });
});

describe("launchAtLoginService", () => {
  it.each([
    ["enabled", () => true, true],
    ["disabled", () => false, false],
    ["a failing query", () => { throw "no autostart folder"; }, false],
  ])("reads %s as %s", async (_name, isEnabled, expected) => {
    installHost(answers({ "plugin:autostart|is_enabled": isEnabled }));
    expect(await launchAtLogin.isLaunchAtLoginSupported()).toBe(true);
    expect(await launchAtLogin.isLaunchAtLoginEnabled()).toBe(expected);
  });

  it("switches through enable and disable, and passes failures through", async () => {
    const host = installHost(
      answers({
        "plugin:autostart|enable": () => null,
        "plugin:autostart|disable": () => {
          throw "Permission denied (os error 13)";
        },
      }),
    );
    await launchAtLogin.setLaunchAtLogin(true);
    await expect(launchAtLogin.setLaunchAtLogin(false)).rejects.toBe("Permission denied (os error 13)");
    expect(host.commands().map((c) => c.cmd)).toEqual(["plugin:autostart|enable", "plugin:autostart|disable"]);
  });

  it("without its client: unsupported, off, and switching fails plainly", async () => {
    vi.doMock("../../../../web/src/platform/autostart", () => {
      throw new Error("chunk missing");
    });
    const host = installHost(answers({}));
    expect(await launchAtLogin.isLaunchAtLoginSupported()).toBe(false);
    expect(await launchAtLogin.isLaunchAtLoginEnabled()).toBe(false);
    await expect(launchAtLogin.setLaunchAtLogin(true)).rejects.toThrow("Autostart plugin is unavailable");
    expect(host.commands()).toEqual([]);
  });
});
