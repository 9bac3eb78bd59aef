// Bridge to the biometric-unlock commands and the feature's on/off flag. The
// native side of this platform has no biometric unlock, so the bridge reports it
// unavailable and a store always fails; the flag is set only after a store worked.

import { invoke } from "./bridge";
import { refuseIfEnded } from "./sessionSignal";
import { STORAGE_KEYS } from "./storage";

export const BIOMETRIC_UNLOCK_FLAG_KEY = STORAGE_KEYS.biometricUnlock.name;

/** Trimmed and lower-cased with full Unicode rules; no pattern check. */
export function normalizeEmail(email: string): string {
  return email.trim().toLowerCase();
}

function readFlag(): string | null {
  try {
    return window.localStorage.getItem(BIOMETRIC_UNLOCK_FLAG_KEY);
  } catch {
    return null;
  }
}

export async function isBiometricUnlockAvailable(): Promise<boolean> {
  try {
    return (await invoke<boolean>("is_biometric_unlock_available")) === true;
  } catch {
    return false;
  }
}

export function isBiometricUnlockEnabled(): boolean {
  return readFlag() === "true";
}

/**
 * Rejects with the native error text when the key cannot be stored; the flag then
 * stays off. Stores nothing for a session that has ended (`signal`).
 */
export async function storeBiometricUnlockKey(email: string, userKeyB64: string, signal?: AbortSignal): Promise<void> {
  const normalized = normalizeEmail(email);
  if (!normalized || !userKeyB64) throw new Error("Biometric unlock requires an unlocked session");
  refuseIfEnded(signal, "biometric_key");
  await invoke<null>("store_biometric_unlock_key", { email: normalized, userKeyB64 });
  window.localStorage.setItem(BIOMETRIC_UNLOCK_FLAG_KEY, "true");
}

/** Never fails: the native removal is best effort and the flag goes either way. */
export async function removeBiometricUnlockKey(email: string): Promise<void> {
  const normalized = normalizeEmail(email);
  if (!normalized) return;
  try {
    await invoke<null>("remove_biometric_unlock_key", { email: normalized });
  } catch {
    // nothing to undo: a key that cannot be removed was never usable here
  }
}

export async function clearBiometricUnlock(email: string): Promise<void> {
  await removeBiometricUnlockKey(email);
  try {
    window.localStorage.removeItem(BIOMETRIC_UNLOCK_FLAG_KEY);
  } catch {
    // storage refused: the flag cannot have been set either
  }
}

/** The stored user key as base64, or null. A failed command rejects to the caller. */
export async function getBiometricUnlockKey(email: string): Promise<string | null> {
  const normalized = normalizeEmail(email);
  if (!normalized) return null;
  return (await invoke<string | null>("get_biometric_unlock_key", { email: normalized })) ?? null;
}

export const BiometricUnlock = {
  normalizeEmail,
  isBiometricUnlockAvailable,
  isBiometricUnlockEnabled,
  storeBiometricUnlockKey,
  clearBiometricUnlock,
  removeBiometricUnlockKey,
  getBiometricUnlockKey,
} as const;
