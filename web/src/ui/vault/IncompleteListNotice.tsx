import { useTranslation } from "react-i18next";
import { useVaultStore } from "../../vault/vaultStore";

/**
 * The server answers one page of items and cannot be asked for the next: when
 * an organization's answer fills it, the list may lack items, and says so.
 */
export function IncompleteListNotice() {
  const { t } = useTranslation();
  const fullPageOrgs = useVaultStore((state) => state.fullPageOrgs);
  if (fullPageOrgs.length === 0) return null;
  return (
    <p className="mx-4 mb-2 shrink-0 rounded-md bg-warning/10 px-3 py-2 text-xs text-warning" role="status" data-testid="item-list-incomplete">
      {`${t("ListMayBeIncomplete")} ${fullPageOrgs.join(", ")}`}
    </p>
  );
}
