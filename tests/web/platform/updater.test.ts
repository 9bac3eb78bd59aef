import { afterEach, describe, expect, it } from "vitest";
import { check, type DownloadEvent } from "../../../web/src/platform/updater";

type Args = Record<string, unknown>;

const OFFER = {
  rid: 3,
  version: "1.27.0",
  currentVersion: "1.26.0",
  date: "2026-12-01T10:00:00Z",
  body: null,
  rawJson: { version: "1.27.0" },
};

// The host's side: arguments travel as JSON (channels as "__CHANNEL__:<id>"), and
// channel messages come back through the registered callbacks.
function installHost(answers: Record<string, (args: Args, emit: (m: unknown) => void) => unknown>) {
  const callbacks = new Map<number, (p: unknown) => void>();
  const calls: { cmd: string; args: Args }[] = [];
  let next = 1;
  window.__TORNVALE_INTERNALS__ = {
    invoke: async (cmd: string, raw: Args) => {
      const args = JSON.parse(JSON.stringify(raw)) as Args;
      calls.push({ cmd, args });
      const channel = typeof args.onEvent === "string" ? Number(args.onEvent.split(":")[1]) : 0;
      const answer = answers[cmd];
      if (!answer) throw `command ${cmd} not found`;
      return answer(args, (m) => callbacks.get(channel)?.(m));
    },
    transformCallback: (cb: (p: unknown) => void) => {
      callbacks.set(next, cb);
      return next++;
    },
    unregisterCallback: (id: number) => void callbacks.delete(id),
    metadata: { windowLabel: "main" },
  };
  return { calls, callbacks };
}

describe("updater client", () => {
  afterEach(() => {
    delete window.__TORNVALE_INTERNALS__;
  });

  it("answers null when the running version is current", async () => {
    const host = installHost({ "plugin:updater|check": () => null });
    expect(await check()).toBeNull();
    expect(host.calls).toEqual([{ cmd: "plugin:updater|check", args: {} }]);
  });

  it("passes a target and exposes the offer", async () => {
    const host = installHost({ "plugin:updater|check": () => OFFER });
    const update = await check({ target: "darwin-arm64" });
    expect(host.calls[0]!.args).toEqual({ target: "darwin-arm64" });
    expect(update).toMatchObject({ available: true, version: "1.27.0", currentVersion: "1.26.0", body: undefined });
  });

  it("delivers the download events in order and releases the channel afterwards", async () => {
    const host = installHost({
      "plugin:updater|check": () => OFFER,
      "plugin:updater|download_and_install": (args, emit) => {
        expect(args.rid).toBe(3);
        emit({ event: "Started", data: { contentLength: 2_000_000 } });
        for (let i = 0; i < 4; i++) emit({ event: "Progress", data: { chunkLength: 500_000 } });
        emit({ event: "Finished" });
        return null;
      },
    });
    const update = (await check())!;
    const events: DownloadEvent[] = [];
    await update.downloadAndInstall((e) => events.push(e));
    expect(events.map((e) => e.event)).toEqual(["Started", "Progress", "Progress", "Progress", "Progress", "Finished"]);
    expect(host.callbacks.size).toBe(0);
  });

  it("rejects with the host's reason when a package is refused, and still releases the channel", async () => {
    const host = installHost({
      "plugin:updater|check": () => OFFER,
      "plugin:updater|download": () => {
        throw "The update's signature does not verify against the configured public key";
      },
    });
    const update = (await check())!;
    await expect(update.download()).rejects.toBe(
      "The update's signature does not verify against the configured public key",
    );
    expect(host.callbacks.size).toBe(0);
  });
});
