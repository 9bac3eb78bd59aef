// The one rule of every writer of session data: it takes the signal of the session
// it writes for (an AbortSignal that the session's lock or logout ends) and calls
// `refuseIfEnded` right before it writes, with nothing awaited in between. Once the
// session has ended the write does not happen and the writer rejects with
// `SessionEndedError`, so work still on its way when the user locked or left
// writes nothing.

export const SESSION_ENDED = "SESSION_ENDED";

/** Work for a session that a lock, a logout or a given-up second factor has ended. */
export class SessionEndedError extends Error {
  readonly type = SESSION_ENDED;

  /**
   * What the end refused: a write ("state", "storage", "session_bundle", ...), a
   * "request" or its "answer"; for an answer, its status (null when none came).
   */
  constructor(
    readonly refused: string,
    readonly status: number | null = null,
  ) {
    super("The session ended before this work finished");
    this.name = "SessionEndedError";
  }
}

export function isSessionEnded(error: unknown): error is SessionEndedError {
  return error instanceof Error && (error as { type?: unknown }).type === SESSION_ENDED;
}

/** Throws when the session of `signal` has ended; no signal: the write belongs to no session and always goes. */
export function refuseIfEnded(signal: AbortSignal | undefined, refused: string): void {
  if (signal?.aborted) throw new SessionEndedError(refused);
}
