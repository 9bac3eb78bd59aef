import { useState } from "react";
import { useTranslation } from "react-i18next";
import { appLogger, errorLogFields } from "../../platform/logger";
import { uiStore } from "../../platform/uiStore";
import { Button } from "../components/Button";
import { Card, PageSection } from "../components/Page";
import { useShownRef } from "../components/useShownRef";
import { checkForUpdate, installUpdate, isAutoUpdateEnabled, setAutoUpdateEnabled } from "../updates/updaterService";
import { SettingsRow, Switch } from "./SettingsControls";
import { updateCheckFailureToast } from "./settingsRules";

export function UpdatesSection() {
  const { t } = useTranslation();
  const shown = useShownRef();
  const [autoUpdate, setAutoUpdate] = useState(isAutoUpdateEnabled);
  const [checking, setChecking] = useState(false);
  const [installing, setInstalling] = useState(false);
  const [pendingVersion, setPendingVersion] = useState<string | null>(null);
  const notify = uiStore.getState().addNotification;
  // Page state is dropped once the page is left; toasts and records still tell the outcome.
  const ifShown = (apply: () => void) => shown.current && apply();

  const toggleAutoUpdate = () => {
    const next = !autoUpdate;
    setAutoUpdateEnabled(next);
    setAutoUpdate(next);
    void appLogger.info("settings.auto_update_changed", "Auto update setting changed", { enabled: next });
  };

  const check = async () => {
    void appLogger.info("settings.update_check_requested", "Manual update check requested");
    setChecking(true);
    try {
      const offer = await checkForUpdate();
      if (offer) {
        const version = offer.version || null;
        ifShown(() => setPendingVersion(version));
        void appLogger.info("settings.update_available", "Update is available", { version });
        notify("info", t("UpdateAvailable"));
      } else {
        ifShown(() => setPendingVersion(null));
        void appLogger.info("settings.update_not_available", "No update is available");
        notify("success", t("AlreadyUpToDate"));
      }
    } catch (error) {
      notify("warning", updateCheckFailureToast(t("UpdateCheckUnavailable"), error));
      void appLogger.error("settings.update_check_failed", "Update check failed from settings", errorLogFields(error));
      console.error("Update check failed", error);
    } finally {
      ifShown(() => setChecking(false));
    }
  };

  const install = async () => {
    void appLogger.info("settings.update_install_requested", "Install update requested", { pending_version: pendingVersion });
    setInstalling(true);
    try {
      // The offer may have been withdrawn since the check that showed it.
      const offer = await checkForUpdate();
      if (!offer) {
        ifShown(() => setPendingVersion(null));
        void appLogger.info("settings.update_install_skipped", "Install update skipped because no update is available");
        notify("success", t("AlreadyUpToDate"));
        return;
      }
      void appLogger.info("settings.update_install_started", "Installing available update", { version: offer.version });
      await installUpdate(offer);
    } catch (error) {
      void appLogger.error("settings.update_install_failed", "Update install failed from settings", errorLogFields(error));
      notify("error", t("UpdateFailed"));
    } finally {
      ifShown(() => setInstalling(false));
    }
  };

  return (
    <PageSection title={t("Updates")}>
      <Card>
        <SettingsRow title={t("AutoUpdateChecks")} description={t("AutoCheckUpdatesDesc")}>
          <Switch label={t("AutoUpdateChecks")} checked={autoUpdate} onChange={toggleAutoUpdate} />
        </SettingsRow>
        <div className="flex flex-wrap items-center justify-between gap-3 px-4 py-3">
          <button
            type="button"
            className="text-sm font-medium text-primary transition-colors hover:text-primary-hover disabled:cursor-not-allowed disabled:opacity-50"
            disabled={checking || installing}
            onClick={() => void check()}
          >
            {checking ? t("Checking") : t("CheckForUpdates")}
          </button>
          {pendingVersion !== null && (
            <div className="flex items-center gap-3">
              <span className="text-xs text-text-secondary">{`${t("UpdateToVersion")} ${pendingVersion}`}</span>
              <Button size="sm" disabled={installing || checking} onClick={() => void install()}>
                {installing ? t("Checking") : t("InstallUpdate")}
              </Button>
            </div>
          )}
        </div>
      </Card>
    </PageSection>
  );
}
