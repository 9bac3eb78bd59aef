// The life of a session as the stores see it. Each opening (sign-in, unlock,
// restore) and each end (lock, logout) begins a new epoch; work that began in an
// earlier epoch drops what it brings back, so a lock cannot be undone by an
// answer that was already on its way. Stores that hold session data register
// here to be emptied when a session ends, which keeps the auth store from
// importing them.

export type SessionEndReason = "lock" | "logout";

let epoch = 0;
const endListeners = new Set<(reason: SessionEndReason) => void>();

/** The current epoch; compare it later with `isCurrentSession`. */
export function sessionEpoch(): number {
  return epoch;
}

export function isCurrentSession(started: number): boolean {
  return started === epoch;
}

/** A session opens: results of work begun before are no longer wanted. */
export function openSession(): void {
  epoch += 1;
}

/** Lock or logout: begins a new epoch and lets every registered store empty itself. */
export function endSession(reason: SessionEndReason): void {
  epoch += 1;
  for (const listener of [...endListeners]) listener(reason);
}

/** Runs `listener` at every lock and logout; returns the way to stop. */
export function onSessionEnd(listener: (reason: SessionEndReason) => void): () => void {
  endListeners.add(listener);
  return () => endListeners.delete(listener);
}
