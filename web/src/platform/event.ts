// Events between the page and the window host ("plugin:event|…").
import { invoke, transformCallback, unregisterCallback } from "./bridge";

export interface HostEvent<T> {
  /** The event's name. */
  event: string;
  /** The listener's id, as `listen` registered it. */
  id: number;
  payload: T;
}

export type EventCallback<T> = (event: HostEvent<T>) => void;
export type UnlistenFn = () => Promise<void>;

export interface ListenOptions {
  /** Only events for this window label; every target when absent. */
  target?: string;
}

/** Listens for an event until the returned function is called. */
export async function listen<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  const callbackId = transformCallback<HostEvent<T>>(handler);
  let eventId: number;
  try {
    eventId = await invoke<number>("plugin:event|listen", { event, target: options.target ?? null, handler: callbackId });
  } catch (error) {
    unregisterCallback(callbackId);
    throw error;
  }
  let done = false;
  return async () => {
    if (done) return;
    done = true;
    unregisterCallback(callbackId);
    await invoke("plugin:event|unlisten", { event, eventId });
  };
}

/** Listens for the next occurrence of an event only. */
export async function once<T>(event: string, handler: EventCallback<T>, options: ListenOptions = {}): Promise<UnlistenFn> {
  let unlisten: UnlistenFn | undefined;
  let fired = false;
  unlisten = await listen<T>(
    event,
    (e) => {
      if (fired) return;
      fired = true;
      void unlisten?.();
      handler(e);
    },
    options,
  );
  return unlisten;
}

/** Sends an event to every listener. */
export function emit(event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit", { event, payload: payload ?? null });
}

/** Sends an event to the listeners of one window. */
export function emitTo(target: string, event: string, payload?: unknown): Promise<void> {
  return invoke("plugin:event|emit_to", { target, event, payload: payload ?? null });
}
