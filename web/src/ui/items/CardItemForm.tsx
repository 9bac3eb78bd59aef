import { UNTRANSLATED, type TranslationKey } from "../../i18n";
import { expiryProblem, type ExpiryProblem } from "../../vault/items";
import { CREDIT_CARDS } from "./categories";
import type { EditorLayout } from "./editorLayout";
import { ItemForm, type ItemEditorProps } from "./ItemForm";

const EXPIRY_PROBLEM_KEYS = {
  unreadable: "ExpiryUnreadable",
  month: "ExpiryMonthInvalid",
  year: "ExpiryYearInvalid",
} as const satisfies Record<ExpiryProblem, TranslationKey>;

export const CARD_EDITOR: EditorLayout = {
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
  // Saved as typed, an expiry the store cannot read would be stored empty or misread.
  problem: (values) => {
    const problem = expiryProblem(values.expiry_date);
    return problem === undefined ? undefined : EXPIRY_PROBLEM_KEYS[problem];
  },
};

export function CardItemForm(props: ItemEditorProps) {
  return <ItemForm layout={CARD_EDITOR} {...props} />;
}
