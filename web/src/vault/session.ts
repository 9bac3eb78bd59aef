// The life of a session. A sign-in lasts from the sign-in (or the restore at
// start-up) to its logout and owns the tokens; a session is one stretch of it,
// from the flow that starts it (sign-in, unlock, restore) to the lock or logout
// that ends it. Each is an AbortController: its signal goes with every flow, every
// request and every writer of that session's data, and a writer checks it right
// before it writes (platform/sessionSignal.ts). Whatever was still on its way when
// the user locked or left therefore writes nothing and sends nothing.
//
// A session ends as its lock or logout begins, and no flow starts a new one until
// that lock or logout has removed what the session left (`beginSession` waits).
// Stores that hold session data register here to be emptied when a session ends,
// which keeps the auth store from importing them.

export type SessionEndReason = "lock" | "logout" | "cancel";

type EndReason = SessionEndReason | "superseded";

/** A sign-in: ended by a logout or a given-up second factor, never by a lock. */
export class SignIn {
  readonly #controller = new AbortController();
  /** Guards the tokens, which a lock keeps (and a refresh across a lock may renew). */
  readonly signal: AbortSignal = this.#controller.signal;
  #baseURL: string | null = null;

  /**
   * The server this sign-in signed in to. Its tokens are that server's: every
   * request of it goes there, also the renewal and the sign-out that finish it
   * after it has ended here, when the page may already talk to another server.
   */
  get baseURL(): string | null {
    return this.#baseURL;
  }

  /** Set by the first flow of the sign-in that names its server; a sign-in never moves. */
  useServer(baseURL: string): void {
    this.#baseURL ??= baseURL;
  }

  end(reason: EndReason): void {
    this.#controller.abort(reason);
  }
}

export class Session {
  readonly #controller = new AbortController();
  readonly signal: AbortSignal = this.#controller.signal;

  constructor(readonly signIn: SignIn) {
    if (signIn.signal.aborted) this.end("superseded");
    else signIn.signal.addEventListener("abort", () => this.end(signIn.signal.reason as EndReason), { once: true });
  }

  get ended(): boolean {
    return this.signal.aborted;
  }

  get baseURL(): string | null {
    return this.signIn.baseURL;
  }

  end(reason: EndReason): void {
    this.#controller.abort(reason);
  }
}

let signIn: SignIn | null = null;
let current: Session | null = null;
const ending = new Set<Promise<void>>();
const endListeners = new Set<(reason: SessionEndReason) => void>();

// Work begun while no session is live (signed out, locked) belongs to none and writes nothing.
const NO_SESSION = new Session(new SignIn());
NO_SESSION.end("superseded");

/** The live session, or an ended one when there is none. */
export function currentSession(): Session {
  return current ?? NO_SESSION;
}

/** The sign-in that lasts (also while locked), or null when signed out. */
export function currentSignIn(): SignIn | null {
  return signIn;
}

/** Whether a lock or logout is still removing what its session left. */
export function sessionEnding(): boolean {
  return ending.size > 0;
}

/**
 * The session of a flow that starts now, once every lock or logout under way has
 * finished: a sign-in or restore starts a new sign-in, an unlock a new session of
 * the current one. Whatever session was still live ends.
 */
export async function beginSession(kind: "sign_in" | "unlock"): Promise<Session> {
  while (ending.size > 0) await Promise.allSettled([...ending]);
  if (kind === "sign_in" || signIn === null) {
    signIn?.end("superseded");
    signIn = new SignIn();
  }
  current?.end("superseded");
  current = new Session(signIn);
  return current;
}

/**
 * A lock (the sign-in stays), a logout or a given-up second factor (the sign-in
 * ends too): ends them now, lets every registered store empty itself, then runs
 * `work`, which removes what the session left. Flows that start meanwhile wait
 * until it has finished.
 */
export function endSession(reason: SessionEndReason, work: () => Promise<void> = async () => {}): Promise<void> {
  current?.end(reason);
  current = null;
  if (reason !== "lock") {
    signIn?.end(reason);
    signIn = null;
  }
  for (const listener of [...endListeners]) listener(reason);
  const done = work();
  ending.add(done);
  const forget = () => void ending.delete(done);
  done.then(forget, forget);
  return done;
}

/** Runs `listener` at every lock and logout; returns the way to stop. */
export function onSessionEnd(listener: (reason: SessionEndReason) => void): () => void {
  endListeners.add(listener);
  return () => endListeners.delete(listener);
}
