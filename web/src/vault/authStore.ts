// Who is signed in and whether the vault is open. The flows live beside it
// (signInFlows.ts, unlockFlows.ts), each in a session of its own (session.ts);
// here are the store, the lock and the logout that end a session, and the
// organizations' keys.

import i18next from "i18next";
import { create } from "zustand";
import { clearBiometricUnlock, removeBiometricUnlockKey, storeBiometricUnlockKey } from "../platform/biometric";
import { appLogger, errorLogFields } from "../platform/logger";
import { clearSessionSecrets, getSessionSecret, lockSessionSecrets, removeNativeMessagingUserKey } from "../platform/sessionSecrets";
import { isSessionEnded, refuseIfEnded } from "../platform/sessionSignal";
import { readStorage, removeUnpreservedStorage } from "../platform/storage";
import { uiStore } from "../platform/uiStore";
import { apiClient, type SessionTokens } from "./api";
import { msSinceLastAuthSuccess } from "./authFlow";
import { EMAIL, errorMessage, initialAuthState, signedOut, storedEmail, type AuthAccess, type AuthStore } from "./authState";
import { cryptoService, type SymmetricKey } from "./crypto";
import { loadOrganizations, unwrapOrgKey } from "./organizations";
import { AuthApi, type Organization } from "./services";
import { currentSession, currentSignIn, endSession, sessionEnding, type Session } from "./session";
import { signInActions } from "./signInFlows";
import { unlockActions } from "./unlockFlows";

export {
  defaultOrgIdOf,
  kdfConfigCache,
  REQUIRE_2FA_SETUP,
  TwoFactorSetupRequiredError,
  type AuthActions,
  type AuthState,
  type AuthStore,
  type LoginCredentials,
  type LogoutClickInfo,
  type LogoutSource,
} from "./authState";
export { PRESERVED_STORAGE_KEYS } from "../platform/storage";
export { isSessionEnded, SESSION_ENDED, SessionEndedError } from "../platform/sessionSignal";
export type { Organization, UserProfile } from "./services";

/**
 * How long a logout waits for the server's sign-out, which it sends once the local
 * secrets are gone: a server that never answers must not hold back the window
 * that closes after the logout.
 */
export const LOGOUT_SERVER_WAIT_MS = 3000;

function callerStack(): string {
  const lines = (new Error().stack ?? "").split("\n").slice(1, 8);
  return lines.map((line) => line.trim()).join(" | ");
}

/** The server's sign-out, waited for at most `LOGOUT_SERVER_WAIT_MS`; a failure is the caller's to log. */
function signOutOnServer(tokens: SessionTokens): Promise<void> {
  const request = AuthApi.logout(tokens);
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`No answer within ${LOGOUT_SERVER_WAIT_MS} ms`)), LOGOUT_SERVER_WAIT_MS);
  });
  // A late answer or failure after the deadline has no one left to tell.
  request.catch(() => undefined);
  return Promise.race([request, deadline]).finally(() => clearTimeout(timer));
}

/**
 * The toasts of a session that a lock or logout ends speak of a vault no longer on
 * screen (an export names its folder) and cover the sign-in screen's controls.
 * Called as the lock or logout begins, so that what it raises itself stays.
 */
function clearSessionToasts(): void {
  uiStore.getState().clearNotifications();
}

/**
 * The secret store refused what a lock or logout removes. The session has ended on
 * screen all the same, and the next start opens nothing of it (the refusal is
 * recorded beside the store, platform/endedSession.ts); the user learns that the
 * store kept something, never what.
 */
function reportSecretStoreRefusal(event: string, message: string, fields: Record<string, unknown>): void {
  void appLogger.error(event, message, fields);
  uiStore.getState().addNotification("error", i18next.t("SecretStoreNotCleared"));
}

