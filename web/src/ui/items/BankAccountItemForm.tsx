import { UNTRANSLATED } from "../../i18n";
import { BANK_ACCOUNTS } from "./categories";
import type { EditorLayout } from "./editorLayout";
import { ItemForm, type ItemEditorProps } from "./ItemForm";

export const BANK_ACCOUNT_EDITOR: EditorLayout = {
  category: BANK_ACCOUNTS,
  failureText: UNTRANSLATED.bankAccountSaveFailed,
  rows: [
    { name: "title", labelKey: "BankName", autoFocus: true },
    { name: "account_name", labelKey: "AccountName" },
    { name: "account_number", labelKey: "AccountNumber", copy: true },
    { name: "iban", labelKey: "IBAN", copy: true },
    { name: "bank_code", labelKey: "BankCode" },
    { name: "currency", labelKey: "Currency" },
    { name: "password", labelKey: "Password", reveal: true, copy: true },
  ],
};

export function BankAccountItemForm(props: ItemEditorProps) {
  return <ItemForm layout={BANK_ACCOUNT_EDITOR} {...props} />;
}
