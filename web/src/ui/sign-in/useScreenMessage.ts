import { useCallback } from "react";
import { useTranslation } from "react-i18next";
import type { ScreenMessage } from "./signInRules";

/** Turns a screen message into the text to show in the current language. */
export function useScreenMessage(): (message: ScreenMessage) => string {
  const { t } = useTranslation();
  return useCallback((message: ScreenMessage) => ("key" in message ? t(message.key) : message.text), [t]);
}
