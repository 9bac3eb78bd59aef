// The watchers that the root component keeps for the whole page life: the record
// of every change of the auth state, and the answer to an expired session.

import { useEffect, useRef } from "react";
import type { NavigateFunction } from "react-router-dom";
import { appLogger } from "../../platform/logger";
import { AUTH_EXPIRED_EVENT, type AuthExpiredDetail } from "../../vault/api";
import { authStore, type AuthState } from "../../vault/authStore";
import { authStateChangeFields, type AuthTriple } from "./authStateRecord";
import { currentRoute } from "./currentRoute";

const tripleOf = (state: AuthState): AuthTriple => ({
  authenticated: state.authenticated,
  locked: state.locked,
  hasUserKey: state.userKey !== null,
});

export function useAuthStateRecord(): void {
  // Only remembered at first: the first triple of a page life writes nothing.
  const previous = useRef<AuthTriple>(tripleOf(authStore.getState()));
  useEffect(
    () =>
      authStore.subscribe((state) => {
        const next = tripleOf(state);
        const fields = authStateChangeFields(previous.current, next, currentRoute());
        previous.current = next;
        if (fields) void appLogger.info("auth.state_changed", "Auth state changed", fields);
      }),
    [],
  );
}

export function useAuthExpiredAnswer(navigate: NavigateFunction): void {
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;

  useEffect(() => {
    const answer = (event: Event) => {
      const raw = (event as CustomEvent<unknown>).detail;
      const detail: Partial<AuthExpiredDetail> = raw !== null && typeof raw === "object" ? (raw as Partial<AuthExpiredDetail>) : {};
      const state = authStore.getState();
      void appLogger.warn("auth.expired_event_received", "Auth expired event received", {
        reason: detail.reason,
        triggering_method: detail.method,
        triggering_path: detail.path,
        triggering_status: detail.triggering_status,
        refresh_status: detail.refresh_status,
        authenticated: state.authenticated,
        locked: state.locked,
        has_user_key: state.userKey !== null,
        organizations_count: state.organizations.length,
      });
      // A failed logout is not the user's concern: the sign-in screen follows all the same.
      void state
        .logout("auth_expired_event")
        .catch(() => undefined)
        .then(() => navigateRef.current("/login", { replace: true }));
    };
    window.addEventListener(AUTH_EXPIRED_EVENT, answer);
    return () => window.removeEventListener(AUTH_EXPIRED_EVENT, answer);
  }, []);
}
