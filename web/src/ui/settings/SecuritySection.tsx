import { Shield } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { isTranslationKey } from "../../i18n";
import { isBiometricUnlockAvailable, isBiometricUnlockEnabled } from "../../platform/biometric";
import { appLogger, errorLogFields } from "../../platform/logger";
import {
  readSessionSettings,
  saveSessionSettings,
  VAULT_TIMEOUT_OPTIONS,
  type SessionSettings,
  type VaultTimeoutAction,
} from "../../platform/sessionSettings";
import { uiStore } from "../../platform/uiStore";
import { authStore, useAuthStore } from "../../vault/authStore";
import { Dropdown } from "../components/Dropdown";
import { Card, PageSection } from "../components/Page";
import { useShownRef } from "../components/useShownRef";
import { SettingsRow, Switch } from "./SettingsControls";
import { biometricFailureToast, timeoutFromOption } from "./settingsRules";

const ACTIONS: ReadonlyArray<{ value: VaultTimeoutAction; key: "Lock" | "Logout" }> = [
  { value: "lock", key: "Lock" },
  { value: "logout", key: "Logout" },
];

export function SecuritySection() {
  const { t } = useTranslation();
  // The watcher reads the stored settings when its next run starts; this copy only draws the page.
  const [settings, setSettings] = useState<SessionSettings>(readSessionSettings);

  const changeTimeout = (text: string) => {
    const next = timeoutFromOption(text);
    saveSessionSettings({ vaultTimeout: next });
    setSettings((current) => ({ ...current, vaultTimeout: next }));
    void appLogger.info("settings.vault_timeout_changed", "Vault timeout setting changed", {
      previous_timeout: settings.vaultTimeout,
      new_timeout: next,
    });
  };

  const changeAction = (next: VaultTimeoutAction) => {
    saveSessionSettings({ vaultTimeoutAction: next });
    setSettings((current) => ({ ...current, vaultTimeoutAction: next }));
    void appLogger.info("settings.vault_timeout_action_changed", "Vault timeout action changed", {
      previous_action: settings.vaultTimeoutAction,
      new_action: next,
    });
  };

  return (
    <PageSection title={t("Security")} icon={Shield}>
      <Card>
        <SettingsRow title={t("VaultTimeout")} description={t("VaultTimeoutDesc")}>
          <Dropdown
            value={String(settings.vaultTimeout)}
            options={VAULT_TIMEOUT_OPTIONS.map(({ value, labelKey }) => ({
              value: String(value),
              label: isTranslationKey(labelKey) ? t(labelKey) : labelKey,
            }))}
            onChange={changeTimeout}
            ariaLabel={t("VaultTimeout")}
            minWidth="min-w-40"
          />
        </SettingsRow>
        <SettingsRow title={t("VaultTimeoutAction")} description={t("VaultTimeoutActionDesc")}>
          <Dropdown
            value={settings.vaultTimeoutAction}
            options={ACTIONS.map(({ value, key }) => ({ value, label: t(key) }))}
            onChange={changeAction}
            ariaLabel={t("VaultTimeoutAction")}
          />
        </SettingsRow>
        <BiometricRow />
      </Card>
    </PageSection>
  );
}

function BiometricRow() {
  const { t } = useTranslation();
  const shown = useShownRef();
  const locked = useAuthStore((state) => state.locked);
  const hasUserKey = useAuthStore((state) => state.userKey !== null);
  const [available, setAvailable] = useState(false);
  const [enabled, setEnabled] = useState(isBiometricUnlockEnabled);
  const [busy, setBusy] = useState(true);

  useEffect(() => {
    void (async () => {
      const offered = await isBiometricUnlockAvailable().catch(() => false);
      if (!shown.current) return;
      setAvailable(offered);
      setEnabled(isBiometricUnlockEnabled());
      setBusy(false);
    })();
  }, [shown]);

  const toggle = async () => {
    const wanted = !enabled;
    void appLogger.info("settings.biometric_unlock_change_requested", "Biometric unlock setting change requested", { enabled: wanted });
    setBusy(true);
    try {
      const auth = authStore.getState();
      await (wanted ? auth.enableBiometricUnlock() : auth.disableBiometricUnlock());
      if (shown.current) setEnabled(wanted);
      void appLogger.info("settings.biometric_unlock_changed", "Biometric unlock setting changed", { enabled: wanted });
      uiStore.getState().addNotification("success", t(wanted ? "TouchIDUnlockEnabled" : "TouchIDUnlockDisabled"));
    } catch (error) {
      void appLogger.error("settings.biometric_unlock_failed", "Touch ID unlock setting update failed", errorLogFields(error));
      uiStore.getState().addNotification("error", biometricFailureToast(t("TouchIDUnlockUpdateFailed"), error));
    } finally {
      if (shown.current) setBusy(false);
    }
  };

  return (
    <SettingsRow title={t("UnlockWithTouchID")} description={t(available ? "UnlockWithTouchIDDesc" : "TouchIDUnlockUnavailable")}>
      <Switch
        label={t("UnlockWithTouchID")}
        checked={enabled}
        disabled={busy || !available || locked || !hasUserKey}
        onChange={() => void toggle()}
      />
    </SettingsRow>
  );
}
