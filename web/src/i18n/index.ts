import i18next, { type i18n } from "i18next";
import { initReactI18next } from "react-i18next";
import { en, type TranslationKey } from "./en";
import { tr } from "./tr";

export { en, labelText, type TranslationKey } from "./en";
export { tr } from "./tr";
export { UNTRANSLATED } from "./untranslated";

export const LOCALE_STORAGE_KEY = "tornvale_desktop_locale";
export const FALLBACK_LANGUAGE = "en";
export type Language = "en" | "tr";

declare module "i18next" {
  interface CustomTypeOptions {
    defaultNS: "translation";
    resources: { translation: typeof en };
    keySeparator: false;
    nsSeparator: false;
  }
}

/** The language chosen at start: the stored text unchanged, or English when nothing is stored. */
export function storedLanguage(): string {
  try {
    return window.localStorage.getItem(LOCALE_STORAGE_KEY) ?? FALLBACK_LANGUAGE;
  } catch {
    return FALLBACK_LANGUAGE;
  }
}

/**
 * Sets up the translation lookup before the first screen is drawn. It runs
 * synchronously (the tables are in the bundle), so the first frame is already in
 * the chosen language. An unknown stored language reads every text in English; a
 * key in neither table reads as the key itself.
 */
export function initI18n(): i18n {
  void i18next.use(initReactI18next).init({
    resources: { en: { translation: en }, tr: { translation: tr } },
    lng: storedLanguage(),
    fallbackLng: FALLBACK_LANGUAGE,
    // Keys are flat and one of them is a phrase; no text holds a separator.
    keySeparator: false,
    nsSeparator: false,
    // Texts reach the page only as React text, never as markup.
    interpolation: { escapeValue: false },
    initAsync: false,
    returnNull: false,
  });
  return i18next;
}

/** Keys that name a text of the tables; handy for option lists such as the vault timeouts. */
export function isTranslationKey(key: string): key is TranslationKey {
  return Object.prototype.hasOwnProperty.call(en, key);
}
