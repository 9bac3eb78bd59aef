import { UNTRANSLATED } from "../../i18n";
import { ADDRESSES } from "./categories";
import type { EditorLayout } from "./editorLayout";
import { ItemForm, type ItemEditorProps } from "./ItemForm";

export const ADDRESS_EDITOR: EditorLayout = {
  category: ADDRESSES,
  failureText: UNTRANSLATED.addressSaveFailed,
  rows: [
    { name: "title", labelKey: "Title", autoFocus: true },
    [
      { name: "first_name", labelKey: "FirstName" },
      { name: "middle_name", labelKey: "MiddleName" },
      { name: "last_name", labelKey: "LastName" },
    ],
    { name: "company", labelKey: "Company" },
    { name: "address1", labelKey: "AddressLine1" },
    { name: "address2", labelKey: "AddressLine2" },
    [
      { name: "city", labelKey: "City" },
      { name: "state", labelKey: "State" },
    ],
    [
      { name: "zip", labelKey: "ZIP" },
      { name: "country", labelKey: "Country" },
    ],
    { name: "phone", labelKey: "Phone" },
    { name: "email", labelKey: "Email", type: "email" },
    { name: "notes", labelKey: "Note", rows: 3 },
  ],
};

export function AddressItemForm(props: ItemEditorProps) {
  return <ItemForm layout={ADDRESS_EDITOR} {...props} />;
}
