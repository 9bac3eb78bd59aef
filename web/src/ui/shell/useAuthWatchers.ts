// The watchers that the root component keeps for the whole page life: the record
// of every change of the auth state, the answer to an expired session, and what a
// sign-out takes away from the screens.

import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import type { NavigateFunction } from "react-router-dom";
import type { TranslationKey } from "../../i18n";
import { appLogger } from "../../platform/logger";
import { uiStore } from "../../platform/uiStore";
import { AUTH_EXPIRED_EVENT, type AuthExpiredDetail } from "../../vault/api";
import { authStore, type AuthState } from "../../vault/authStore";
import { onSessionEnd } from "../../vault/session";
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

/**
 * What the sign-in screen tells the user after the logout that an expired session
 * caused: only a sign-in that was there (unlocked or locked) can have expired. A
 * sign-in refused with 401 raises the same event before any session exists, and
 * its form shows its own error.
 */
export function expiredSignInNotice(state: Pick<AuthState, "authenticated">): TranslationKey | null {
  return state.authenticated ? "SignInExpired" : null;
}

export function useAuthExpiredAnswer(navigate: NavigateFunction): void {
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const { t } = useTranslation();
  const tRef = useRef(t);
  tRef.current = t;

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
      const notice = expiredSignInNotice(state);
      // A failed logout is not the user's concern: the sign-in screen follows all the same.
      // The notice follows the logout, which takes the ended session's toasts away.
      void state
        .logout("auth_expired_event")
        .catch(() => undefined)
        .then(() => {
          if (notice) uiStore.getState().addNotification("warning", tRef.current(notice));
          return navigateRef.current("/login", { replace: true });
        });
    };
    window.addEventListener(AUTH_EXPIRED_EVENT, answer);
    return () => window.removeEventListener(AUTH_EXPIRED_EVENT, answer);
  }, []);
}

/**
 * The search text belongs to the user who typed it: a sign-out (and a given-up
 * second factor) takes it away, so the next account opens on an empty search; a
 * lock leaves the same user in the same vault and keeps it.
 */
export function useSignOutResets(): void {
  useEffect(
    () =>
      onSessionEnd((reason) => {
        if (reason !== "lock") uiStore.getState().setSearchQuery("");
      }),
    [],
  );
}
