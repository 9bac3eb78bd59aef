// What the authentication flows share: the session each runs in and the record
// of one that a lock or logout overtook, the steps that open the vault, and the
// sign-out of a server session that a dropped sign-in was given.

import { isBiometricUnlockEnabled, storeBiometricUnlockKey } from "../platform/biometric";
import { appLogger, newFlowId } from "../platform/logger";
import { setNativeMessagingUserKey } from "../platform/sessionSecrets";
import { isSessionEnded } from "../platform/sessionSignal";
import { apiClient } from "./api";
import { errorMessage, type AuthAccess, type AuthState } from "./authState";
import type { SymmetricKey } from "./crypto";
import { loadOrganizations } from "./organizations";
import { AuthApi, type SignInAnswer } from "./services";
import type { Session } from "./session";

export type FlowName = "login" | "2fa" | "unlock" | "biometric-unlock" | "restore";

export interface AuthFlow {
  readonly name: FlowName;
  readonly ctx: { flow_id: string };
  readonly session: Session;
}

/**
 * Runs `body` as one flow in `session`. A flow whose session a lock or logout
 * ended wrote nothing after that moment (its writers refused): its drop is
 * recorded once, and it rejects with the writer's `SessionEndedError`.
 */
export async function runFlow<T>(
  name: FlowName,
  session: Session | Promise<Session>,
  body: (flow: AuthFlow) => Promise<T>,
  flowId: string = newFlowId(name),
): Promise<T> {
  const flow: AuthFlow = { name, ctx: { flow_id: flowId }, session: await session };
  try {
    return await body(flow);
  } catch (error) {
    if (isSessionEnded(error)) {
      void appLogger.info(
        "auth.flow_discarded",
        "Authentication flow dropped because the session ended meanwhile",
        { flow: name, refused: error.refused },
        flow.ctx,
      );
    }
    throw error;
  }
}

let lastAuthSuccessAt: number | null = null;

export function noteAuthSuccess(): void {
  lastAuthSuccessAt = Date.now();
}

export function msSinceLastAuthSuccess(): number | null {
  return lastAuthSuccessAt === null ? null : Date.now() - lastAuthSuccessAt;
}

/** Opens the vault for `flow` with the user key in memory; shared by every flow that ends unlocked. */
export async function openVault(access: AuthAccess, flow: AuthFlow, state: Partial<AuthState> & { userKey: SymmetricKey }): Promise<void> {
  access.write(flow.session, { ...state, authenticated: true, locked: false });
  noteAuthSuccess();
  await loadOrganizations(access, flow.session);
  noteAuthSuccess();
}

/** The unlocked session's key for the extension, and the biometric copy when that is on. */
export async function fileUserKey(session: Session, email: string, userKeyB64: string, refreshBiometric: boolean): Promise<void> {
  await setNativeMessagingUserKey(email, userKeyB64, session.signal);
  if (!refreshBiometric || !email || !userKeyB64 || !isBiometricUnlockEnabled()) return;
  try {
    await storeBiometricUnlockKey(email, userKeyB64, session.signal);
  } catch (error) {
    if (isSessionEnded(error)) throw error;
    void appLogger.warn("auth.biometric_unlock_key_refresh_failed", "Biometric unlock key refresh failed");
  }
}

/**
 * Ends the server session that a sign-in dropped before its tokens reached this
 * machine was given: nothing here holds them, so nothing else would. It goes to
 * the server that gave it, wherever the page has moved on to since.
 */
export function signOutGiven(answer: SignInAnswer | null, flow: AuthFlow): void {
  if (!answer?.access_token) return;
  const { ctx, session } = flow;
  void appLogger.info("auth.dropped_signin_signout", "Signing out the server session given to a dropped sign-in", undefined, ctx);
  const tokens = { accessToken: answer.access_token, refreshToken: answer.refresh_token ?? null, baseURL: session.baseURL ?? apiClient.getBaseURL() };
  AuthApi.logout(tokens).catch((error: unknown) => {
    void appLogger.warn("auth.dropped_signin_signout_failed", "Server sign-out of a dropped sign-in failed", { error: errorMessage(error) }, ctx);
  });
}
