import { Download } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { getVersion } from "../../platform/app";
import { appLogger, errorLogFields, exportAppLogs } from "../../platform/logger";
import { useUiStore } from "../../platform/uiStore";
import { AuthLayout } from "./AuthLayout";
import { LoginForm } from "./LoginForm";

function LoginFooter() {
  const { t } = useTranslation();
  const addNotification = useUiStore((s) => s.addNotification);
  const [version, setVersion] = useState<string | null>(null);
  const [exporting, setExporting] = useState(false);

  useEffect(() => {
    let shown = true;
    getVersion().then(
      (value) => {
        if (shown) setVersion(value);
      },
      () => undefined, // the footer stays without a version
    );
    return () => {
      shown = false;
    };
  }, []);

  async function exportLogs() {
    void appLogger.info("login.export_logs_requested", "App log export requested from login");
    setExporting(true);
    try {
      if (await exportAppLogs()) {
        void appLogger.info("login.export_logs_succeeded", "App log export completed from login");
        addNotification("success", t("LogsExported"));
      } else {
        void appLogger.info("login.export_logs_cancelled", "App log export cancelled from login");
      }
    } catch (error) {
      addNotification("warning", t("LogsExportFailed"));
      void appLogger.error("login.export_logs_failed", "Failed to export app logs from login", errorLogFields(error));
    } finally {
      setExporting(false);
    }
  }

  return (
    <div className="flex items-center justify-between px-6 pb-4 text-xs text-text-muted" data-testid="login-footer">
      <span>{version ? `${UNTRANSLATED.productFooterVersionPrefix}${version}` : UNTRANSLATED.productFooter}</span>
      <button
        type="button"
        className="inline-flex items-center gap-1.5 transition-colors hover:text-text-secondary disabled:cursor-not-allowed disabled:opacity-50"
        onClick={() => void exportLogs()}
        disabled={exporting}
      >
        <Download size={13} aria-hidden="true" />
        {exporting ? t("ExportingLogs") : t("ExportLogs")}
      </button>
    </div>
  );
}

export function LoginScreen() {
  return (
    <AuthLayout footer={<LoginFooter />}>
      <LoginForm />
    </AuthLayout>
  );
}
