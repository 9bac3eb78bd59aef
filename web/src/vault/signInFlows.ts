// Sign-in with the master password, the second factor, and completing a sign-in.
// Every step runs in the sign-in's session: once a logout or "Back to login" has
// ended it, nothing more is written, and a server session it was given meanwhile
// is signed out again.

import { appLogger, newFlowId } from "../platform/logger";
import { setSessionSecrets } from "../platform/sessionSecrets";
import { isSessionEnded } from "../platform/sessionSignal";
import { readStorage, writeStorage } from "../platform/storage";
import { ApiError, apiClient } from "./api";
import { fileUserKey, openVault, runFlow, signOutGiven, type AuthFlow } from "./authFlow";
import {
  EMAIL,
  errorMessage,
  kdfConfigCache,
  SERVER,
  SETUP_REQUIRED_AT_SIGNIN,
  SETUP_REQUIRED_AT_VERIFY,
  TwoFactorSetupRequiredError,
  USER,
  type AuthAccess,
  type AuthActions,
} from "./authState";
import { cryptoService, KdfType, PBKDF2_MIN_ITERATIONS } from "./crypto";
import { AuthApi, type SignInAnswer } from "./services";
import { beginSession, endSession, type Session } from "./session";

const PENDING_CLEARED = { twoFactorRequired: false, twoFactorToken: null, _pendingMasterKey: null } as const;

