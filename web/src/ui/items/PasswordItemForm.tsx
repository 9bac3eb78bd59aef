import { UNTRANSLATED } from "../../i18n";
import type { ItemView } from "../../vault/items";
import { firstTextOf, PASSWORDS } from "./categories";
import type { EditorLayout } from "./editorLayout";
import { ItemForm, type ItemEditorProps } from "./ItemForm";
import { generateLoginPassword } from "./loginPassword";

/**
 * The address as stored. The view's `url` is only the host name the server may
 * read; starting from it would cut the stored address down to its host on every
 * save, even when the user never touched the field.
 */
function storedUrl(item: ItemView): string {
  const [first] = Array.isArray(item.uris) ? (item.uris as unknown[]) : [];
  const uri = first && typeof first === "object" ? (first as { uri?: unknown }).uri : undefined;
  return typeof uri === "string" && uri ? uri : firstTextOf(item, "url");
}

export const PASSWORD_EDITOR: EditorLayout = {
  category: PASSWORDS,
  failureText: UNTRANSLATED.loginSaveFailed,
  rows: [
    { name: "title", labelKey: "Name", autoFocus: true },
    { name: "username", labelKey: "Username", copy: true },
    { name: "password", labelKey: "Password", reveal: true, copy: true, generate: generateLoginPassword },
    { name: "url", labelKey: "URL" },
    { name: "totp_secret", labelKey: "TOTPSecret", reveal: true },
    { name: "notes", labelKey: "Note", rows: 3 },
  ],
  startFrom: {
    title: (item) => firstTextOf(item, "title", "name"),
    url: storedUrl,
    notes: (item) => firstTextOf(item, "notes", "note"),
  },
  // A login needs something to be known by: a name or a username.
  isComplete: (values) => values.title !== "" || values.username !== "",
  toForm: (values) => ({ ...values, name: values.title }),
};

export function PasswordItemForm(props: ItemEditorProps) {
  return <ItemForm layout={PASSWORD_EDITOR} {...props} />;
}
