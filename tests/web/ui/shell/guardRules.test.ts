import { describe, expect, it } from "vitest";
import { authStateChangeFields } from "../../../../web/src/ui/shell/authStateRecord";
import { decideGuard, guardRedirectFields, type GuardName, type GuardState } from "../../../../web/src/ui/shell/guardRules";

const state = (authenticated: boolean, locked: boolean, hasUserKey: boolean, twoFactorRequired = false): GuardState => ({
  authenticated,
  locked,
  hasUserKey,
  twoFactorRequired,
});
const SIGNED_OUT = state(false, false, false);
const UNLOCKED = state(true, false, true);
const LOCKED = state(true, true, false);
const NO_KEY = state(true, false, false);
const PENDING = state(false, false, false, true);

describe("guard decisions", () => {
  const cases: Array<[GuardName, string, GuardState, string | null, string | null]> = [
    ["ProtectedRoute", "unlocked", UNLOCKED, null, null],
    ["ProtectedRoute", "locked", LOCKED, "/unlock", "Protected route redirected to unlock"],
    ["ProtectedRoute", "locked with a key", state(true, true, true), "/unlock", "Protected route redirected to unlock"],
    ["ProtectedRoute", "signed out", SIGNED_OUT, "/login", "Protected route redirected to login"],
    ["ProtectedRoute", "no user key", NO_KEY, "/login", "Protected route redirected to login"],
    ["ProtectedRoute", "second factor pending", PENDING, "/login", "Protected route redirected to login"],
    ["AuthRoute", "signed out", SIGNED_OUT, null, null],
    ["AuthRoute", "second factor pending", PENDING, null, null],
    ["AuthRoute", "locked", LOCKED, "/unlock", "Auth route redirected to unlock"],
    ["AuthRoute", "unlocked", UNLOCKED, "/passwords", "Auth route redirected to passwords"],
    ["AuthRoute", "no user key", NO_KEY, null, null],
    ["UnlockRoute", "signed out", SIGNED_OUT, "/login", "Unlock route redirected to login"],
    ["UnlockRoute", "unlocked", UNLOCKED, "/passwords", "Unlock route redirected to passwords"],
    ["UnlockRoute", "locked", LOCKED, null, null],
    ["UnlockRoute", "no user key", NO_KEY, "/passwords", "Unlock route redirected to passwords without user key"],
    ["TwoFactorGuard", "second factor pending", PENDING, null, null],
    ["TwoFactorGuard", "signed out", SIGNED_OUT, "/login", "Two-factor route redirected to login"],
    ["TwoFactorGuard", "unlocked", UNLOCKED, "/login", "Two-factor route redirected to login"],
  ];
  it.each(cases)("%s, %s", (guard, _name, current, to, message) => {
    expect(decideGuard(guard, current)).toEqual(to === null ? { show: true } : { show: false, to, message });
  });

  it("records the state, or only the pending second factor for the two-factor route", () => {
    expect(guardRedirectFields("UnlockRoute", "/passwords", "/unlock", NO_KEY)).toEqual({
      guard: "UnlockRoute",
      to: "/passwords",
      from: "/unlock",
      authenticated: true,
      locked: false,
      has_user_key: false,
    });
    expect(guardRedirectFields("TwoFactorGuard", "/login", "/two-factor", SIGNED_OUT)).toEqual({
      guard: "TwoFactorGuard",
      to: "/login",
      from: "/two-factor",
      two_factor_required: false,
    });
  });
});

describe("auth state record", () => {
  const triple = (authenticated: boolean, locked: boolean, hasUserKey: boolean) => ({ authenticated, locked, hasUserKey });
  it.each([
    ["first triple of a page life", null, triple(true, true, false), null],
    ["unchanged (a key replaced by another)", triple(true, false, true), triple(true, false, true), null],
    [
      "lock",
      triple(true, false, true),
      triple(true, true, false),
      {
        previous_authenticated: true,
        previous_locked: false,
        previous_has_user_key: true,
        authenticated: true,
        locked: true,
        has_user_key: false,
        route: "/passwords",
      },
    ],
  ])("%s", (_name, previous, next, expected) => {
    expect(authStateChangeFields(previous, next, "/passwords")).toEqual(expected);
  });
});
