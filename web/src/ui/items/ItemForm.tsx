import { useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { useUiStore } from "../../platform/uiStore";
import type { ItemView } from "../../vault/items";
import { useVaultStore } from "../../vault/vaultStore";
import { Button } from "../components/Button";
import { TextAreaField } from "../components/TextAreaField";
import { TextField } from "../components/TextField";
import { formOf, startValues, type EditorField, type EditorLayout, type EditorValues } from "./editorLayout";

/** What every category editor takes. */
export interface ItemEditorProps {
  /** The item to edit; absent for a new item. */
  initial?: ItemView;
  /** The edited item's id; absent for a new item. */
  itemId?: ItemView["id"];
  /** Called after a successful save (the detail passes the end of its edit mode). */
  onSaved?: () => void;
}

const COLUMNS: Record<number, string> = { 2: "grid-cols-2", 3: "grid-cols-3" };

/**
 * Draws an editor's fields and saves them. The values live as long as the
 * editor: a failed save keeps everything typed, and a new editor starts from
 * its own item again.
 */
export function ItemForm({ layout, initial, itemId, onSaved }: ItemEditorProps & { layout: EditorLayout }) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const addNotification = useUiStore((state) => state.addNotification);
  const [start] = useState<EditorValues>(() => startValues(layout, initial));
  const [values, setValues] = useState<EditorValues>(start);
  const [saving, setSaving] = useState(false);
  // The Save button is disabled while saving, but Enter in a field submits too:
  // one save at a time, so a double submit never creates the item twice.
  const savingNow = useRef(false);
  const { basePath, itemType } = layout.category;

  const setValue = (name: string, value: string) => setValues((current) => ({ ...current, [name]: value }));

  async function submit(event: FormEvent<HTMLFormElement>) {
    event.preventDefault();
    if (savingNow.current) return;
    if (layout.isComplete && !layout.isComplete(values)) {
      addNotification("warning", t("Please fill all the necessary fields"));
      return;
    }
    const problem = layout.problem?.(values);
    if (problem) {
      addNotification("warning", t(problem));
      return;
    }
    savingNow.current = true;
    setSaving(true);
    try {
      const form = formOf(layout, values);
      const vault = useVaultStore.getState();
      if (itemId !== undefined) {
        // Compared with what the editor started from, a save writes only what the user changed.
        await vault.updateItem({ id: itemId, form, type: itemType, start: formOf(layout, start) });
        onSaved?.();
        void navigate(`${basePath}/${itemId}`);
      } else {
        const created = await vault.createItem({ type: itemType, form });
        onSaved?.();
        void navigate(created ? `${basePath}/${created.id}` : `${basePath}/`);
      }
    } catch {
      addNotification("error", layout.failureText);
    } finally {
      savingNow.current = false;
      setSaving(false);
    }
  }

  const field = (input: EditorField) => {
    const common = {
      name: input.name,
      label: t(input.labelKey),
      value: values[input.name] ?? "",
      placeholder: input.placeholder,
      autoFocus: input.autoFocus,
    };
    if (input.rows !== undefined) {
      return (
        <TextAreaField key={input.name} {...common} rows={input.rows} onChange={(event) => setValue(input.name, event.target.value)} />
      );
    }
    const generate = input.generate;
    return (
      <TextField
        key={input.name}
        {...common}
        type={input.type}
        showToggle={input.reveal}
        copyable={input.copy}
        onGenerate={generate && (() => setValue(input.name, generate()))}
        onChange={(event) => setValue(input.name, event.target.value)}
      />
    );
  };

  return (
    <form className="max-w-2xl space-y-4" onSubmit={(event) => void submit(event)} noValidate data-testid="item-form">
      {layout.rows.map((row, index) =>
        Array.isArray(row) ? (
          <div key={index} className={`grid gap-3 ${COLUMNS[row.length] ?? ""}`}>
            {row.map(field)}
          </div>
        ) : (
          field(row as EditorField)
        ),
      )}
      <div className="flex gap-2 pt-2">
        <Button type="submit" loading={saving} data-testid="item-save">
          {t("Save")}
        </Button>
        <Button type="button" variant="secondary" onClick={() => void navigate(basePath)} data-testid="item-cancel">
          {t("Cancel")}
        </Button>
      </div>
    </form>
  );
}
