// The life of a session as the stores see it. Each opening (sign-in, unlock,
// restore) and each end (lock, logout, a second factor given up) begins a new
// epoch; work that began in an earlier epoch drops what it brings back, so a
// lock or a logout cannot be undone by an answer that was already on its way.
// Stores that hold session data register here to be emptied when a session
// ends, which keeps the auth store from importing them.

export type SessionEndReason = "lock" | "logout" | "cancel";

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

/**
 * Lock, logout or a given-up second factor: begins a new epoch and lets every
 * registered store empty itself. A lock or logout calls it as it begins, so that
 * no flow still running can write after the user's decision, and again when it
 * has finished, so that nothing begun while it ran survives it either.
 */
export function endSession(reason: SessionEndReason): void {
  epoch += 1;
  for (const listener of [...endListeners]) listener(reason);
}

/** Runs `listener` at every lock and logout; returns the way to stop. */
export function onSessionEnd(listener: (reason: SessionEndReason) => void): () => void {
  endListeners.add(listener);
  return () => endListeners.delete(listener);
}

/**
 * One flow that may open a session (sign-in, second factor, unlock, restore).
 * It belongs to the epoch it started in; opening the session moves it into the
 * new one, and any other opening or end leaves it behind for good.
 */
export class SessionFlow {
  #epoch = epoch;

  get current(): boolean {
    return this.#epoch === epoch;
  }

  /** Opens the session for this flow, which stays current in the new epoch. */
  open(): void {
    openSession();
    this.#epoch = epoch;
  }
}
