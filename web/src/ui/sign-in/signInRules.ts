// What the three screens check before they call the auth store, and how a
// failed call becomes the one text the user sees.

import type { TranslationKey } from "../../i18n";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { ApiError } from "../../vault/api";
import { REQUIRE_2FA_SETUP } from "../../vault/authStore";
import { isValidEmail } from "./email";
import { normalizeServerUrl } from "./serverUrl";

/** A text to show: a translation key, or a text shown as it stands. */
export type ScreenMessage = { key: TranslationKey } | { text: string };

export const MIN_MASTER_PASSWORD_LENGTH = 8;
export const VERIFICATION_CODE_LENGTH = 6;
export const RECOVERY_CODE_MAX_LENGTH = 32;

const FILL_FIELDS: ScreenMessage = { key: "Please fill all the necessary fields" };

// Browsers word a request that got no answer in these ways; the shell's HTTP
// plug-in says "error sending request" (an unreachable or refusing server).
const CONNECTION_FAILURE_MARKS = ["Failed to fetch", "NetworkError", "ERR_CONNECTION", "error sending request"];
// The plug-in's and the page's words for a server that went silent, and for an
// answer over the size that is read.
const TIMEOUT_MARK = "Request timed out";
const TOO_LARGE_MARK = "Response too large";

export interface LoginInput {
  email: string;
  masterPassword: string;
  server: string;
}

export type LoginCheck = { ok: true; email: string; server: string } | { ok: false; message: ScreenMessage };

export function checkLoginInput({ email, masterPassword, server }: LoginInput): LoginCheck {
  const trimmed = email.trim();
  if (!trimmed || !masterPassword) return { ok: false, message: FILL_FIELDS };
  if (!isValidEmail(trimmed)) return { ok: false, message: FILL_FIELDS };
  if (masterPassword.length < MIN_MASTER_PASSWORD_LENGTH) return { ok: false, message: FILL_FIELDS };
  const normalized = normalizeServerUrl(server);
  if (normalized === null) return { ok: false, message: { text: UNTRANSLATED.invalidServerUrl } };
  return { ok: true, email: trimmed, server: normalized };
}

function setupRequiredMessage(error: unknown): string | null {
  if (error instanceof Error && (error as { type?: unknown }).type === REQUIRE_2FA_SETUP) return error.message;
  return null;
}

export function loginFailureMessage(error: unknown): ScreenMessage {
  const setup = setupRequiredMessage(error);
  if (setup !== null) return { text: setup };
  if (error instanceof ApiError) {
    const { status, data } = error.response;
    if (status === 401 || status === 400) return { key: "InvalidLoginCredentials" };
    const serverMessage = (data as { message?: unknown } | null)?.message;
    if (status === 403 && typeof serverMessage === "string" && serverMessage) return { text: serverMessage };
  }
  const message = error instanceof Error ? error.message : String(error);
  if (message.includes(TIMEOUT_MARK)) return { key: "ServerTimeoutError" };
  if (message.includes(TOO_LARGE_MARK)) return { key: "ServerResponseTooLarge" };
  if (CONNECTION_FAILURE_MARKS.some((mark) => message.includes(mark))) return { key: "ServerConnectionError" };
  return { key: "API500ErrorMessage" };
}

export type TwoFactorCheck = { ok: true; code: string } | { ok: false; message: ScreenMessage | null };

/** A refusal without a message means the submit quietly does nothing. */
export function checkTwoFactorInput(code: string, recovery: boolean): TwoFactorCheck {
  const trimmed = code.trim();
  if (!trimmed) return { ok: false, message: recovery ? { key: "EnterRecoveryCode" } : null };
  if (!recovery && trimmed.length !== VERIFICATION_CODE_LENGTH) return { ok: false, message: { key: "InvalidVerificationCode" } };
  return { ok: true, code: trimmed };
}

export function twoFactorFailureMessage(error: unknown): ScreenMessage {
  const setup = setupRequiredMessage(error);
  return setup !== null ? { text: setup } : { key: "InvalidVerificationCode" };
}
