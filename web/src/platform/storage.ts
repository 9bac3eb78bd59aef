// Every key the front end keeps in the web view's local storage, declared once,
// with whether it outlives a logout. A logout removes every key that is not
// preserved here, including keys this table does not know.

import { refuseIfEnded } from "./sessionSignal";

export interface StorageKey {
  readonly name: string;
  /** Kept by a logout: the last sign-in's address and the user's own settings. */
  readonly preserved: boolean;
}

export const STORAGE_KEYS = {
  email: { name: "email", preserved: true },
  server: { name: "server", preserved: true },
  user: { name: "user", preserved: false },
  organizations: { name: "organizations", preserved: false },
  autoUpdate: { name: "tornvale_auto_update", preserved: true },
  biometricUnlock: { name: "tornvale_biometric_unlock_enabled", preserved: true },
  locale: { name: "tornvale_desktop_locale", preserved: true },
  sessionSettings: { name: "tornvale_session_settings", preserved: true },
  theme: { name: "tornvale_theme", preserved: true },
  // Written by a lock or logout that the secret store refused (endedSession.ts);
  // it must outlive the logout's clean-up to reach the next start.
  endedSession: { name: "tornvale_ended_session", preserved: true },
} as const satisfies Record<string, StorageKey>;

/** One key per e-mail address ("tornvale_kdf_config:" + the trimmed lower-case address); not preserved. */
export const KDF_CONFIG_KEY_PREFIX = "tornvale_kdf_config:";

export const PRESERVED_STORAGE_KEYS: readonly string[] = Object.values(STORAGE_KEYS)
  .filter((key: StorageKey) => key.preserved)
  .map((key) => key.name)
  .sort();

// Storage can refuse (disabled, full, a sandboxed page): reads then find
// nothing and writes are lost, which every caller can live with.

export function readStorage(name: string): string | null {
  try {
    return window.localStorage.getItem(name);
  } catch {
    return null;
  }
}

/** With a signal: a value of that session, not written once it has ended. */
export function writeStorage(name: string, value: string, signal?: AbortSignal): void {
  refuseIfEnded(signal, "storage");
  try {
    window.localStorage.setItem(name, value);
  } catch {
    // refused: the value lives only as long as the page's own state
  }
}

export function removeStorage(name: string): void {
  try {
    window.localStorage.removeItem(name);
  } catch {
    // refused: nothing could have been written there either
  }
}

/** Removes every key that a logout does not keep. */
export function removeUnpreservedStorage(): void {
  try {
    const storage = window.localStorage;
    const doomed: string[] = [];
    for (let i = 0; i < storage.length; i++) {
      const key = storage.key(i);
      if (key !== null && !PRESERVED_STORAGE_KEYS.includes(key)) doomed.push(key);
    }
    for (const key of doomed) storage.removeItem(key);
  } catch {
    // refused: nothing of this session could have been kept there either
  }
}
