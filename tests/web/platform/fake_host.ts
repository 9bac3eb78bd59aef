// A stand-in for the window host's page object: records calls, answers them
// from a table of handlers, and runs registered callbacks on demand.
import type { HostInternals } from "../../../web/src/platform/bridge";

export type Answer = (args: Record<string, unknown>) => unknown;

export interface FakeHost extends HostInternals {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  answers: Map<string, Answer>;
  callbacks: Map<number, (payload: unknown) => void>;
  run(id: number, payload: unknown): void;
}

export function installFakeHost(label = "main"): FakeHost {
  let next = 1;
  const host: FakeHost = {
    calls: [],
    answers: new Map(),
    callbacks: new Map(),
    async invoke(cmd, args) {
      host.calls.push({ cmd, args });
      const answer = host.answers.get(cmd);
      return answer ? answer(args) : null;
    },
    transformCallback(callback) {
      const id = next++;
      host.callbacks.set(id, callback);
      return id;
    },
    unregisterCallback(id) {
      host.callbacks.delete(id);
    },
    run(id, payload) {
      host.callbacks.get(id)?.(payload);
    },
    metadata: { windowLabel: label },
  };
  window.__TORNVALE_INTERNALS__ = host;
  return host;
}

export function removeFakeHost(): void {
  delete window.__TORNVALE_INTERNALS__;
}
