// A stand-in for the window host's bridge object: every call is recorded and
// answered by the test's handler, so tests see exactly what the page sends.
import { vi } from "vitest";
import type { AppLogEntry } from "../../../web/src/platform/logger";

export type Handler = (cmd: string, args: Record<string, unknown>) => unknown;

export interface HostDouble {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Commands other than append_app_log, in call order. */
  commands(): Array<{ cmd: string; args: Record<string, unknown> }>;
  /** Entries handed to append_app_log, in call order. */
  entries(): AppLogEntry[];
  events(): string[];
  handle: Handler;
  /** Runs a callback the page registered (an event listener, a channel) with a payload. */
  run(callbackId: number, payload: unknown): void;
  /** Raises a host event for every page listener of that event name. */
  emitEvent(event: string, payload?: unknown): void;
}

/** A handler that answers each command from a table; a command missing from it fails like an unknown one. */
export function answers(table: Record<string, (args: Record<string, unknown>) => unknown>): Handler {
  return (cmd, args) => {
    const answer = table[cmd];
    if (answer) return answer(args);
    if (cmd === "append_app_log") return null;
    throw `command ${cmd} not found`;
  };
}

export function installHost(handle: Handler = () => null): HostDouble {
  const callbacks = new Map<number, (payload: unknown) => void>();
  let nextCallback = 1;
  const double: HostDouble = {
    calls: [],
    commands: () => double.calls.filter((c) => c.cmd !== "append_app_log"),
    entries: () => double.calls.filter((c) => c.cmd === "append_app_log").map((c) => c.args.entry as AppLogEntry),
    events: () => double.entries().map((e) => e.event),
    handle,
    run: (callbackId, payload) => callbacks.get(callbackId)?.(payload),
    emitEvent: (event, payload = null) => {
      for (const call of double.calls) {
        if (call.cmd !== "plugin:event|listen" || call.args.event !== event) continue;
        double.run(call.args.handler as number, { event, id: 0, payload });
      }
    },
  };
  window.__TORNVALE_INTERNALS__ = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      // Arguments cross the bridge as JSON, so record them the way the host sees them.
      double.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
      return double.handle(cmd, args);
    }),
    transformCallback: (callback: (payload: unknown) => void) => {
      callbacks.set(nextCallback, callback);
      return nextCallback++;
    },
    unregisterCallback: (id: number) => void callbacks.delete(id),
    metadata: { windowLabel: "main" },
  };
  return double;
}

export function removeHost(): void {
  delete window.__TORNVALE_INTERNALS__;
}

/** Lets every pending promise step run. */
export async function settle(rounds = 20): Promise<void> {
  for (let i = 0; i < rounds; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
