import { afterEach, describe, expect, it, vi } from "vitest";
import { Channel, invoke, isDesktopRuntime, type HostInternals } from "../../../web/src/platform/bridge";

function installHost(): HostInternals & { invoke: ReturnType<typeof vi.fn> } {
  const callbacks = new Map<number, (p: unknown) => void>();
  let next = 1;
  const host = {
    invoke: vi.fn(async (_cmd: string, _args: Record<string, unknown>) => "answer"),
    transformCallback: (cb: (p: unknown) => void) => {
      const id = next++;
      callbacks.set(id, cb);
      return id;
    },
    unregisterCallback: (id: number) => void callbacks.delete(id),
    metadata: { windowLabel: "main" },
  };
  window.__TORNVALE_INTERNALS__ = host;
  return host;
}

describe("bridge", () => {
  afterEach(() => {
    delete window.__TORNVALE_INTERNALS__;
  });

  it("is not a desktop runtime without the host's object", async () => {
    expect(isDesktopRuntime()).toBe(false);
    await expect(invoke("get_secret", { account: "a" })).rejects.toThrow(/not available/);
  });

  it("passes the command and its arguments to the host", async () => {
    const host = installHost();
    expect(isDesktopRuntime()).toBe(true);
    await expect(invoke("get_secret", { account: "a" })).resolves.toBe("answer");
    expect(host.invoke).toHaveBeenCalledWith("get_secret", { account: "a" });
  });

  it("serialises a channel as its callback id", () => {
    installHost();
    const channel = new Channel<number>();
    expect(JSON.stringify({ onEvent: channel })).toBe(`{"onEvent":"__CHANNEL__:${channel.id}"}`);
  });
});
