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
}

export function installHost(handle: Handler = () => null): HostDouble {
  const double: HostDouble = {
    calls: [],
    commands: () => double.calls.filter((c) => c.cmd !== "append_app_log"),
    entries: () => double.calls.filter((c) => c.cmd === "append_app_log").map((c) => c.args.entry as AppLogEntry),
    events: () => double.entries().map((e) => e.event),
    handle,
  };
  window.__TORNVALE_INTERNALS__ = {
    invoke: vi.fn(async (cmd: string, args: Record<string, unknown>) => {
      // Arguments cross the bridge as JSON, so record them the way the host sees them.
      double.calls.push({ cmd, args: JSON.parse(JSON.stringify(args)) as Record<string, unknown> });
      return double.handle(cmd, args);
    }),
    transformCallback: () => 0,
    unregisterCallback: () => {},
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
