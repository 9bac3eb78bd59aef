import { Download } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { getVersion } from "../../platform/app";
import { exportLogsFrom } from "../logExport";
import { AuthLayout } from "./AuthLayout";
import { LoginForm } from "./LoginForm";

function LoginFooter() {
  const { t } = useTranslation();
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
    setExporting(true);
    await exportLogsFrom("login", { exported: t("LogsExported"), failed: t("LogsExportFailed") });
    setExporting(false);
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
