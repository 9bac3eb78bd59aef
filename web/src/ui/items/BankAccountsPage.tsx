import { BankAccountItemForm } from "./BankAccountItemForm";
import { BANK_ACCOUNTS } from "./categories";
import { CategoryPage } from "./CategoryPage";
import { DetailFields, filledFields, type DetailField } from "./DetailFields";

// Only what was filled in; the password comes last and stays hidden until revealed.
const BANK_ACCOUNT_FIELDS: readonly DetailField[] = [
  { field: "account_name", labelKey: "AccountName", copy: true },
  { field: "account_number", labelKey: "AccountNumber", copy: true },
  { field: "iban", labelKey: "IBAN", copy: true },
  { field: "bank_code", labelKey: "BankCode", copy: true },
  { field: "currency", labelKey: "Currency", copy: true },
  { field: "password", labelKey: "Password", reveal: true, copy: true },
];

export function BankAccountsPage() {
  return (
    <CategoryPage
      category={BANK_ACCOUNTS}
      Editor={BankAccountItemForm}
      renderDetail={(item) => <DetailFields item={item} fields={filledFields(item, BANK_ACCOUNT_FIELDS)} />}
    />
  );
}
