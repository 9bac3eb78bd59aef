// Stands in for the tool pages that have not landed yet: it names the page.

import { useTranslation } from "react-i18next";

type PageKey = "ConnectedBrowsers" | "Settings";

/** One placeholder for every tool page still to come. */
export function VaultPagePlaceholder({ titleKey }: { titleKey: PageKey }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-1 items-center justify-center text-sm text-text-muted" data-testid="vault-page">
      {t(titleKey)}
    </div>
  );
}
