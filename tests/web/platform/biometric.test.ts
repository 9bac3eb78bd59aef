import { afterEach, describe, expect, it } from "vitest";
import {
  clearBiometricUnlock,
  getBiometricUnlockKey,
  isBiometricUnlockAvailable,
  isBiometricUnlockEnabled,
  normalizeEmail,
  removeBiometricUnlockKey,
  storeBiometricUnlockKey,
} from "../../../web/src/platform/biometric";
import { installHost, removeHost, type Handler } from "../support/host";

const FLAG = "tornvale_biometric_unlock_enabled";

// What the native side of this platform answers (fixed answers of the command table).
const thisPlatform: Handler = (cmd) => {
  if (cmd === "store_biometric_unlock_key") return Promise.reject("Biometric unlock is not supported on this platform");
  if (cmd === "is_biometric_unlock_available") return false;
  return null;
};

afterEach(() => {
  removeHost();
  localStorage.clear();
});

describe("biometric unlock on this platform", () => {
  it("is unavailable, and a store rejects with the native text and leaves the flag off", async () => {
    const host = installHost(thisPlatform);
    expect(await isBiometricUnlockAvailable()).toBe(false);
    await expect(storeBiometricUnlockKey(" Ana@Example.com ", "a2V5")).rejects.toBe(
      "Biometric unlock is not supported on this platform",
    );
    expect(isBiometricUnlockEnabled()).toBe(false);
    expect(localStorage.getItem(FLAG)).toBeNull();
    expect(host.calls[1]).toEqual({ cmd: "store_biometric_unlock_key", args: { email: "ana@example.com", userKeyB64: "a2V5" } });
    await expect(getBiometricUnlockKey("ana@example.com")).resolves.toBeNull();
  });

  it.each([
    ["a failing command", () => Promise.reject("boom")],
    ["no desktop shell", undefined],
  ])("reports unavailable on %s", async (_name, handler) => {
    if (handler) installHost(handler);
    expect(await isBiometricUnlockAvailable()).toBe(false);
  });
});

describe("the biometric flag", () => {
  it("is set only after a store worked", async () => {
    installHost(() => null);
    await storeBiometricUnlockKey("ana@example.com", "a2V5");
    expect(localStorage.getItem(FLAG)).toBe("true");
    expect(isBiometricUnlockEnabled()).toBe(true);
  });

  it.each([
    ["an empty address", "  ", "a2V5"],
    ["an empty key", "ana@example.com", ""],
  ])("refuses a store with %s before calling the native side", async (_name, email, key) => {
    const host = installHost(() => null);
    await expect(storeBiometricUnlockKey(email, key)).rejects.toThrow("Biometric unlock requires an unlocked session");
    expect(host.calls).toEqual([]);
  });

  it("is removed by a clear even when the native removal fails", async () => {
    const host = installHost(() => Promise.reject("Failed to remove"));
    localStorage.setItem(FLAG, "true");
    await expect(clearBiometricUnlock("Ana@Example.com")).resolves.toBeUndefined();
    expect(localStorage.getItem(FLAG)).toBeNull();
    expect(host.calls).toEqual([{ cmd: "remove_biometric_unlock_key", args: { email: "ana@example.com" } }]);
  });

  it("is left alone by a bare key removal", async () => {
    installHost(() => Promise.reject("Failed to remove"));
    localStorage.setItem(FLAG, "true");
    await expect(removeBiometricUnlockKey("ana@example.com")).resolves.toBeUndefined();
    expect(localStorage.getItem(FLAG)).toBe("true");
  });

  it("counts only the text true as on", () => {
    localStorage.setItem(FLAG, "yes");
    expect(isBiometricUnlockEnabled()).toBe(false);
  });
});

describe("e-mail handling", () => {
  it.each([
    ["  Ana@Example.COM\t", "ana@example.com"],
    ["ÇAĞLA@ÖRNEK.COM", "çağla@örnek.com"],
    ["not an address", "not an address"],
  ])("normalises %j to %j", (email, expected) => {
    expect(normalizeEmail(email)).toBe(expected);
  });

  it("asks nothing for an empty address", async () => {
    const host = installHost(() => "a2V5");
    await expect(getBiometricUnlockKey("   ")).resolves.toBeNull();
    await removeBiometricUnlockKey("");
    expect(host.calls).toEqual([]);
  });

  it("passes the stored key on, and a failing read to the caller", async () => {
    installHost(() => "a2V5");
    await expect(getBiometricUnlockKey("ANA@example.com")).resolves.toBe("a2V5");
    installHost(() => Promise.reject("Secret store is locked"));
    await expect(getBiometricUnlockKey("ana@example.com")).rejects.toBe("Secret store is locked");
  });
});