export function signInActions(access: AuthAccess): Pick<AuthActions, "login" | "verifyTwoFactor" | "cancelTwoFactor" | "completeLogin"> {
  // The session of a sign-in that waits for its second factor.
  let pending: Session | null = null;

  /** A sign-in answer that arrives after its session ended holds a server session nobody else would end. */
  const dropping = (flow: AuthFlow) => ({
    session: flow.session,
    whenDropped: (answer: { data: unknown }) => signOutGiven(answer.data as SignInAnswer | null, flow),
  });

  async function completeLoginFlow(flow: AuthFlow, answer: SignInAnswer, email: string, server: string, masterKey: Uint8Array) {
    const { ctx, session } = flow;
    void appLogger.info(
      "auth.complete_login_start",
      "Completing login and storing session secrets",
      {
        has_user: Boolean(answer.user),
        has_access_token: Boolean(answer.access_token),
        has_refresh_token: Boolean(answer.refresh_token),
        has_protected_user_key: Boolean(answer.protected_user_key),
      },
      ctx,
    );
    const stretched = await cryptoService.stretchMasterKey(masterKey);
    const userKey = await cryptoService.unwrapUserKey(answer.protected_user_key ?? "", stretched);
    const userKeyB64 = cryptoService.arrayToBase64(userKey.toBytes());
    const secrets = {
      access_token: answer.access_token ?? "",
      refresh_token: answer.refresh_token ?? "",
      user_key: userKeyB64,
      protected_user_key: answer.protected_user_key ?? "",
    };
    try {
      writeStorage(EMAIL, email, session.signal);
      writeStorage(SERVER, server, session.signal);
      writeStorage(USER, JSON.stringify(answer.user ?? {}), session.signal);
      await setSessionSecrets(secrets, session.signal);
    } catch (error) {
      if (isSessionEnded(error)) signOutGiven(answer, flow);
      else void appLogger.error("auth.secure_storage_write_failed", "Failed to store session secrets", { error: errorMessage(error) }, ctx);
      throw error;
    }
    void appLogger.info(
      "auth.secure_storage_write_success",
      "Session secrets were stored in secure storage",
      {
        has_access_token: Boolean(secrets.access_token),
        has_refresh_token: Boolean(secrets.refresh_token),
        has_user_key: true,
        has_protected_user_key: Boolean(secrets.protected_user_key),
      },
      ctx,
    );
    await fileUserKey(session, email, userKeyB64, true);
    await openVault(access, flow, { userKey, user: answer.user ?? null });
    const state = access.get();
    void appLogger.info(
      "auth.complete_login_success",
      "Login flow completed",
      { authenticated: state.authenticated, locked: state.locked, has_user_key: state.userKey !== null, organizations_count: state.organizations.length },
      ctx,
    );
  }

  return {
    login({ email, master_password, server }) {
      return runFlow("login", beginSession("sign_in"), async (flow) => {
        const { ctx, session } = flow;
        void appLogger.info(
          "auth.login_start",
          "Login flow started",
          { email_present: email.trim() !== "", server_present: (server ?? "").trim() !== "" },
          ctx,
        );
        apiClient.setBaseURL(server);
        session.signIn.useServer(apiClient.getBaseURL());

        const config = await AuthApi.preLogin(email, session);
        kdfConfigCache.set(email, config, session.signal);
        void appLogger.info(
          "auth.prelogin_success",
          "Prelogin KDF configuration loaded",
          { kdf_type: config?.kdf_type, kdf_iterations: config?.kdf_iterations },
          ctx,
        );
        if (config.kdf_type === KdfType.PBKDF2 && (config.kdf_iterations ?? 0) < PBKDF2_MIN_ITERATIONS) {
          void appLogger.error(
            "auth.kdf_policy_rejected",
            "KDF iterations are below the desktop minimum",
            { kdf_type: config.kdf_type, kdf_iterations: config.kdf_iterations, min_iterations: PBKDF2_MIN_ITERATIONS },
            ctx,
          );
          throw new Error(`KDF iterations too low (${config.kdf_iterations}). Minimum required: ${PBKDF2_MIN_ITERATIONS}.`);
        }

        const masterKey = await cryptoService.makeMasterKey(master_password, config.kdf_salt as string, config);
        const proof = cryptoService.arrayToBase64(await cryptoService.hashMasterKey(masterKey));
        let answer: SignInAnswer;
        try {
          answer = await AuthApi.signIn({ email, master_password_hash: proof, app: "desktop" }, dropping(flow));
        } catch (error) {
          if (isSessionEnded(error)) throw error;
          const body = error instanceof ApiError ? (error.response.data as { error?: unknown } | null) : null;
          if (error instanceof ApiError && error.response.status === 403 && body?.error === "two_factor_setup_required") {
            throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_SIGNIN);
          }
          void appLogger.warn(
            "auth.signin_failed",
            "Signin request failed",
            { status: error instanceof ApiError ? error.response.status : null, error_code: (body?.error as string | undefined) ?? null },
            ctx,
          );
          throw error;
        }

        if (answer.two_factor_required === true) {
          void appLogger.info("auth.signin_2fa_required", "Signin requires two-factor verification", undefined, ctx);
          access.write(session, { twoFactorRequired: true, twoFactorToken: answer.two_factor_token ?? null, _pendingMasterKey: masterKey });
          writeStorage(EMAIL, email, session.signal);
          writeStorage(SERVER, server ?? "", session.signal);
          pending = session;
          return { two_factor_required: true };
        }
        if (answer.require_two_factor_setup?.is_mandatory === true) {
          void appLogger.warn("auth.signin_2fa_setup_required", "Organization requires two-factor setup", undefined, ctx);
          throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_SIGNIN);
        }
        await completeLoginFlow(flow, answer, email, server ?? "", masterKey);
        return {};
      });
    },

    async verifyTwoFactor(code, recovery = false) {
      const { twoFactorToken, _pendingMasterKey: masterKey } = access.get();
      const session = pending;
      if (!twoFactorToken || !masterKey || !session) throw new Error("No pending 2FA session");
      return runFlow("2fa", session, async (flow) => {
        const answer = await AuthApi.verify2FA(
          recovery ? { two_factor_token: twoFactorToken, recovery_code: code } : { two_factor_token: twoFactorToken, totp_code: code },
          dropping(flow),
        );
        // The server has used up the pending sign-in; whatever follows, it is gone.
        access.write(session, PENDING_CLEARED);
        pending = null;
        if (answer.require_two_factor_setup?.is_mandatory === true) {
          throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_VERIFY);
        }
        await completeLoginFlow(flow, answer, readStorage(EMAIL) ?? "", readStorage(SERVER) ?? "", masterKey);
      });
    },

    cancelTwoFactor() {
      pending = null;
      void endSession("cancel", async () => access.set(PENDING_CLEARED));
    },

    completeLogin(answer, email, server, masterKey, flowId = newFlowId("login")) {
      return runFlow(
        "login",
        beginSession("sign_in"),
        (flow) => {
          // The answer came from the server the page talks to.
          flow.session.signIn.useServer(apiClient.getBaseURL());
          return completeLoginFlow(flow, answer, email, server, masterKey);
        },
        flowId,
      );
    },
  };
}
