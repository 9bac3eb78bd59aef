import { afterEach, describe, expect, it } from "vitest";
import { emit, emitTo, listen, once } from "../../../web/src/platform/event";
import { installFakeHost, removeFakeHost } from "./fake_host";

describe("event client", () => {
  afterEach(removeFakeHost);

  it("registers a callback, hears its events and unlistens once", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:event|listen", () => 41);
    const heard: unknown[] = [];
    const unlisten = await listen<{ n: number }>("probe:ping", (e) => heard.push(e.payload), { target: "main" });

    const { handler } = host.calls[0]!.args as { handler: number };
    expect(host.calls[0]).toEqual({ cmd: "plugin:event|listen", args: { event: "probe:ping", target: "main", handler } });
    host.run(handler, { event: "probe:ping", id: 41, payload: { n: 1 } });
    expect(heard).toEqual([{ n: 1 }]);

    await unlisten();
    await unlisten();
    expect(host.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toEqual([
      { cmd: "plugin:event|unlisten", args: { event: "probe:ping", eventId: 41 } },
    ]);
    expect(host.callbacks.has(handler)).toBe(false);
  });

  it("drops the callback when the host refuses the listener", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:event|listen", () => Promise.reject("invalid args `event`"));
    await expect(listen("bad name", () => {})).rejects.toBe("invalid args `event`");
    expect(host.callbacks.size).toBe(0);
  });

  it("hears the next event only with once", async () => {
    const host = installFakeHost();
    host.answers.set("plugin:event|listen", () => 7);
    const heard: number[] = [];
    await once<number>("tick", (e) => heard.push(e.payload));
    const { handler } = host.calls[0]!.args as { handler: number };
    host.run(handler, { event: "tick", id: 7, payload: 1 });
    host.run(handler, { event: "tick", id: 7, payload: 2 });
    expect(heard).toEqual([1]);
    await Promise.resolve();
    expect(host.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(true);
  });

  it("emits with a null payload when none is given", async () => {
    const host = installFakeHost();
    await emit("a:b");
    await emitTo("main", "a:c", { x: 1 });
    expect(host.calls).toEqual([
      { cmd: "plugin:event|emit", args: { event: "a:b", payload: null } },
      { cmd: "plugin:event|emit_to", args: { target: "main", event: "a:c", payload: { x: 1 } } },
    ]);
  });
});
