// The signed-in session's secrets. Memory is the source of truth while the page
// lives; the OS secret store holds a mirror (one JSON bundle) so that a restarted
// application can restore the session, and the user key under the e-mail address
// for the browser extension's native host. A failing or missing secret store only
// costs the session at the next start, so nothing here rejects for it; the lock's
// and logout's removals answer whether the store took them, and what it refused is
// recorded for the next start (endedSession.ts), which tries again. The writers
// take the signal of the session they write for and write nothing once it has
// ended (they reject with SessionEndedError); the removals take none.

import { invoke } from "./bridge";
import {
  noteBundleKept,
  noteBundleMirrored,
  noteUserKeyEntryKept,
  noteUserKeyEntrySettled,
  readEndedSession,
  type EndedSession,
  type SessionEnd,
} from "./endedSession";
import { appLogger, errorText } from "./logger";
import { refuseIfEnded } from "./sessionSignal";

export const SESSION_BUNDLE_ACCOUNT = "session_bundle_v1";

/** The persisted names, in the bundle's order. */
export const SESSION_SECRET_NAMES = ["access_token", "refresh_token", "user_key", "protected_user_key"] as const;
export type SessionSecretName = (typeof SESSION_SECRET_NAMES)[number];

export type SessionBundle = Partial<Record<SessionSecretName, string>>;

const EMAIL_PATTERN = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;

const memory = new Map<string, string>();
let hydrationStarted = false;
let availability: Promise<boolean> | undefined;

function durationSince(started: number): number {
  return Math.round(performance.now() - started);
}

function bundleFlags(bundle: SessionBundle): Record<string, boolean> {
  return {
    has_access_token: Boolean(bundle.access_token),
    has_refresh_token: Boolean(bundle.refresh_token),
    has_user_key: Boolean(bundle.user_key),
    has_protected_user_key: Boolean(bundle.protected_user_key),
  };
}

function bundleFromMemory(): SessionBundle {
  const bundle: SessionBundle = {};
  for (const name of SESSION_SECRET_NAMES) {
    const value = memory.get(name);
    if (value) bundle[name] = value;
  }
  return bundle;
}

function bundleFromJson(text: string): SessionBundle {
  const parsed: unknown = JSON.parse(text);
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) {
    throw new Error("Session bundle is not a JSON object");
  }
  const bundle: SessionBundle = {};
  for (const name of SESSION_SECRET_NAMES) {
    const value = (parsed as Record<string, unknown>)[name];
    if (typeof value === "string" && value !== "") bundle[name] = value;
  }
  return bundle;
}

/** Asks the native side once per page life; an error counts as unavailable. */
export function isKeystoreAvailable(): Promise<boolean> {
  availability ??= (async () => {
    let available = false;
    try {
      available = (await invoke<boolean>("is_keystore_available")) === true;
    } catch {
      available = false;
    }
    void appLogger.info("secure_storage.availability_checked", "Secure storage availability checked", { available });
    return available;
  })();
  return availability;
}

/** Writes `bundle` into the store, or removes the entry when it is empty. */
async function storeBundle(bundle: SessionBundle): Promise<"stored" | "removed"> {
  if (Object.keys(bundle).length === 0) {
    await invoke<null>("remove_secret", { account: SESSION_BUNDLE_ACCOUNT });
    noteBundleMirrored();
    return "removed";
  }
  await invoke<null>("store_secret", { account: SESSION_BUNDLE_ACCOUNT, secret: JSON.stringify(bundle) });
  noteBundleMirrored();
  return "stored";
}

/**
 * Changes memory and mirrors it into the store, once the store's availability is
 * known: the check of `signal`, the change and the store's command follow each
 * other with nothing awaited in between. False when the store refused; for the
 * change of a lock (`end`), that refusal is recorded for the next start.
 */
async function writeBundle(change: () => void, signal: AbortSignal | undefined, end?: SessionEnd): Promise<boolean> {
  const started = performance.now();
  const available = await isKeystoreAvailable();
  refuseIfEnded(signal, "session_bundle");
  change();
  if (!available) {
    void appLogger.warn("secure_storage.persist_skipped", "Secure storage is unavailable");
    return true;
  }
  const bundle = bundleFromMemory();
  try {
    if ((await storeBundle(bundle)) === "removed") {
      void appLogger.info("secure_storage.persist_cleared", "Persisted session bundle removed", {
        duration_ms: durationSince(started),
      });
    } else {
      void appLogger.info("secure_storage.persist_success", "Session bundle persisted", {
        ...bundleFlags(bundle),
        duration_ms: durationSince(started),
      });
    }
    return true;
  } catch (error) {
    if (end) noteBundleKept(end);
    void appLogger.warn("secure_storage.persist_failed", "Session bundle persistence failed", {
      error: errorMessage(error),
      duration_ms: durationSince(started),
    });
    return false;
  }
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : errorText(error);
}

