import { AddressItemForm } from "./AddressItemForm";
import { ADDRESSES } from "./categories";
import { CategoryPage } from "./CategoryPage";
import { DetailFields, filledFields, type DetailField } from "./DetailFields";

// Only the parts that were filled in; an address's note is not shown here.
const ADDRESS_FIELDS: readonly DetailField[] = [
  { field: "first_name", labelKey: "FirstName", copy: true },
  { field: "middle_name", labelKey: "MiddleName", copy: true },
  { field: "last_name", labelKey: "LastName", copy: true },
  { field: "company", labelKey: "Company", copy: true },
  { field: "address1", labelKey: "AddressLine1", copy: true },
  { field: "address2", labelKey: "AddressLine2", copy: true },
  { field: "city", labelKey: "City", copy: true },
  { field: "state", labelKey: "State", copy: true },
  { field: "zip", labelKey: "ZIP", copy: true },
  { field: "country", labelKey: "Country", copy: true },
  { field: "phone", labelKey: "Phone", copy: true },
  { field: "email", labelKey: "Email", copy: true },
];

export function AddressesPage() {
  return (
    <CategoryPage
      category={ADDRESSES}
      Editor={AddressItemForm}
      renderDetail={(item) => <DetailFields item={item} fields={filledFields(item, ADDRESS_FIELDS)} />}
    />
  );
}
