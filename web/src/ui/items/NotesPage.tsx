import { useTranslation } from "react-i18next";
import type { ItemView } from "../../vault/items";
import { FIELD_LABEL } from "../components/fieldStyles";
import { firstTextOf, NOTES, textOf } from "./categories";
import { CategoryPage } from "./CategoryPage";
import { NoteItemForm } from "./NoteItemForm";

// A note reads as text, not as form fields: its title, then the note in a block
// that keeps the line breaks.
function NoteDetail({ item }: { item: ItemView }) {
  const { t } = useTranslation();
  return (
    <div className="max-w-2xl space-y-4">
      <div>
        <span className={FIELD_LABEL}>{t("Title")}</span>
        <p className="font-medium text-text-primary select-text" data-testid="detail-note-title">
          {textOf(item, "title")}
        </p>
      </div>
      <div>
        <span className={FIELD_LABEL}>{t("Note")}</span>
        <div
          className="min-h-32 rounded-lg border border-border bg-surface-secondary p-3 text-sm whitespace-pre-wrap break-words text-text-primary select-text"
          data-testid="detail-note"
        >
          {firstTextOf(item, "notes", "note")}
        </div>
      </div>
    </div>
  );
}

export function NotesPage() {
  return <CategoryPage category={NOTES} Editor={NoteItemForm} renderDetail={(item) => <NoteDetail item={item} />} />;
}