/** The in-memory value; never reads the secret store. */
export function getSessionSecret(name: SessionSecretName | (string & {})): string | null {
  return memory.get(name) ?? null;
}

export async function setSessionSecret(name: SessionSecretName | (string & {}), value: string, signal?: AbortSignal): Promise<void> {
  await writeBundle(() => memory.set(name, value), signal);
}

/** Sets every non-empty value (empty ones are left as they are), then persists once. */
export async function setSessionSecrets(
  values: Partial<Record<SessionSecretName | (string & {}), string>>,
  signal?: AbortSignal,
): Promise<void> {
  await writeBundle(() => {
    for (const [name, value] of Object.entries(values)) {
      if (value) memory.set(name, value);
    }
  }, signal);
}

/** With a signal: the deletion of that session's value, refused once it has ended. */
export async function deleteSessionSecret(name: SessionSecretName | (string & {}), signal?: AbortSignal): Promise<void> {
  await writeBundle(() => memory.delete(name), signal);
}

/**
 * The lock's part: forgets the user key and writes the bundle without it. False
 * when the store refused, which is recorded: the next start takes the bundle as locked.
 */
export function lockSessionSecrets(): Promise<boolean> {
  return writeBundle(() => memory.delete("user_key"), undefined, "locked");
}

/**
 * Reads the bundle into memory once per page life: from then on memory is the
 * truth, also after a logout, since a store that refused the latest writes holds
 * an older session's tokens. With a signal, a bundle read for a session that
 * ended meanwhile is not taken: the logout that ended it may have removed it since.
 */
export async function hydrateSessionSecrets(signal?: AbortSignal): Promise<void> {
  if (hydrationStarted) return;
  const started = performance.now();
  void appLogger.info("secure_storage.hydrate_start", "Secure storage hydration started");
  hydrationStarted = true;

  if (!(await isKeystoreAvailable())) {
    void appLogger.warn("secure_storage.hydrate_skipped", "Secure storage hydration skipped", {
      reason: "unavailable",
      duration_ms: durationSince(started),
    });
    return;
  }
  const ended = readEndedSession();
  let bundle: SessionBundle;
  try {
    const text = await invoke<string | null>("get_secret", { account: SESSION_BUNDLE_ACCOUNT });
    if (!text) {
      void appLogger.info("secure_storage.hydrate_empty", "No persisted session bundle found", {
        duration_ms: durationSince(started),
      });
      // Whatever a refused removal left of the bundle is gone by now.
      if (ended.bundle) noteBundleMirrored();
      await finishEndedSession({ userKeyEntries: ended.userKeyEntries }, {});
      return;
    }
    bundle = bundleFromJson(text);
  } catch (error) {
    void appLogger.warn("secure_storage.hydrate_failed", "Secure storage hydration failed", {
      error: errorMessage(error),
      duration_ms: durationSince(started),
    });
    await finishEndedSession({ userKeyEntries: ended.userKeyEntries }, {});
    return;
  }
  bundle = takenFrom(bundle, ended);
  await finishEndedSession(ended, bundle);
  refuseIfEnded(signal, "session_bundle");
  memory.clear();
  for (const [name, value] of Object.entries(bundle)) memory.set(name, value);
  void appLogger.info("secure_storage.hydrate_success", "Secure storage hydration completed", {
    ...bundleFlags(bundle),
    duration_ms: durationSince(started),
  });
}

/** What of a stored bundle a start takes when a lock or logout the store refused left it behind. */
function takenFrom(bundle: SessionBundle, ended: EndedSession): SessionBundle {
  if (ended.bundle === "signed_out") return {};
  if (ended.bundle === "locked") {
    const { user_key: _dropped, ...locked } = bundle;
    return locked;
  }
  return bundle;
}

/**
 * Tries again what a refused lock or logout could not remove: the bundle becomes
 * what the start took of it, and the user-key entries go. What the store still
 * refuses stays recorded for the start after.
 */
