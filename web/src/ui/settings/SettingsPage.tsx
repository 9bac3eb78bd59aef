import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { UNTRANSLATED } from "../../i18n";
import { getVersion } from "../../platform/app";
import { PageColumn } from "../components/Page";
import { useShownRef } from "../components/useShownRef";
import { DiagnosticsSection } from "./DiagnosticsSection";
import { GeneralSection } from "./GeneralSection";
import { SecuritySection } from "./SecuritySection";
import { TransferSection } from "./TransferSection";
import { UpdatesSection } from "./UpdatesSection";

/** Every preference of the application; each control acts at once. */
export function SettingsPage() {
  const { t } = useTranslation();
  const version = useApplicationVersion();
  return (
    <PageColumn title={t("Settings")} subtitle={t("AppPreferences")}>
      <GeneralSection />
      <SecuritySection />
      <UpdatesSection />
      <TransferSection />
      <DiagnosticsSection />
      {version !== null && (
        <p className="text-center text-xs text-text-muted" data-testid="settings-version">{`${UNTRANSLATED.productFooterVersionPrefix}${version}`}</p>
      )}
    </PageColumn>
  );
}

/** The application's version from the host's app plug-in; null until known or after a failure. */
function useApplicationVersion(): string | null {
  const shown = useShownRef();
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    getVersion().then(
      (answer) => shown.current && setVersion(answer),
      () => undefined,
    );
  }, [shown]);
  return version;
}
