// How and after how long the vault closes itself. Stored as JSON in local storage
// and checked field by field when read, so a bad stored value falls back to its
// default instead of breaking the timeout watcher.

import { STORAGE_KEYS } from "./storage";

export type VaultTimeoutMinutes = 1 | 5 | 15 | 30 | 60 | 240 | 480;
export type VaultTimeout = VaultTimeoutMinutes | "on_close" | "never";
export type VaultTimeoutAction = "lock" | "logout";

export interface SessionSettings {
  vaultTimeout: VaultTimeout;
  vaultTimeoutAction: VaultTimeoutAction;
}

export const SESSION_SETTINGS_STORAGE_KEY = STORAGE_KEYS.sessionSettings.name;

export const DEFAULT_SESSION_SETTINGS: Readonly<SessionSettings> = Object.freeze({
  vaultTimeout: "never",
  vaultTimeoutAction: "lock",
});

export interface VaultTimeoutOption {
  value: VaultTimeout;
  /** Translation key of the option's label. */
  labelKey: string;
}

export const VAULT_TIMEOUT_OPTIONS: ReadonlyArray<Readonly<VaultTimeoutOption>> = Object.freeze([
  { value: 1, labelKey: "Timeout1Min" },
  { value: 5, labelKey: "Timeout5Min" },
  { value: 15, labelKey: "Timeout15Min" },
  { value: 30, labelKey: "Timeout30Min" },
  { value: 60, labelKey: "Timeout1Hour" },
  { value: 240, labelKey: "Timeout4Hours" },
  { value: 480, labelKey: "Timeout8Hours" },
  { value: "on_close", labelKey: "TimeoutOnClose" },
  { value: "never", labelKey: "TimeoutNever" },
]);

const ALLOWED_TIMEOUTS: ReadonlyArray<unknown> = VAULT_TIMEOUT_OPTIONS.map((option) => option.value);
const ALLOWED_ACTIONS: ReadonlyArray<unknown> = ["lock", "logout"];

export function readSessionSettings(): SessionSettings {
  let stored: unknown;
  try {
    const text = window.localStorage.getItem(SESSION_SETTINGS_STORAGE_KEY);
    if (text === null) return { ...DEFAULT_SESSION_SETTINGS };
    stored = JSON.parse(text);
  } catch {
    return { ...DEFAULT_SESSION_SETTINGS };
  }
  const record = typeof stored === "object" && stored !== null ? (stored as Record<string, unknown>) : {};
  // Strict comparison: the digits stored as text ("5") are not a valid timeout.
  return {
    vaultTimeout: ALLOWED_TIMEOUTS.includes(record.vaultTimeout)
      ? (record.vaultTimeout as VaultTimeout)
      : DEFAULT_SESSION_SETTINGS.vaultTimeout,
    vaultTimeoutAction: ALLOWED_ACTIONS.includes(record.vaultTimeoutAction)
      ? (record.vaultTimeoutAction as VaultTimeoutAction)
      : DEFAULT_SESSION_SETTINGS.vaultTimeoutAction,
  };
}

/** Puts the given fields over the current settings; the values are checked when read. */
export function saveSessionSettings(fields: Partial<SessionSettings>): void {
  const given = Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined));
  window.localStorage.setItem(SESSION_SETTINGS_STORAGE_KEY, JSON.stringify({ ...readSessionSettings(), ...given }));
}

/** Milliseconds of idle time before the vault closes; null when it never times out by idling. */
export function vaultTimeoutMs(timeout: VaultTimeout): number | null {
  if (timeout === "never" || timeout === "on_close") return null;
  return timeout * 60_000;
}
