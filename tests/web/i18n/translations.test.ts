import { afterEach, describe, expect, it, vi } from "vitest";
import { en, labelText } from "../../../web/src/i18n/en";
import { tr } from "../../../web/src/i18n/tr";

type I18nModule = typeof import("../../../web/src/i18n");

// The language is chosen once per page life, so each case starts a new page.
async function startPage(stored?: string) {
  localStorage.clear();
  if (stored !== undefined) localStorage.setItem("tornvale_desktop_locale", stored);
  vi.resetModules();
  const mod: I18nModule = await import("../../../web/src/i18n");
  return mod.initI18n();
}

afterEach(() => localStorage.clear());

describe("translation tables", () => {
  it("hold the same 195 keys in the same order, every text filled, none with a placeholder", () => {
    expect(Object.keys(en)).toHaveLength(195);
    expect(Object.keys(tr)).toEqual(Object.keys(en));
    for (const table of [en, tr]) {
      expect(Object.values(table).filter((text) => text.trim() === "")).toEqual([]);
      // A screen joins a text and its values in code, in the same order in both languages.
      expect(Object.values(table).filter((text) => /\{\{|\}\}/.test(text))).toEqual([]);
    }
  });

  it("start with the shared components' keys and end with the update card's", () => {
    const keys = Object.keys(en);
    expect(keys.slice(0, 4)).toEqual(["FailedToCopy", "Copied", "ServerURL", "EMailAddress"]);
    expect(keys.slice(-2)).toEqual(["Restarting", "Retry"]);
  });

  it.each([
    ["ServerURL", "Server URL"],
    ["HowItWorks", "How It Works"],
    ["IBAN", "IBAN"],
    ["ZIP", "ZIP"],
    ["URL", "URL"],
    ["New Password", "New Password"],
    ["Please fill all the necessary fields", "Please fill all the necessary fields"],
    ["Line2Name", "Line2 Name"],
    ["WindowsRegistryStatus", "Windows Registry Status"],
  ])("splits the label key %j into %j", (key, text) => {
    expect(labelText(key)).toBe(text);
  });

  it.each([
    ["ServerURL", "Server URL", "Sunucu URL"],
    ["MasterPassword", "Master Password", "Ana Şifre"],
    ["CardholderName", "Cardholder Name", "Kart Sahibi"],
    ["VeryStrong", "Very Strong", "Çok Güçlü"],
    ["EMailAddress", "E-Mail Address", "E-Posta Adresi"],
    ["InvalidLoginCredentials", "Invalid e-mail address or master password.", "E-posta adresi veya ana şifre hatalı."],
    ["FailedToCopy", "Failed to copy password", "Şifre kopyalanamadı"],
    ["TOTPSecret", "TOTP Secret", "TOTP Gizli Anahtarı"],
    ["AddressLine1", "Address Line 1", "Adres Satırı 1"],
    ["TimeoutOnClose", "On app close", "Uygulama kapanınca"],
    ["English", "English", "İngilizce"],
    ["Logout", "Logout", "Çıkış Yap"],
    ["SignInExpired", "Your sign-in has expired. Please sign in again.", "Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın."],
    [
      "SecretStoreNotCleared",
      "The system's secret store could not be cleared. The next start will not open the vault from it and will try again.",
      "Sistemin gizli anahtar deposu temizlenemedi. Bir sonraki açılışta kasa oradan açılmayacak ve temizleme yeniden denenecek.",
    ],
  ] as const)("%s reads %j and %j", (key, english, turkish) => {
    expect(en[key]).toBe(english);
    expect(tr[key]).toBe(turkish);
  });
});

describe("start-up language", () => {
  it.each([
    ["nothing stored", undefined, "en", "Invalid e-mail address or master password."],
    ["English", "en", "en", "Invalid e-mail address or master password."],
    ["Turkish", "tr", "tr", "E-posta adresi veya ana şifre hatalı."],
    ["an unknown language", "de", "de", "Invalid e-mail address or master password."],
  ])("with %s stored the language is %j", async (_name, stored, language, text) => {
    const i18n = await startPage(stored);
    expect(i18n.language).toBe(language);
    expect(i18n.t("InvalidLoginCredentials")).toBe(text);
  });

  it("falls back to English for a key Turkish lacks, and to the key itself for one neither has", async () => {
    const i18n = await startPage("tr");
    i18n.addResource("en", "translation", "OnlyInEnglish", "English only");
    const t = i18n.t as (key: string) => string;
    expect(t("OnlyInEnglish")).toBe("English only");
    expect(t("NoSuchKey")).toBe("NoSuchKey");
  });

  it("inserts texts unescaped and takes phrase keys whole", async () => {
    const i18n = await startPage("en");
    expect(i18n.t("Please fill all the necessary fields")).toBe("Please fill all the necessary fields");
    expect(i18n.t("SignOutDifferentAccount")).toBe("Sign out / use a different account");
    expect(i18n.options.interpolation?.escapeValue).toBe(false);
  });

  it("switches every lookup at once", async () => {
    const i18n = await startPage("tr");
    expect(i18n.t("Settings")).toBe("Ayarlar");
    await i18n.changeLanguage("en");
    expect(i18n.t("Settings")).toBe("Settings");
  });
});
