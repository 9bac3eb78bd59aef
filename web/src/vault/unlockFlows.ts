// Unlocking with the master password or by biometrics, and the restore at start-up.
// Each runs in a session of its own, which a lock or logout ends: from then on the
// flow writes nothing.

import { getBiometricUnlockKey } from "../platform/biometric";
import { appLogger } from "../platform/logger";
import { loadSessionSecret, setNativeMessagingUserKey, setSessionSecret } from "../platform/sessionSecrets";
import { isSessionEnded } from "../platform/sessionSignal";
import { readStorage } from "../platform/storage";
import { apiClient } from "./api";
import { fileUserKey, noteAuthSuccess, openVault, runFlow, type AuthFlow } from "./authFlow";
import { EMAIL, kdfConfigCache, parseStored, SERVER, USER, type AuthAccess, type AuthActions } from "./authState";
import { cryptoService, SymmetricKey } from "./crypto";
import { loadOrganizations } from "./organizations";
import { AuthApi, type UserProfile } from "./services";
import { beginSession, type Session } from "./session";

/** The stored e-mail and server; a sign-in that names no server yet takes the stored one. */
function storedAddress(session: Session): { email: string; server: string } {
  const server = readStorage(SERVER) ?? "";
  if (server) apiClient.setBaseURL(server);
  session.signIn.useServer(apiClient.getBaseURL());
  return { email: readStorage(EMAIL) ?? "", server };
}

export function unlockActions(access: AuthAccess): Pick<AuthActions, "unlock" | "unlockWithBiometrics" | "restoreSession"> {
  function unlocked(flow: AuthFlow, event: string, message: string): void {
    const { authenticated, locked, organizations } = access.get();
    void appLogger.info(event, message, { authenticated, locked, organizations_count: organizations.length }, flow.ctx);
  }

  async function restoreFlow(flow: AuthFlow): Promise<boolean> {
    const { ctx, session } = flow;
    void appLogger.info("auth.restore_start", "Session restore started", undefined, ctx);
    const accessToken = await loadSessionSecret("access_token", session.signal);
    const userKeyB64 = await loadSessionSecret("user_key", session.signal);
    const protectedUserKey = await loadSessionSecret("protected_user_key", session.signal);
    void appLogger.info(
      "auth.restore_secure_state",
      "Secure storage state loaded for restore",
      {
        has_access_token: Boolean(accessToken),
        has_user_key: Boolean(userKeyB64),
        has_protected_user_key: Boolean(protectedUserKey),
        has_user_before: access.get().user !== null,
        organizations_count: access.get().organizations.length,
      },
      ctx,
    );
    if (!accessToken) {
      void appLogger.info("auth.restore_no_session", "No access token available", undefined, ctx);
      return false;
    }
    const { email } = storedAddress(session);
    if (access.get().user === null) {
      const user = parseStored<UserProfile>(USER);
      if (user !== null) access.write(session, { user });
    }
    if (!userKeyB64) {
      if (!protectedUserKey) {
        void appLogger.warn("auth.restore_missing_user_key", "Session restore found no user key", { has_protected_user_key: false }, ctx);
        return false;
      }
      access.write(session, { authenticated: true, locked: true, userKey: null, orgKeys: {} });
      noteAuthSuccess();
      void appLogger.info("auth.restore_locked", "Session restored in locked state", undefined, ctx);
      return true;
    }
    let userKey: SymmetricKey;
    try {
      userKey = SymmetricKey.fromBytes(cryptoService.base64ToArray(userKeyB64));
    } catch {
      void appLogger.error("auth.restore_invalid_user_key", "Stored user key could not be decoded", undefined, ctx);
      return false;
    }
    access.write(session, { userKey, authenticated: true, locked: false });
    noteAuthSuccess();
    if (email) await setNativeMessagingUserKey(email, userKeyB64, session.signal);
    await loadOrganizations(access, session);
    noteAuthSuccess();
    const state = access.get();
    void appLogger.info(
      "auth.restore_unlocked",
      "Session restored in unlocked state",
      {
        authenticated: state.authenticated,
        locked: state.locked,
        has_user_key: state.userKey !== null,
        has_user: state.user !== null,
        organizations_count: state.organizations.length,
      },
      ctx,
    );
    return true;
  }

  return {
    unlock(masterPassword) {
      return runFlow("unlock", beginSession("unlock"), async (flow) => {
        const { session } = flow;
        void appLogger.info("auth.unlock_start", "Master password unlock started", undefined, flow.ctx);
        const { email } = storedAddress(session);
        const protectedUserKey = await loadSessionSecret("protected_user_key", session.signal);
        if (!protectedUserKey) throw new Error("No protected user key available. Please sign in again.");

        let config = kdfConfigCache.get(email);
        if (!config) {
          config = await AuthApi.preLogin(email, session);
          kdfConfigCache.set(email, config, session.signal);
        }
        const masterKey = await cryptoService.makeMasterKey(masterPassword, config.kdf_salt as string, config);
        const stretched = await cryptoService.stretchMasterKey(masterKey);
        const userKey = await cryptoService.unwrapUserKey(protectedUserKey, stretched);
        const userKeyB64 = cryptoService.arrayToBase64(userKey.toBytes());

        await setSessionSecret("user_key", userKeyB64, session.signal);
        await fileUserKey(session, email, userKeyB64, true);
        await openVault(access, flow, { userKey });
        unlocked(flow, "auth.unlock_success", "Master password unlock completed");
      });
    },

    unlockWithBiometrics() {
      return runFlow("biometric-unlock", beginSession("unlock"), async (flow) => {
        const { session } = flow;
        void appLogger.info("auth.biometric_unlock_start", "Biometric unlock started", undefined, flow.ctx);
        const { email } = storedAddress(session);
        const userKeyB64 = await getBiometricUnlockKey(email);
        if (!userKeyB64) throw new Error("Biometric unlock failed");
        const userKey = SymmetricKey.fromBytes(cryptoService.base64ToArray(userKeyB64));
        await setSessionSecret("user_key", userKeyB64, session.signal);
        await fileUserKey(session, email, userKeyB64, false);
        await openVault(access, flow, { userKey });
        unlocked(flow, "auth.biometric_unlock_success", "Biometric unlock completed");
      });
    },

    async restoreSession() {
      try {
        return await runFlow("restore", beginSession("sign_in"), restoreFlow);
      } catch (error) {
        if (isSessionEnded(error)) return false;
        throw error;
      }
    },
  };
}
