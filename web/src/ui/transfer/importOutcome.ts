// What an import that ran through its file tells the user: one toast whose
// type says whether every item was created, and whose text also counts what
// the file held that did not become an item as it stood.

import type { ToastType } from "../../platform/uiStore";
import { MAX_IMPORT_CELL_LENGTH } from "./csv";

export interface ImportSummary {
  /** The items the file gave, each handed to the store once. */
  total: number;
  imported: number;
  failed: number;
  /** Entries that are no item: a text, a number, a list, an empty record, an unknown type. */
  skipped: number;
  /** Values of created items that were cut to `MAX_IMPORT_CELL_LENGTH` characters. */
  cutValues: number;
  /** Created cards whose expiry the rule does not read; kept as written. */
  expiriesToCheck: number;
}

export interface ImportNotice {
  type: ToastType;
  message: string;
}

/** The sentences after the count, each about what the file held beyond the items. */
function changedParts(summary: ImportSummary): string[] {
  const parts: string[] = [];
  if (summary.failed > 0) parts.push(`${summary.failed} item(s) could not be created.`);
  if (summary.skipped > 0) parts.push(`${summary.skipped} entry(ies) of the file hold no item and were skipped.`);
  if (summary.cutValues > 0) {
    const limit = MAX_IMPORT_CELL_LENGTH.toLocaleString("en-US");
    parts.push(`${summary.cutValues} value(s) longer than ${limit} characters were cut to their first ${limit}.`);
  }
  if (summary.expiriesToCheck > 0) {
    parts.push(`${summary.expiriesToCheck} card expiry date(s) could not be read: they are kept as written and need a look.`);
  }
  return parts;
}

/**
 * A success only when every create succeeded; a warning when some failed, an
 * error when none was created. English in every language, like the rest of
 * the "Import / Export" section.
 */
export function importNotice(summary: ImportSummary): ImportNotice {
  const count = `Imported ${summary.imported} of ${summary.total} items`;
  const parts = changedParts(summary);
  const type: ToastType = summary.failed === 0 ? "success" : summary.imported > 0 ? "warning" : "error";
  return { type, message: parts.length > 0 ? [`${count}.`, ...parts].join(" ") : count };
}

/** A file that gave no item; the entries it skipped are still counted. */
export function emptyImportNotice(skipped: number): ImportNotice {
  const message = skipped > 0 ? `No items found in file. ${skipped} entry(ies) of the file hold no item and were skipped.` : "No items found in file";
  return { type: "warning", message };
}
