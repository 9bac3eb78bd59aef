// The settings page's small decisions, apart from its components.

import type { VaultTimeout } from "../../platform/sessionSettings";

/** A timeout option's text back to its value: "on_close" and "never" stay text, minutes become numbers. */
export function timeoutFromOption(text: string): VaultTimeout {
  return text === "on_close" || text === "never" ? text : (Number(text) as VaultTimeout);
}

/** What a failure says for a toast: an error's message, a thrown text itself, else nothing. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

/** The toast of a failed biometric switch: the fixed text, then the reason when there is one. */
export function biometricFailureToast(base: string, error: unknown): string {
  const reason = failureText(error);
  return reason === "" ? base : `${base} ${reason}`;
}

/**
 * The warning of a failed update check: the fixed text, then the reason in
 * parentheses. The updater plug-in rejects with plain text, so a thrown text is
 * a reason as much as an error's message.
 */
export function updateCheckFailureToast(base: string, error: unknown): string {
  const reason = failureText(error);
  return reason === "" ? base : `${base} (${reason})`;
}
