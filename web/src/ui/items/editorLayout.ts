// What an item editor is made of, as data: its fields in rows, where each value
// starts from, what must be filled in and what a failed save says. `ItemForm`
// draws and saves any of them.

import type { TranslationKey } from "../../i18n";
import type { ItemFormValues, ItemView } from "../../vault/items";
import { textOf, type Category } from "./categories";

export interface EditorField {
  /** The value's name in the form handed to the store. */
  name: string;
  labelKey: TranslationKey;
  /** A text area of this many rows instead of a single-line field. */
  rows?: number;
  /** Input type of a single-line field (default "text"). */
  type?: string;
  placeholder?: string;
  reveal?: boolean;
  copy?: boolean;
  /** Adds the generate button; its answer replaces the value at once. */
  generate?: () => string;
  autoFocus?: boolean;
}

/** One field on a line of its own, or several side by side in equal columns. */
export type EditorRow = EditorField | readonly EditorField[];

/** Every editor value is text. */
export type EditorValues = Record<string, string>;

export interface EditorLayout {
  category: Category;
  rows: readonly EditorRow[];
  /** Shown untranslated as the error toast of a failed save. */
  failureText: string;
  /** Starting values: the same-named field of the edited item, else empty, unless `startFrom` says otherwise. */
  startFrom?: Partial<Record<string, (item: ItemView) => string>>;
  /** False refuses the save with the "fill all the necessary fields" warning. */
  isComplete?: (values: EditorValues) => boolean;
  /** A value that cannot be saved as typed: the key of the warning that refuses the save. */
  problem?: (values: EditorValues) => TranslationKey | undefined;
  /** The form handed to the store; the values as they are when absent. */
  toForm?: (values: EditorValues) => ItemFormValues;
}

export function editorFields(layout: EditorLayout): EditorField[] {
  return layout.rows.flatMap((row): EditorField[] => (Array.isArray(row) ? [...row] : [row as EditorField]));
}

/** The values an editor starts with, for a new item (`initial` absent) or the item being edited. */
export function startValues(layout: EditorLayout, initial: ItemView | undefined): EditorValues {
  const values: EditorValues = {};
  for (const { name } of editorFields(layout)) {
    const from = layout.startFrom?.[name];
    values[name] = initial === undefined ? "" : from ? from(initial) : textOf(initial, name);
  }
  return values;
}

export function formOf(layout: EditorLayout, values: EditorValues): ItemFormValues {
  return layout.toForm ? layout.toForm(values) : { ...values };
}
