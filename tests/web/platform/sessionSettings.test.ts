import { afterEach, describe, expect, it } from "vitest";
import {
  DEFAULT_SESSION_SETTINGS,
  VAULT_TIMEOUT_OPTIONS,
  readSessionSettings,
  saveSessionSettings,
  vaultTimeoutMs,
  type VaultTimeout,
} from "../../../web/src/platform/sessionSettings";

const KEY = "tornvale_session_settings";

afterEach(() => localStorage.clear());

describe("readSessionSettings", () => {
  it.each([
    ["nothing stored", null, DEFAULT_SESSION_SETTINGS],
    ["text that is not JSON", "{vaultTimeout", DEFAULT_SESSION_SETTINGS],
    ["JSON that is not an object", "42", DEFAULT_SESSION_SETTINGS],
    ["JSON null", "null", DEFAULT_SESSION_SETTINGS],
    ["allowed values", '{"vaultTimeout":15,"vaultTimeoutAction":"logout"}', { vaultTimeout: 15, vaultTimeoutAction: "logout" }],
    ["on close", '{"vaultTimeout":"on_close"}', { vaultTimeout: "on_close", vaultTimeoutAction: "lock" }],
    ["values not allowed", '{"vaultTimeout":7,"vaultTimeoutAction":"close"}', DEFAULT_SESSION_SETTINGS],
    ["minutes written as text", '{"vaultTimeout":"5","vaultTimeoutAction":"lock"}', DEFAULT_SESSION_SETTINGS],
    ["one bad field", '{"vaultTimeout":480,"vaultTimeoutAction":"LOCK"}', { vaultTimeout: 480, vaultTimeoutAction: "lock" }],
  ])("reads %s", (_name, stored, expected) => {
    if (stored !== null) localStorage.setItem(KEY, stored);
    expect(readSessionSettings()).toEqual(expected);
  });
});

describe("saveSessionSettings", () => {
  it("keeps the stored fields that are not given", () => {
    localStorage.setItem(KEY, JSON.stringify({ vaultTimeout: 30, vaultTimeoutAction: "lock" }));
    saveSessionSettings({ vaultTimeoutAction: "logout" });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ vaultTimeout: 30, vaultTimeoutAction: "logout" });
    saveSessionSettings({ vaultTimeout: undefined });
    expect(readSessionSettings()).toEqual({ vaultTimeout: 30, vaultTimeoutAction: "logout" });
  });

  it("writes given values unchecked and checks them when read", () => {
    saveSessionSettings({ vaultTimeout: 7 as VaultTimeout });
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual({ vaultTimeout: 7, vaultTimeoutAction: "lock" });
    expect(readSessionSettings().vaultTimeout).toBe("never");
  });
});

describe("vault timeout options", () => {
  it("offers every allowed timeout, and each one reads back", () => {
    expect(VAULT_TIMEOUT_OPTIONS.map((o) => [o.value, o.labelKey])).toEqual([
      [1, "Timeout1Min"], [5, "Timeout5Min"], [15, "Timeout15Min"], [30, "Timeout30Min"], [60, "Timeout1Hour"],
      [240, "Timeout4Hours"], [480, "Timeout8Hours"], ["on_close", "TimeoutOnClose"], ["never", "TimeoutNever"],
    ]);
    for (const { value } of VAULT_TIMEOUT_OPTIONS) {
      saveSessionSettings({ vaultTimeout: value });
      expect(readSessionSettings().vaultTimeout).toBe(value);
    }
  });

  it.each([
    [1, 60_000],
    [5, 300_000],
    [480, 28_800_000],
    ["never", null],
    ["on_close", null],
  ] as const)("converts %j to %j ms", (timeout, ms) => {
    expect(vaultTimeoutMs(timeout)).toBe(ms);
  });
});