async function finishEndedSession(ended: EndedSession, taken: SessionBundle): Promise<void> {
  if (!ended.bundle && ended.userKeyEntries.length === 0) return;
  void appLogger.info("secure_storage.ended_session_found", "A lock or logout the secure storage refused is finished now", {
    session_end: ended.bundle ?? null,
    user_key_entries: ended.userKeyEntries.length,
  });
  const failures: string[] = [];
  if (ended.bundle) {
    try {
      await storeBundle(taken);
    } catch (error) {
      failures.push(errorMessage(error));
    }
  }
  for (const account of ended.userKeyEntries) {
    try {
      await invoke<null>("remove_secret", { account });
      noteUserKeyEntrySettled(account);
    } catch (error) {
      failures.push(errorMessage(error));
    }
  }
  if (failures.length === 0) {
    void appLogger.info("secure_storage.ended_session_cleared", "What the refused lock or logout left was removed");
  } else {
    void appLogger.warn("secure_storage.ended_session_clear_failed", "Secure storage still refuses to remove what a lock or logout left", {
      error: failures[0],
    });
  }
}

/** Hydrates first (at most once), then answers from memory. */
export async function loadSessionSecret(name: SessionSecretName | (string & {}), signal?: AbortSignal): Promise<string | null> {
  await hydrateSessionSecrets(signal);
  return getSessionSecret(name);
}

/**
 * Forgets every secret and removes the persisted bundle (logout). False when the
 * store refused, which is recorded: the next start takes the bundle as signed out.
 */
export async function clearSessionSecrets(): Promise<boolean> {
  memory.clear();
  if (!(await isKeystoreAvailable())) {
    void appLogger.warn("secure_storage.clear_skipped", "Secure storage clear skipped", { reason: "unavailable" });
    return true;
  }
  try {
    await invoke<null>("remove_secret", { account: SESSION_BUNDLE_ACCOUNT });
    noteBundleMirrored();
    void appLogger.info("secure_storage.clear_success", "All session secrets cleared");
    return true;
  } catch (error) {
    noteBundleKept("signed_out");
    void appLogger.warn("secure_storage.clear_failed", "Failed to clear session secrets", {
      error: errorMessage(error),
    });
    return false;
  }
}

/** The account of the user-key entry, or null when the address is not usable. */
function userKeyAccount(email: string): string | null {
  const account = email.trim().toLowerCase();
  return EMAIL_PATTERN.test(account) ? account : null;
}

/** Files the user key under the e-mail address, where the native messaging host finds it. */
export async function setNativeMessagingUserKey(email: string, userKeyB64: string, signal?: AbortSignal): Promise<void> {
  const account = userKeyAccount(email);
  if (account === null || !userKeyB64) return;
  const email_present = email !== "";
  if (!(await isKeystoreAvailable())) {
    void appLogger.warn("native_messaging.user_key_set_skipped", "Native messaging user key write skipped", {
      reason: "secure_storage_unavailable",
      email_present,
    });
    return;
  }
  refuseIfEnded(signal, "user_key_entry");
  try {
    await invoke<null>("store_secret", { account, secret: userKeyB64 });
    noteUserKeyEntrySettled(account);
    void appLogger.info("native_messaging.user_key_set", "Native messaging user key stored", { email_present });
  } catch (error) {
    void appLogger.warn("native_messaging.user_key_set_failed", "Native messaging user key store failed", {
      email_present,
      error: errorMessage(error),
    });
  }
}

/** False when the store refused; the entry is then recorded, and the next start removes it. */
export async function removeNativeMessagingUserKey(email: string): Promise<boolean> {
  const account = userKeyAccount(email);
  if (account === null) return true;
  const email_present = email !== "";
  if (!(await isKeystoreAvailable())) {
    void appLogger.warn("native_messaging.user_key_remove_skipped", "Native messaging user key remove skipped", {
      reason: "secure_storage_unavailable",
      email_present,
    });
    return true;
  }
  try {
    await invoke<null>("remove_secret", { account });
    noteUserKeyEntrySettled(account);
    void appLogger.info("native_messaging.user_key_removed", "Native messaging user key removed", { email_present });
    return true;
  } catch (error) {
    noteUserKeyEntryKept(account);
    void appLogger.warn("native_messaging.user_key_remove_failed", "Native messaging user key remove failed", {
      email_present,
      error: errorMessage(error),
    });
    return false;
  }
}

export const SessionSecretStore = {
  isKeystoreAvailable,
  getSessionSecret,
  setSessionSecret,
  setSessionSecrets,
  deleteSessionSecret,
  lockSessionSecrets,
  loadSessionSecret,
  hydrateSessionSecrets,
  clearSessionSecrets,
  setNativeMessagingUserKey,
  removeNativeMessagingUserKey,
} as const;
