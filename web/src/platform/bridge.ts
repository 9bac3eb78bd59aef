// The one place in the front end that talks to the window host. The host injects
// an internal object before the page's own scripts run; outside the desktop shell
// (an ordinary browser, the test runner) it is absent.

export interface HostInternals {
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  transformCallback(callback: (payload: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
  readonly metadata: { readonly windowLabel: string };
}

declare global {
  interface Window {
    __TORNVALE_INTERNALS__?: HostInternals;
  }
}

function internals(): HostInternals | undefined {
  return typeof window === "undefined" ? undefined : window.__TORNVALE_INTERNALS__;
}

/** True inside the desktop application's window. */
export function isDesktopRuntime(): boolean {
  return internals() !== undefined;
}

/**
 * Calls a native command (a bare name) or a plug-in command ("plugin:NAME|COMMAND").
 * Rejects with the host's error value, which is a plain text for native commands.
 */
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const host = internals();
  if (!host) return Promise.reject(new Error(`Desktop runtime is not available: ${cmd}`));
  return host.invoke(cmd, args) as Promise<T>;
}

/** Registers a callback that the host can run with a payload; returns its id. */
export function transformCallback<T>(callback: (payload: T) => void, once = false): number {
  const host = internals();
  if (!host) throw new Error("Desktop runtime is not available");
  return host.transformCallback(callback as (payload: unknown) => void, once);
}

export function unregisterCallback(id: number): void {
  internals()?.unregisterCallback(id);
}

/**
 * A stream of messages from one plug-in command (download progress and the like).
 * Pass it as an argument; the host sends each message to `onmessage` in order.
 */
export class Channel<T> {
  readonly id: number;
  onmessage: (message: T) => void = () => {};

  constructor() {
    this.id = transformCallback<T>((message) => this.onmessage(message));
  }

  toJSON(): string {
    return `__CHANNEL__:${this.id}`;
  }
}

/** The label of the window this page is shown in ("main"). */
export function currentWindowLabel(): string {
  const host = internals();
  if (!host) throw new Error("Desktop runtime is not available");
  return host.metadata.windowLabel;
}
