// What a lock or logout could not remove from the secret store. A store whose
// collection is locked or read-only refuses writes; the session still ends on
// screen, and this record, in local storage (which a start reads before the
// store), says what the store kept that it should not: the session bundle of a
// session that was locked (it still holds the user key) or signed out (it should
// not exist), and user-key entries that should be gone. A start that finds it
// takes the bundle as that end left it and tries the removals again.

import { readStorage, removeStorage, STORAGE_KEYS, writeStorage } from "./storage";

export type SessionEnd = "locked" | "signed_out";

export interface EndedSession {
  bundle?: SessionEnd;
  /** Accounts (normalised e-mail addresses) whose user-key entry should be gone. */
  userKeyEntries: string[];
}

const RECORD = STORAGE_KEYS.endedSession.name;

function parse(text: string): EndedSession {
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null) throw new Error("not an object");
  const { bundle, user_key_entries: entries } = parsed as { bundle?: unknown; user_key_entries?: unknown };
  if (bundle !== undefined && bundle !== "locked" && bundle !== "signed_out") throw new Error("unknown end");
  if (entries !== undefined && !(Array.isArray(entries) && entries.every((entry) => typeof entry === "string"))) throw new Error("bad entries");
  return { ...(bundle ? { bundle } : {}), userKeyEntries: entries ?? [] };
}

/**
 * The record, or none. One that cannot be read still tells of an end the store
 * refused: its bundle counts as signed out (the session is lost, never opened).
 */
export function readEndedSession(): EndedSession {
  const text = readStorage(RECORD);
  if (text === null) return { userKeyEntries: [] };
  try {
    return parse(text);
  } catch {
    return { bundle: "signed_out", userKeyEntries: [] };
  }
}

function write(record: EndedSession): void {
  if (!record.bundle && record.userKeyEntries.length === 0) {
    removeStorage(RECORD);
    return;
  }
  writeStorage(RECORD, JSON.stringify({ ...(record.bundle ? { bundle: record.bundle } : {}), user_key_entries: record.userKeyEntries }));
}

/** The store kept the bundle that a lock or logout changed; a sign-out outweighs a lock. */
export function noteBundleKept(end: SessionEnd): void {
  const record = readEndedSession();
  write({ ...record, bundle: record.bundle === "signed_out" ? "signed_out" : end });
}

/** The store now holds the bundle as memory has it (written or removed): nothing older is left. */
export function noteBundleMirrored(): void {
  const record = readEndedSession();
  if (record.bundle) write({ userKeyEntries: record.userKeyEntries });
}

/** The store kept a user-key entry that a lock or logout removed. */
export function noteUserKeyEntryKept(account: string): void {
  const record = readEndedSession();
  if (!record.userKeyEntries.includes(account)) write({ ...record, userKeyEntries: [...record.userKeyEntries, account] });
}

/** The entry was removed, or written again for an unlocked session: it is as it should be. */
export function noteUserKeyEntrySettled(account: string): void {
  const record = readEndedSession();
  if (record.userKeyEntries.includes(account)) write({ ...record, userKeyEntries: record.userKeyEntries.filter((entry) => entry !== account) });
}
