import { UNTRANSLATED } from "../../i18n";
import { firstTextOf, NOTES } from "./categories";
import type { EditorLayout } from "./editorLayout";
import { ItemForm, type ItemEditorProps } from "./ItemForm";

// A note may be saved empty: it is then stored as "Untitled".
export const NOTE_EDITOR: EditorLayout = {
  category: NOTES,
  failureText: UNTRANSLATED.noteSaveFailed,
  rows: [
    { name: "title", labelKey: "Title", autoFocus: true },
    { name: "notes", labelKey: "Note", rows: 8 },
  ],
  startFrom: {
    title: (item) => firstTextOf(item, "title", "name"),
    notes: (item) => firstTextOf(item, "notes", "note"),
  },
};

export function NoteItemForm(props: ItemEditorProps) {
  return <ItemForm layout={NOTE_EDITOR} {...props} />;
}
