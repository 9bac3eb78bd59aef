import { CircleAlert, CircleCheck, Download, RefreshCw, X } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { appLogger, errorLogFields } from "../../platform/logger";
import { Button } from "../components/Button";
import { downloadProgress } from "./downloadProgress";
import { checkForUpdate, installUpdate, isAutoUpdateEnabled } from "./updaterService";

export type UpdateStatus = "idle" | "available" | "downloading" | "ready" | "error";

/** How long after start the background check waits, so it does not compete with the first screen. */
export const BACKGROUND_CHECK_DELAY_MS = 3_000;

/** The floating card that offers an update found in the background and installs it with visible progress. */
export function UpdateNotifier() {
  const { t } = useTranslation();
  const [status, setStatus] = useState<UpdateStatus>("idle");
  const [progress, setProgress] = useState(0);
  const [dismissed, setDismissed] = useState(false);
  const [version, setVersion] = useState("");

  const backgroundCheck = useCallback(async () => {
    try {
      const offer = await checkForUpdate();
      if (!offer) return;
      setVersion(offer.version ?? "");
      setStatus("available");
    } catch (error) {
      void appLogger.error("update_notifier.auto_check_failed", "Background update check failed", errorLogFields(error));
    }
  }, []);

  useEffect(() => {
    // Read once: switching automatic checks on later waits for the next start.
    if (!isAutoUpdateEnabled()) return;
    const timer = setTimeout(() => void backgroundCheck(), BACKGROUND_CHECK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [backgroundCheck]);

  const install = async () => {
    setStatus("downloading");
    setProgress(0);
    try {
      // The offer found in the background may be gone or superseded by now.
      const offer = await checkForUpdate();
      if (!offer) {
        setStatus("idle");
        return;
      }
      setVersion(offer.version ?? "");
      const track = downloadProgress();
      await installUpdate(offer, (event) => {
        const percent = track(event);
        if (percent !== null) setProgress(percent);
      });
      setStatus("ready");
    } catch (error) {
      void appLogger.error("update_notifier.install_failed", "Update install failed from notifier", errorLogFields(error));
      setStatus("error");
    }
  };

  const retry = () => {
    setStatus("idle");
    setProgress(0);
    void backgroundCheck();
  };

  if (status === "idle" || dismissed) return null;

  const dismiss = (
    <button
      type="button"
      aria-label={t("Hide")}
      className="shrink-0 rounded p-0.5 text-white/60 transition-colors hover:text-white"
      onClick={() => setDismissed(true)}
    >
      <X size={16} aria-hidden="true" />
    </button>
  );

  return (
    <div
      role="status"
      data-update-status={status}
      className="fixed bottom-4 left-4 z-[100] w-80 rounded-xl border border-white/10 bg-sidebar-bg p-4 text-white shadow-2xl"
    >
      {status === "available" && (
        <div className="flex items-start gap-3">
          <Download size={18} className="mt-0.5 shrink-0 text-primary-light" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">{t("UpdateAvailable")}</p>
            {version !== "" && <p className="mt-0.5 text-xs text-white/60">{`${t("UpdateToVersion")} ${version}`}</p>}
            <Button size="sm" className="mt-3" onClick={() => void install()}>
              {t("InstallUpdate")}
            </Button>
          </div>
          {dismiss}
        </div>
      )}

      {status === "downloading" && (
        <div>
          <div className="flex items-center gap-3">
            <RefreshCw size={16} className="shrink-0 animate-spin text-primary-light" aria-hidden="true" />
            <p className="text-sm font-medium">{progress > 0 ? `${progress}%` : t("Checking")}</p>
          </div>
          <div className="mt-3 h-1 w-full overflow-hidden rounded-full bg-white/10">
            <div
              role="progressbar"
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={progress}
              className="h-full rounded-full bg-primary transition-all duration-300"
              style={{ width: `${progress}%` }}
            />
          </div>
        </div>
      )}

      {status === "ready" && (
        <div className="flex items-center gap-3">
          <CircleCheck size={18} className="shrink-0 text-green-400" aria-hidden="true" />
          <p className="text-sm font-medium">{t("Restarting")}</p>
        </div>
      )}

      {status === "error" && (
        <div className="flex items-start gap-3">
          <CircleAlert size={18} className="mt-0.5 shrink-0 text-red-400" aria-hidden="true" />
          <div className="min-w-0 flex-1">
            <p className="text-sm font-medium">{t("UpdateFailed")}</p>
            <button
              type="button"
              className="mt-3 rounded-lg bg-white/10 px-3 py-1.5 text-xs font-medium text-white transition-colors hover:bg-white/20"
              onClick={retry}
            >
              {t("Retry")}
            </button>
          </div>
          {dismiss}
        </div>
      )}
    </div>
  );
}