export const useAuthStore = create<AuthStore>()((set, get) => {
  const access: AuthAccess = {
    get,
    set,
    write(session, state) {
      refuseIfEnded(session.signal, "state");
      set(state);
    },
  };

  /**
   * Ends the session as the lock or logout begins; `work` then removes what it left,
   * while the screens hold Login and Unlock back and flows that start wait.
   */
  async function closeSession(reason: "lock" | "logout", work: () => Promise<void>): Promise<void> {
    clearSessionToasts();
    set({ sessionEnding: true });
    try {
      await endSession(reason, work);
    } finally {
      set({ sessionEnding: sessionEnding() });
    }
  }

  return {
    ...initialAuthState(),
    ...signInActions(access),
    ...unlockActions(access),

    async lock() {
      const email = storedEmail();
      let removed = { user_key_entry_removed: true, bundle_written: true };
      await closeSession("lock", async () => {
        // As for a logout: sent first, so that no quit after the press finds the key.
        const removals = Promise.all([removeNativeMessagingUserKey(email), lockSessionSecrets()]);
        void appLogger.info("auth.lock_start", "Locking vault", { authenticated: get().authenticated, organizations_count: get().organizations.length });
        set({ userKey: null, locked: true, orgKeys: {} });
        const [entry, bundle] = await removals;
        removed = { user_key_entry_removed: entry, bundle_written: bundle };
      });
      if (!removed.user_key_entry_removed || !removed.bundle_written) {
        reportSecretStoreRefusal("auth.lock_secret_store_failed", "Vault locked, but the secure storage kept its user key", removed);
        return;
      }
      void appLogger.info("auth.lock_success", "Vault locked", { authenticated: get().authenticated, locked: get().locked });
    },

    async logout(source = "unknown", details = {}) {
      const email = storedEmail();
      const state = get();
      const stack = callerStack();
      // The server is told last, with this sign-in's own tokens, at its own server.
      const tokens: SessionTokens = {
        accessToken: getSessionSecret("access_token"),
        refreshToken: getSessionSecret("refresh_token"),
        baseURL: currentSignIn()?.baseURL ?? apiClient.getBaseURL(),
      };
      let removed = { bundle_removed: true, user_key_entry_removed: true };
      await closeSession("logout", async () => {
        // Sent before anything else, the press included in the log: a window closed
        // as soon as the press shows finds nothing that opens the vault at the next start.
        const removals = Promise.all([clearSessionSecrets(), removeNativeMessagingUserKey(email), removeBiometricUnlockKey(email)]);
        void appLogger.info("auth.logout_start", "Logout started", {
          source,
          ...details,
          caller_stack: stack,
          ms_since_last_auth_success: msSinceLastAuthSuccess(),
          authenticated: state.authenticated,
          locked: state.locked,
          has_user_key: state.userKey !== null,
          organizations_count: state.organizations.length,
        });
        set(signedOut());
        removeUnpreservedStorage();
        const [bundle, entry] = await removals;
        removed = { bundle_removed: bundle, user_key_entry_removed: entry };
      });
      const refused = !removed.bundle_removed || !removed.user_key_entry_removed;
      // Told at once: the server's sign-out below may take its time.
      if (refused) reportSecretStoreRefusal("auth.logout_secret_store_failed", "Signed out, but the secure storage kept the session's secrets", { source, ...removed });
      if (!tokens.accessToken && !tokens.refreshToken) {
        // Nothing to end there (a second logout, a sign-in still waiting for its answer).
        void appLogger.info("auth.logout_server_skipped", "No server session to sign out", { source });
      } else {
        try {
          await signOutOnServer(tokens);
        } catch (error) {
          void appLogger.warn("auth.logout_server_failed", "Server logout request failed", { source, error: errorMessage(error) });
        }
      }
      if (!refused) void appLogger.info("auth.logout_success", "Logout completed", { source });
    },

    async enableBiometricUnlock() {
      const { locked, userKey } = get();
      const email = readStorage(EMAIL);
      if (locked || !userKey || !email) throw new Error("Biometric unlock requires an unlocked session");
      await storeBiometricUnlockKey(email, cryptoService.arrayToBase64(userKey.toBytes()), currentSession().signal);
      void appLogger.info("auth.biometric_unlock_enabled", "Biometric unlock enabled", {
        locked,
        has_user_key: true,
        email_present: true,
      });
    },

    async disableBiometricUnlock() {
      const email = readStorage(EMAIL) ?? "";
      await clearBiometricUnlock(email);
      void appLogger.info("auth.biometric_unlock_disabled", "Biometric unlock disabled", { email_present: email !== "" });
    },

    async fetchOrganizations() {
      try {
        await loadOrganizations(access, currentSession());
      } catch (error) {
        if (!isSessionEnded(error)) throw error;
        void appLogger.info("org.fetch_discarded", "Organizations loaded for an ended session were dropped", { refused: error.refused });
      }
    },

    hasProPlan() {
      const { user, organizations, defaultOrgId } = get();
      if (!user) return false;
      const org =
        organizations.find((o) => o.id === defaultOrgId) ?? organizations.find((o) => o.is_personal) ?? organizations[0];
      if (!org) return false;
      if (org.subscription_status === "expired" || org.subscription_status === "canceled") return false;
      const tier = (org.plan || "free").split("-")[0]?.toLowerCase() ?? "free";
      return tier !== "free";
    },
  };
});

/**
 * The key of one organization for the vault store's item load of `session`: the one
 * in `known`, else unwrapped with `userKey` and added to the current keys (keys
 * that other organizations added meanwhile stay). A key unwrapped for a session
 * that ended meanwhile is neither kept nor given.
 */
export async function organizationKey(
  org: Organization,
  known: Readonly<Record<string, SymmetricKey>>,
  userKey: SymmetricKey | null,
  session: Session = currentSession(),
): Promise<SymmetricKey | undefined> {
  if (known[org.id]) return known[org.id];
  if (!org.encrypted_org_key || !userKey) return undefined;
  let key: SymmetricKey;
  try {
    key = await unwrapOrgKey(org, userKey);
  } catch (error) {
    void appLogger.warn("vault.org_key_unwrap_failed", "Organization key unwrap failed", { org_id: org.id, ...errorLogFields(error) });
    return undefined;
  }
  if (session.ended) return undefined;
  useAuthStore.setState((state) => ({ orgKeys: { ...state.orgKeys, [org.id]: key } }));
  return key;
}

/** The store itself; screens subscribe to single fields through `useAuthStore`. */
export const authStore = useAuthStore;
