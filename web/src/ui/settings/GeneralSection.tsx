import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { LOCALE_STORAGE_KEY, UNTRANSLATED, type Language, type TranslationKey } from "../../i18n";
import { appLogger, errorLogFields } from "../../platform/logger";
import { writeStorage } from "../../platform/storage";
import { uiStore, useUiStore, type ColorTheme } from "../../platform/uiStore";
import { Dropdown } from "../components/Dropdown";
import { Card, PageSection } from "../components/Page";
import { useShownRef } from "../components/useShownRef";
import { isLaunchAtLoginEnabled, isLaunchAtLoginSupported, setLaunchAtLogin } from "../updates/launchAtLoginService";
import { SettingsRow, Switch } from "./SettingsControls";

const LANGUAGES: ReadonlyArray<{ value: Language; key: TranslationKey }> = [
  { value: "en", key: "English" },
  { value: "tr", key: "Turkish" },
];

const THEMES: ReadonlyArray<{ value: ColorTheme; icon: LucideIcon; label: string }> = [
  { value: "light", icon: Sun, label: UNTRANSLATED.themeLight },
  { value: "dark", icon: Moon, label: UNTRANSLATED.themeDark },
  { value: "system", icon: Monitor, label: UNTRANSLATED.themeSystem },
];

export function GeneralSection() {
  const { t } = useTranslation();
  return (
    <PageSection title={t("General")}>
      <Card>
        <LaunchAtLoginRow />
        <LanguageRow />
        <ThemeRow />
      </Card>
    </PageSection>
  );
}

function LaunchAtLoginRow() {
  const { t } = useTranslation();
  const shown = useShownRef();
  const [enabled, setEnabled] = useState(false);
  const [busy, setBusy] = useState(true);
  const [supported, setSupported] = useState(true);

  useEffect(() => {
    void (async () => {
      let on = false;
      let usable = false;
      try {
        usable = await isLaunchAtLoginSupported();
        if (usable) on = await isLaunchAtLoginEnabled();
      } catch {
        usable = false;
        on = false;
      }
      if (!shown.current) return;
      setSupported(usable);
      setEnabled(on);
      setBusy(false);
    })();
  }, [shown]);

  const toggle = async () => {
    const wanted = !enabled;
    void appLogger.info("settings.launch_at_login_change_requested", "Launch at login change requested", { enabled: wanted });
    setBusy(true);
    try {
      await setLaunchAtLogin(wanted);
      if (shown.current) setEnabled(wanted);
      void appLogger.info("settings.launch_at_login_changed", "Launch at login setting changed", { enabled: wanted });
      uiStore.getState().addNotification("success", t(wanted ? "LaunchAtLoginEnabled" : "LaunchAtLoginDisabled"));
    } catch (error) {
      void appLogger.error("settings.launch_at_login_change_failed", "Launch at login setting update failed", {
        ...errorLogFields(error),
        requested_enabled: wanted,
      });
      uiStore.getState().addNotification("error", t("LaunchAtLoginUpdateFailed"));
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  return (
    <SettingsRow title={t("LaunchAtLogin")} description={t(supported ? "LaunchAtLoginDesc" : "LaunchAtLoginUnsupported")}>
      <Switch label={t("LaunchAtLogin")} checked={enabled} disabled={busy || !supported} onChange={() => void toggle()} />
    </SettingsRow>
  );
}

function LanguageRow() {
  const { t, i18n } = useTranslation();
  const change = (language: string) => {
    const previous = i18n.language;
    void i18n.changeLanguage(language);
    writeStorage(LOCALE_STORAGE_KEY, language);
    void appLogger.info("settings.language_changed", "Language setting changed", {
      previous_language: previous,
      new_language: language,
    });
  };
  return (
    <SettingsRow title={t("Language")} description={t("ChooseLanguage")}>
      <Dropdown
        value={i18n.language}
        options={LANGUAGES.map(({ value, key }) => ({ value, label: t(key) }))}
        onChange={change}
        ariaLabel={t("Language")}
      />
    </SettingsRow>
  );
}

function ThemeRow() {
  const theme = useUiStore((state) => state.theme);
  const choose = (next: ColorTheme) => {
    if (next === theme) return;
    uiStore.getState().setTheme(next);
    void appLogger.info("settings.theme_changed", "Theme setting changed", { previous_theme: theme, new_theme: next });
  };
  return (
    <SettingsRow title={UNTRANSLATED.themeSectionTitle} description={UNTRANSLATED.themeSectionDesc}>
      <div className="flex overflow-hidden rounded-lg border border-border" role="group" aria-label={UNTRANSLATED.themeSectionTitle}>
        {THEMES.map(({ value, icon: Icon, label }) => (
          <button
            key={value}
            type="button"
            aria-pressed={value === theme}
            className={
              "flex items-center gap-1.5 px-3 py-1.5 text-xs font-medium transition-colors " +
              (value === theme ? "bg-primary text-white" : "bg-surface text-text-secondary hover:text-text-primary")
            }
            onClick={() => choose(value)}
          >
            <Icon size={13} aria-hidden="true" />
            {label}
          </button>
        ))}
      </div>
    </SettingsRow>
  );
}
