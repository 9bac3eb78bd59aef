import { UNTRANSLATED } from "../../i18n";
import { CREDIT_CARDS } from "./categories";
import type { EditorSpec } from "./editorSpec";
import { ItemForm, type ItemEditorProps } from "./ItemForm";

export const CARD_EDITOR: EditorSpec = {
  category: CREDIT_CARDS,
  failureText: UNTRANSLATED.cardSaveFailed,
  rows: [
    { name: "title", labelKey: "CardName", autoFocus: true },
    { name: "cardholder_name", labelKey: "CardholderName" },
    { name: "type", labelKey: "Type", placeholder: UNTRANSLATED.cardTypePlaceholder },
    { name: "number", labelKey: "Number", reveal: true, copy: true },
    { name: "expiry_date", labelKey: "ExpiryDate", placeholder: UNTRANSLATED.cardExpiryPlaceholder },
    { name: "verification_number", labelKey: "VerificationNumber", reveal: true, copy: true },
  ],
};

export function CardItemForm(props: ItemEditorProps) {
  return <ItemForm spec={CARD_EDITOR} {...props} />;
}
