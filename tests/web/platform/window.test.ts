import { afterEach, describe, expect, it } from "vitest";
import { CLOSE_REQUESTED_EVENT, getCurrentWindow } from "../../../web/src/platform/window";
import { installFakeHost, removeFakeHost } from "./fake_host";

async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

describe("window client", () => {
  afterEach(removeFakeHost);

  it("addresses its own window by label", async () => {
    const host = installFakeHost("main");
    host.answers.set("plugin:window|title", () => "Tornvale");
    const w = getCurrentWindow();
    await expect(w.title()).resolves.toBe("Tornvale");
    await w.toggleMaximize();
    expect(host.calls).toEqual([
      { cmd: "plugin:window|title", args: { label: "main" } },
      { cmd: "plugin:window|internal_toggle_maximize", args: { label: "main" } },
    ]);
  });

  const closeCases = [
    { name: "destroys the window when the handler lets the close through", prevent: false, destroyed: true },
    { name: "keeps the window when the handler holds the close back", prevent: true, destroyed: false },
  ];
  for (const c of closeCases) {
    it(c.name, async () => {
      const host = installFakeHost("main");
      host.answers.set("plugin:event|listen", () => 3);
      let seen = 0;
      await getCurrentWindow().onCloseRequested(async (event) => {
        seen += 1;
        expect(event.windowLabel).toBe("main");
        if (c.prevent) event.preventDefault();
      });
      const listenArgs = host.calls[0]!.args as { event: string; target: string; handler: number };
      expect(listenArgs.event).toBe(CLOSE_REQUESTED_EVENT);
      expect(listenArgs.target).toBe("main");

      host.run(listenArgs.handler, { event: CLOSE_REQUESTED_EVENT, id: 3, payload: null });
      await settle();
      expect(seen).toBe(1);
      expect(host.calls.some((call) => call.cmd === "plugin:window|destroy")).toBe(c.destroyed);
    });
  }

  it("still destroys the window when a handler that did not hold it back fails", async () => {
    const host = installFakeHost("main");
    host.answers.set("plugin:event|listen", () => 1);
    await getCurrentWindow().onCloseRequested(() => {
      throw new Error("lock failed");
    });
    const { handler } = host.calls[0]!.args as { handler: number };
    host.run(handler, { event: CLOSE_REQUESTED_EVENT, id: 1, payload: null });
    await settle();
    expect(host.calls.map((call) => call.cmd)).toContain("plugin:window|destroy");
  });
});
