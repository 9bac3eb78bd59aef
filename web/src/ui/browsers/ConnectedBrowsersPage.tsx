import { Globe, Info, RefreshCw, Trash2, Wifi, type LucideIcon } from "lucide-react";
import { useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n";
import type { NativeHostDiagnostics, WindowsRegistryDiagnostics } from "../../platform/browsers";
import { Card, PageColumn, PageSection, StatusPill } from "../components/Page";
import { formatExtensionOrigin } from "./formatExtensionOrigin";
import { useConnectedBrowsers } from "./useConnectedBrowsers";

const STEPS: ReadonlyArray<{ icon: LucideIcon; key: TranslationKey }> = [
  { icon: Globe, key: "InstallExtension" },
  { icon: Wifi, key: "KeepAppRunning" },
  { icon: Info, key: "ExtensionAutoConnect" },
];

const HEADING_BUTTON =
  "inline-flex items-center gap-1 rounded-md px-2 py-1 text-xs font-medium text-primary transition-colors hover:bg-primary/10";

const NOTE_BOX = "rounded-xl border border-border bg-surface-secondary px-4 py-3 text-sm text-text-secondary";

/** The browser extensions paired with this desktop application. */
export function ConnectedBrowsersPage() {
  const { t, i18n } = useTranslation();
  const [panelShown, setPanelShown] = useState(false);
  const state = useConnectedBrowsers(panelShown, i18n.language);
  const toggleLabel = panelShown ? t("Hide") : t("Show");

  return (
    <PageColumn title={t("ConnectedBrowsers")} subtitle={t("BrowserExtensionsConnected")}>
      <PageSection title={t("ActiveConnections")}>
        {state.browsers.length > 0 ? (
          <Card>
            {state.browsers.map(({ origin }, index) => (
              <div key={`${origin}-${index}`} className="flex items-center gap-3 px-4 py-3" data-testid="browser-row">
                <Globe size={18} className="shrink-0 text-primary" aria-hidden="true" />
                <span className="min-w-0 flex-1 truncate text-sm text-text-primary" title={formatExtensionOrigin(origin)}>
                  {formatExtensionOrigin(origin)}
                </span>
                <StatusPill tone="good">{t("Connected")}</StatusPill>
                <button
                  type="button"
                  className="rounded-md p-1.5 text-text-muted transition-colors hover:text-red-500"
                  title={t("Remove")}
                  aria-label={t("Remove")}
                  onClick={() => state.remove(origin)}
                >
                  <Trash2 size={15} aria-hidden="true" />
                </button>
              </div>
            ))}
          </Card>
        ) : (
          <div className="flex flex-col items-center rounded-xl border border-border bg-surface-secondary px-6 py-8 text-center">
            <Globe size={40} className="text-text-muted" aria-hidden="true" />
            <p className="mt-3 text-sm font-medium text-text-primary">{t("NoBrowsersConnected")}</p>
            <p className="mt-1 max-w-sm text-xs text-text-muted">{t("OpenExtensionHint")}</p>
          </div>
        )}
      </PageSection>

      <PageSection
        title={t("NativeHostDiagnostics")}
        actions={
          <>
            {panelShown && (
              <button type="button" className={HEADING_BUTTON} onClick={state.refreshDiagnostics}>
                <RefreshCw size={12} aria-hidden="true" />
                {t("Refresh")}
              </button>
            )}
            <button
              type="button"
              className={HEADING_BUTTON}
              title={toggleLabel}
              aria-expanded={panelShown}
              onClick={() => setPanelShown((shown) => !shown)}
            >
              {toggleLabel}
            </button>
          </>
        }
      >
        {panelShown ? (
          <div className="flex flex-col gap-3">
            <p className="text-xs text-text-muted">{t("NativeHostDiagnosticsDesc")}</p>
            <DiagnosticsPanel {...state} />
          </div>
        ) : (
          <p className={NOTE_BOX}>{t("NativeHostDiagnosticsDesc")}</p>
        )}
      </PageSection>

      <PageSection title={t("HowItWorks")}>
        <Card>
          {STEPS.map(({ icon: Icon, key }) => (
            <div key={key} className="flex items-center gap-3 px-4 py-3">
              <span className="flex h-8 w-8 shrink-0 items-center justify-center rounded-full bg-primary/10">
                <Icon size={15} className="text-primary" aria-hidden="true" />
              </span>
              <span className="text-sm text-text-primary">{t(key)}</span>
            </div>
          ))}
        </Card>
      </PageSection>
    </PageColumn>
  );
}

function DiagnosticsPanel({
  diagnostics,
  diagnosticsFailed,
  diagnosticsLoading,
}: {
  diagnostics: NativeHostDiagnostics | null;
  diagnosticsFailed: boolean;
  diagnosticsLoading: boolean;
}) {
  const { t } = useTranslation();
  if (diagnosticsFailed) {
    return (
      <p role="alert" className="rounded-xl border border-red-500/30 bg-red-500/10 px-4 py-3 text-sm text-red-400">
        {t("NativeHostDiagnosticsUnavailable")}
      </p>
    );
  }
  if (!diagnostics) {
    return <p className={NOTE_BOX}>{diagnosticsLoading ? t("Checking") : t("NativeHostDiagnosticsUnavailable")}</p>;
  }
  const presence = (present: boolean) => <StatusPill tone={present ? "good" : "bad"}>{present ? t("Present") : t("Missing")}</StatusPill>;
  return (
    <Card className="text-sm" data-testid="diagnostics">
      <DiagnosticsRow label={t("ManifestPath")}>
        <code className="font-mono text-xs break-all text-text-primary select-text">{diagnostics.manifestPath}</code>
      </DiagnosticsRow>
      <DiagnosticsRow label={t("ManifestStatus")}>{presence(diagnostics.manifestExists)}</DiagnosticsRow>
      <DiagnosticsRow label={t("HostExecutablePath")}>
        {diagnostics.hostPath ? (
          <code className="font-mono text-xs break-all text-text-primary select-text">{diagnostics.hostPath}</code>
        ) : (
          <span className="text-text-muted">{t("NotAvailable")}</span>
        )}
      </DiagnosticsRow>
      <DiagnosticsRow label={t("HostExecutableStatus")}>{presence(diagnostics.hostExists)}</DiagnosticsRow>
      <DiagnosticsRow label={t("AllowedOrigins")}>
        {diagnostics.allowedOrigins.length > 0 ? (
          <ul className="flex flex-col gap-0.5">
            {diagnostics.allowedOrigins.map((origin, index) => (
              <li key={`${origin}-${index}`} className="font-mono text-xs break-all text-text-primary select-text">
                {origin}
              </li>
            ))}
          </ul>
        ) : (
          <span className="text-text-muted">{t("NotAvailable")}</span>
        )}
      </DiagnosticsRow>
      {diagnostics.windowsRegistry && <RegistryRows registry={diagnostics.windowsRegistry} />}
    </Card>
  );
}

function DiagnosticsRow({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex flex-col gap-1 px-4 py-3">
      <span className="text-xs font-medium text-text-secondary">{label}</span>
      <div>{children}</div>
    </div>
  );
}

function RegistryRows({ registry }: { registry: WindowsRegistryDiagnostics }) {
  const { t } = useTranslation();
  const flag = (good: boolean, text: string) => <span className={good ? "text-green-500" : "text-red-400"}>{text}</span>;
  const browsers = [
    { key: "ChromeRegistryKey", exists: registry.chromeKeyExists, value: registry.chromeValue, matches: registry.chromeMatchesManifestPath },
    { key: "EdgeRegistryKey", exists: registry.edgeKeyExists, value: registry.edgeValue, matches: registry.edgeMatchesManifestPath },
  ] as const;
  return (
    <DiagnosticsRow label={t("WindowsRegistryStatus")}>
      <div className="flex flex-col gap-3" data-testid="windows-registry">
        {browsers.map(({ key, exists, value, matches }) => (
          <div key={key} className="flex flex-col gap-0.5 text-xs">
            <span className="font-medium text-text-primary">{t(key)}</span>
            <span>
              {`${t("RegistryKeyStatus")}: `}
              {flag(exists, exists ? t("Present") : t("Missing"))}
            </span>
            <span className="font-mono break-all text-text-secondary">{value || t("NotAvailable")}</span>
            <span>
              {`${t("MatchesManifestPath")}: `}
              {flag(matches, matches ? t("Yes") : t("No"))}
            </span>
          </div>
        ))}
      </div>
    </DiagnosticsRow>
  );
}
