// The four route guards as decisions on the authentication state, apart from
// React so that every state and route can be tested as a table.

import type { LogFields } from "../../platform/logger";

export type GuardName = "ProtectedRoute" | "AuthRoute" | "UnlockRoute" | "TwoFactorGuard";

export interface GuardState {
  authenticated: boolean;
  locked: boolean;
  hasUserKey: boolean;
  twoFactorRequired: boolean;
}

export type GuardDecision = { show: true } | { show: false; to: string; message: string };

const SHOW: GuardDecision = { show: true };
const redirect = (to: string, message: string): GuardDecision => ({ show: false, to, message });

export function decideGuard(guard: GuardName, state: GuardState): GuardDecision {
  const { authenticated, locked, hasUserKey, twoFactorRequired } = state;
  switch (guard) {
    case "ProtectedRoute":
      if (locked) return redirect("/unlock", "Protected route redirected to unlock");
      if (!authenticated || !hasUserKey) return redirect("/login", "Protected route redirected to login");
      return SHOW;
    case "AuthRoute":
      if (authenticated && locked) return redirect("/unlock", "Auth route redirected to unlock");
      if (authenticated && hasUserKey) return redirect("/passwords", "Auth route redirected to passwords");
      return SHOW;
    case "UnlockRoute":
      if (!authenticated) return redirect("/login", "Unlock route redirected to login");
      if (!locked && hasUserKey) return redirect("/passwords", "Unlock route redirected to passwords");
      if (locked) return SHOW;
      // Authenticated and open but without a key: the protected route sends the user on to sign-in.
      return redirect("/passwords", "Unlock route redirected to passwords without user key");
    case "TwoFactorGuard":
      return twoFactorRequired ? SHOW : redirect("/login", "Two-factor route redirected to login");
  }
}

/** The fields of the "route.guard_redirect" record. */
export function guardRedirectFields(guard: GuardName, to: string, from: string, state: GuardState): LogFields {
  if (guard === "TwoFactorGuard") return { guard, to, from, two_factor_required: state.twoFactorRequired };
  return { guard, to, from, authenticated: state.authenticated, locked: state.locked, has_user_key: state.hasUserKey };
}
