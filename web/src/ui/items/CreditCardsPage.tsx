import { CardItemForm } from "./CardItemForm";
import { CREDIT_CARDS } from "./categories";
import { CategoryPage } from "./CategoryPage";
import { DetailFields, type DetailField } from "./DetailFields";

// All five always, empty ones included, so a card always reads the same way.
const CARD_FIELDS: readonly DetailField[] = [
  { field: "cardholder_name", labelKey: "CardholderName", copy: true },
  { field: "type", labelKey: "Type" },
  { field: "number", labelKey: "Number", reveal: true, copy: true },
  { field: "expiry_date", labelKey: "ExpiryDate" },
  { field: "verification_number", labelKey: "VerificationNumber", reveal: true, copy: true },
];

export function CreditCardsPage() {
  return (
    <CategoryPage category={CREDIT_CARDS} Editor={CardItemForm} renderDetail={(item) => <DetailFields item={item} fields={CARD_FIELDS} />} />
  );
}
