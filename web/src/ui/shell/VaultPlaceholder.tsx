// Stands in for the vault pages until they land. A category shows its list and
// the selected item's header (favourite, delete) through the real building
// blocks; it has no fields and no editor yet.

import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import { useLocation, useParams } from "react-router-dom";
import { ItemType } from "../../vault/items";
import { useVaultStore } from "../../vault/vaultStore";
import { ItemDetail } from "../vault/ItemDetail";
import { ItemList } from "../vault/ItemList";

type PageKey = "Passwords" | "PrivateNotes" | "Addresses" | "CreditCards" | "BankAccounts" | "PasswordGenerator" | "ConnectedBrowsers" | "Settings";

const CATEGORY: Partial<Record<PageKey, { basePath: string; type: number; createKey: "New Password" | "NewPrivateNote" | "NewAddress" | "NewCreditCard" | "NewBankAccount" }>> = {
  Passwords: { basePath: "/passwords", type: ItemType.Password, createKey: "New Password" },
  PrivateNotes: { basePath: "/notes", type: ItemType.Note, createKey: "NewPrivateNote" },
  Addresses: { basePath: "/addresses", type: ItemType.Address, createKey: "NewAddress" },
  CreditCards: { basePath: "/credit-cards", type: ItemType.Card, createKey: "NewCreditCard" },
  BankAccounts: { basePath: "/bank-accounts", type: ItemType.Bank, createKey: "NewBankAccount" },
};

/** One placeholder for every vault page; it names the page it stands for. */
export function VaultPagePlaceholder({ titleKey }: { titleKey: PageKey }) {
  const { t } = useTranslation();
  const category = CATEGORY[titleKey];
  if (!category) {
    return (
      <div className="flex flex-1 items-center justify-center text-sm text-text-muted" data-testid="vault-page">
        {t(titleKey)}
      </div>
    );
  }
  return <CategoryPlaceholder {...category} createLabel={t(category.createKey)} />;
}

function CategoryPlaceholder({ basePath, type, createLabel }: { basePath: string; type: number; createLabel: string }) {
  const { t } = useTranslation();
  const { id } = useParams();
  const { pathname } = useLocation();
  const all = useVaultStore((state) => state.items);
  const loading = useVaultStore((state) => state.itemsLoading);
  const items = useMemo(() => all.filter((item) => item.item_type === type), [all, type]);
  const selected = pathname.startsWith(`${basePath}/`) && id !== undefined ? items.find((item) => String(item.id) === id) : undefined;
  return (
    <div className="flex h-full w-full" data-testid="vault-page">
      <ItemList items={items} loading={loading} basePath={basePath} createLabel={createLabel} />
      <div className="min-w-0 flex-1">
        {selected ? (
          <ItemDetail item={selected} basePath={basePath} itemType={type} renderEditForm={() => null} />
        ) : (
          <p className="flex h-full items-center justify-center text-sm text-text-muted">{t("SelectItem")}</p>
        )}
      </div>
    </div>
  );
}
