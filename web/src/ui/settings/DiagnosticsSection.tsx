import { Copy, Download, FolderOpen } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { appLogger, errorLogFields, getAppLogPath } from "../../platform/logger";
import { revealItemInDir } from "../../platform/opener";
import { uiStore } from "../../platform/uiStore";
import { Card, PageSection } from "../components/Page";
import { exportLogsFrom } from "../logExport";
import { useShownRef } from "../components/useShownRef";
import { ActionRow } from "./SettingsControls";

const PATH_BUTTON = "rounded-md p-1 text-primary transition-colors hover:bg-primary/10";

export function DiagnosticsSection() {
  const { t } = useTranslation();
  const shown = useShownRef();
  const [exporting, setExporting] = useState(false);
  const [logPath, setLogPath] = useState<string | null>(null);
  const notify = uiStore.getState().addNotification;

  useEffect(() => {
    getAppLogPath().then(
      (path) => shown.current && setLogPath(path),
      () => undefined,
    );
  }, [shown]);

  const exportLogs = async () => {
    setExporting(true);
    await exportLogsFrom("settings", { exported: t("LogsExported"), failed: t("LogsExportFailed") });
    if (shown.current) setExporting(false);
  };

  const copyPath = async (path: string) => {
    try {
      await navigator.clipboard.writeText(path);
      void appLogger.info("settings.log_path_copied", "App log path copied to clipboard");
      notify("success", t("LogsPathCopied"));
    } catch (error) {
      notify("warning", t("LogsPathCopyFailed"));
      void appLogger.error("settings.copy_log_path_failed", "Failed to copy app log path", errorLogFields(error));
    }
  };

  const revealPath = async (path: string) => {
    try {
      await revealItemInDir(path);
      void appLogger.info("settings.log_path_revealed", "App log path revealed in file manager");
    } catch (error) {
      notify("warning", t("LogsPathOpenFailed"));
      void appLogger.error("settings.reveal_log_path_failed", "Failed to reveal app log path", errorLogFields(error));
    }
  };

  return (
    <PageSection title={t("Diagnostics")}>
      <Card>
        <ActionRow
          title={t("ExportLogs")}
          description={exporting ? t("ExportingLogs") : t("ExportLogsDesc")}
          icon={Download}
          disabled={exporting}
          onClick={() => void exportLogs()}
        />
      </Card>
      {logPath !== null && (
        <div className="mt-3 rounded-xl border border-primary/20 bg-primary/5 px-4 py-3" data-testid="log-path">
          <div className="flex items-center justify-between gap-2">
            <span className="text-[11px] font-semibold uppercase tracking-wider text-primary">{t("LogFilePath")}</span>
            <span className="flex items-center gap-1">
              <button type="button" className={PATH_BUTTON} title={t("Copy")} aria-label={t("Copy")} onClick={() => void copyPath(logPath)}>
                <Copy size={14} aria-hidden="true" />
              </button>
              <button
                type="button"
                className={PATH_BUTTON}
                title={t("OpenLogFolder")}
                aria-label={t("OpenLogFolder")}
                onClick={() => void revealPath(logPath)}
              >
                <FolderOpen size={14} aria-hidden="true" />
              </button>
            </span>
          </div>
          <p className="mt-1 font-mono text-[11px] break-all text-text-secondary select-text">{logPath}</p>
        </div>
      )}
    </PageSection>
  );
}
