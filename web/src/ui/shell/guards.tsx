// The four route guards: each decides on the current auth state at every render
// and either shows its content or redirects, replacing the history entry.

import { useEffect, type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { appLogger } from "../../platform/logger";
import { useAuthStore } from "../../vault/authStore";
import { TwoFactorScreen } from "../sign-in/TwoFactorScreen";
import { UnlockScreen } from "../sign-in/UnlockScreen";
import { currentRoute } from "./currentRoute";
import { decideGuard, guardRedirectFields, type GuardName, type GuardState } from "./guardRules";

function useGuardState(): GuardState {
  const authenticated = useAuthStore((s) => s.authenticated);
  const locked = useAuthStore((s) => s.locked);
  const hasUserKey = useAuthStore((s) => s.userKey !== null);
  const twoFactorRequired = useAuthStore((s) => s.twoFactorRequired);
  return { authenticated, locked, hasUserKey, twoFactorRequired };
}

function GuardRedirect({ guard, to, message, state }: { guard: GuardName; to: string; message: string; state: GuardState }) {
  const navigate = useNavigate();
  useEffect(() => {
    // Written before the navigation, so `from` is still the guarded address.
    void appLogger.info("route.guard_redirect", message, guardRedirectFields(guard, to, currentRoute(), state));
    void navigate(to, { replace: true });
    // One redirect per decision: a new decision mounts a new element (its key).
  }, []);
  return null;
}

function Guard({ guard, children }: { guard: GuardName; children: ReactNode }) {
  const state = useGuardState();
  const decision = decideGuard(guard, state);
  if (decision.show) return <>{children}</>;
  return <GuardRedirect key={`${decision.to}|${decision.message}`} guard={guard} to={decision.to} message={decision.message} state={state} />;
}

export function ProtectedRoute({ children }: { children: ReactNode }) {
  return <Guard guard="ProtectedRoute">{children}</Guard>;
}

export function AuthRoute({ children }: { children: ReactNode }) {
  return <Guard guard="AuthRoute">{children}</Guard>;
}

export function UnlockRoute() {
  return (
    <Guard guard="UnlockRoute">
      <UnlockScreen />
    </Guard>
  );
}

export function TwoFactorGuard() {
  return (
    <Guard guard="TwoFactorGuard">
      <TwoFactorScreen />
    </Guard>
  );
}
