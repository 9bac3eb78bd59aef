// Vault import: a CSV file of one category (named by its file name) or a JSON
// backup becomes a list of item forms, each created in the vault in turn.

import { expiryProblem, isItemRecord, ItemType, toItemMetadata, type ItemFormValues, type ItemMetadata } from "../../vault/items";
import type { StoredItem } from "../../vault/vaultStore";
import { errorLogFields } from "../../platform/logger";
import { cutImportText, MAX_IMPORT_CELL_LENGTH, splitCsvRows, unguardImportCell } from "./csv";
import { emptyImportNotice, importNotice, type ImportSummary } from "./importOutcome";
import { beginImport, endImport, importStoppedText, reportImportProgress } from "./importRun";
import { setOwnField } from "./ownField";
import { defaultTransferDeps, type TransferDeps } from "./transferDeps";

export interface ImportedItem {
  type: ItemType;
  form: ItemFormValues;
  /** A backup record's stored data and metadata, restored as they are. */
  stored?: StoredItem;
  /** Values of the form that were cut to `MAX_IMPORT_CELL_LENGTH`: the entry's place in the file and the fields. */
  cut?: { entry: number; fields: string[] };
}

/** The items of a file, and how many of its entries hold no item. */
export interface ParsedImport {
  items: ImportedItem[];
  skipped: number;
}

/** A file that is refused as a whole; its message is shown to the user as it is. */
export class ImportRefusedError extends Error {
  override name = "ImportRefusedError";
}

const ITEM_TYPE_VALUES: ReadonlySet<number> = new Set(Object.values(ItemType));

// First match wins, so "Passwords-and-notes.csv" holds logins.
const FILE_NAME_RULES: ReadonlyArray<[readonly string[], ItemType]> = [
  [["password", "login"], ItemType.Password],
  [["note"], ItemType.Note],
  [["card", "credit", "payment"], ItemType.Card],
  [["bank"], ItemType.Bank],
  [["address"], ItemType.Address],
];

const VALUE_RULES: ReadonlyArray<[readonly string[], ItemType]> = [
  [["password", "login"], ItemType.Password],
  [["note"], ItemType.Note],
  [["card"], ItemType.Card],
  [["bank"], ItemType.Bank],
  [["address"], ItemType.Address],
];

function matchRules(text: string, rules: ReadonlyArray<[readonly string[], ItemType]>): ItemType | undefined {
  const lower = text.toLowerCase();
  return rules.find(([words]) => words.some((word) => lower.includes(word)))?.[1];
}

export function itemTypeFromFileName(fileName: string): ItemType | undefined {
  return matchRules(fileName, FILE_NAME_RULES);
}

/** The type of a backup record's `item_type` or `type`; a record without one is a login. */
export function itemTypeFromValue(value: unknown): ItemType | undefined {
  if (typeof value === "number") return ITEM_TYPE_VALUES.has(value) ? (value as ItemType) : undefined;
  if (typeof value !== "string") return ItemType.Password;
  return matchRules(value, VALUE_RULES);
}

/** A text value as imported, cut; the field is noted when it was longer. */
function cutText(value: string, field: string, cut: string[]): string {
  if (value.length > MAX_IMPORT_CELL_LENGTH) cut.push(field);
  return cutImportText(value);
}

function withCut(item: ImportedItem, entry: number, fields: string[]): ImportedItem {
  return fields.length > 0 ? { ...item, cut: { entry, fields } } : item;
}

function csvItems(type: ItemType, text: string): ImportedItem[] {
  const rows = splitCsvRows(text);
  if (rows.length < 2) return [];
  const columns = rows[0]!.map((name) => name.trim());
  const items: ImportedItem[] = [];
  rows.slice(1).forEach((row, index) => {
    if (!row.some((cell) => cell.trim() !== "")) return;
    const form: ItemFormValues = {};
    const cut: string[] = [];
    columns.forEach((column, at) => {
      setOwnField(form, column, cutText(unguardImportCell(row[at] ?? ""), column, cut));
    });
    items.push(withCut({ type, form }, index + 1, [...new Set(cut)]));
  });
  return items;
}

// The flags a backup writes as JSON booleans; as text ("true") the store would
// read them as off.
const FLAG_FIELDS: ReadonlySet<string> = new Set(["is_favorite", "auto_fill", "auto_login", "reprompt"]);

// Fields that say what a record is or how it is kept, not what it holds: a
// record of only these holds no value.
const NO_VALUE_FIELDS: ReadonlySet<string> = new Set([
  "item_type",
  "type",
  "id",
  "organization_id",
  "item_key_enc",
  "created_at",
  "updated_at",
  "folder_id",
  ...FLAG_FIELDS,
]);

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object";
}

function holdsValue(value: unknown): boolean {
  if (typeof value === "string") return value.trim() !== "";
  if (typeof value === "number" || typeof value === "boolean") return true;
  if (isObject(value)) return Object.values(value).some(holdsValue);
  return false;
}

function nonEmptyText(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

/**
 * The item of one JSON entry, or nothing for an entry that holds none: one
 * that is no record (a text, a number, a list), a record with no value at
 * all, or one of a type without a category here.
 */
function jsonItem(record: unknown, entry: number): ImportedItem | undefined {
  if (record === null) throw new TypeError("Import record is null");
  if (!isItemRecord(record)) return undefined;
  if (!Object.entries(record).some(([field, value]) => !NO_VALUE_FIELDS.has(field) && holdsValue(value))) return undefined;
  const type = itemTypeFromValue(record.item_type ?? record.type);
  if (type === undefined) return undefined;
  const fullData = isObject(record.full_data) ? record.full_data : {};
  const form: ItemFormValues = { ...fullData };
  const cut: string[] = [];
  for (const [field, value] of Object.entries({ ...record, ...fullData })) {
    if (value === null || value === undefined) continue;
    const formValue = isObject(value) || (typeof value === "boolean" && FLAG_FIELDS.has(field)) ? value : cutText(String(value), field, cut);
    setOwnField(form, field, formValue);
  }
  if (typeof record.name === "string") {
    const name = cutImportText(record.name);
    if (!nonEmptyText(form.title)) form.title = name;
    if (!nonEmptyText(form.name)) form.name = name;
  }
  const stored = storedItem(type, fullData, record.name, form);
  // A restore from stored data keeps its values whole: only the flags come from the form.
  return stored ? { type, form, stored } : withCut({ type, form }, entry, [...new Set(cut)]);
}

/**
 * The item's stored data and metadata that this client's backup carries in
 * `full_data` beside the view fields: with them every stored field and the
 * list name come back as they were, whole. Metadata without a text name takes
 * the record's name. A record without stored data (an older backup, another
 * program's file) is restored from its view fields.
 */
function storedItem(type: ItemType, fullData: Record<string, unknown>, recordName: unknown, form: ItemFormValues): StoredItem | undefined {
  const { data, metadata } = fullData;
  if (!isItemRecord(data)) return undefined;
  if (!isItemRecord(metadata)) return { data, metadata: toItemMetadata(type, form) };
  if (typeof metadata.name === "string") return { data, metadata: metadata as ItemMetadata };
  const name = typeof recordName === "string" ? recordName : toItemMetadata(type, form).name;
  return { data, metadata: { ...metadata, name } };
}

// The engine's own message quotes the text around the fault, which may be a
// password, and the failure is logged: a fixed message takes its place.
function parseJson(text: string): unknown {
  try {
    // A byte-order mark is no JSON, but editors on some systems write one.
    return JSON.parse(text.startsWith("\uFEFF") ? text.slice(1) : text);
  } catch {
    throw new SyntaxError("Import file is not valid JSON");
  }
}

export const ENCRYPTED_FILE_REFUSAL = "The file is encrypted, and only unencrypted files can be imported. Nothing was imported.";

function jsonItems(text: string): ParsedImport {
  const root = parseJson(text);
  if (root === null) throw new TypeError("Import file holds null");
  // Read as plain text, its ciphertexts would become item fields.
  if (isItemRecord(root) && root.encrypted === true) throw new ImportRefusedError(ENCRYPTED_FILE_REFUSAL);
  const records: unknown = Array.isArray(root) ? root : (root as { items?: unknown }).items;
  if (!Array.isArray(records)) return { items: [], skipped: 0 };
  const items = records.map((record, index) => jsonItem(record, index + 1));
  const found = items.filter((item): item is ImportedItem => item !== undefined);
  return { items: found, skipped: items.length - found.length };
}

/** The items a file holds and the entries it skipped; throws for bad JSON or a CSV name that names no category. */
export function parseImportFile(fileName: string, text: string): ParsedImport {
  if (fileName.toLowerCase().endsWith(".json")) return jsonItems(text);
  const type = itemTypeFromFileName(fileName);
  if (type === undefined) throw new Error("Could not determine item type from filename");
  return { items: csvItems(type, text), skipped: 0 };
}

/** The items a file holds; throws for bad JSON or a CSV name that names no category. */
export function vaultImportParser(fileName: string, text: string): ImportedItem[] {
  return parseImportFile(fileName, text).items;
}

/** What the import handler needs of a chosen file. */
export interface ImportFile {
  name: string;
  size: number;
  text(): Promise<string>;
}

/**
 * Whether the file input should be cleared afterwards: "empty" keeps the
 * user's choice, everything else lets the same file be chosen again. "busy":
 * another import was running and this one did not start; "stopped": a lock or
 * logout ended the import before every item was tried.
 */
export type ImportOutcome = "none" | "busy" | "empty" | "imported" | "stopped" | "failed";

/** A card whose expiry the rule does not read keeps it as written, for the user to look at. */
function expiryNeedsLook(item: ImportedItem): boolean {
  return item.type === ItemType.Card && !item.stored && expiryProblem(item.form.expiry_date) !== undefined;
}

/**
 * The "Import Items" action of the settings page, for the first chosen file.
 * One import runs at a time, and it runs within the session it began in.
 */
export async function importVault(
  file: ImportFile | null | undefined,
  deps: TransferDeps = defaultTransferDeps(),
): Promise<ImportOutcome> {
  if (!file) return "none";
  if (!beginImport(file.name)) {
    void deps.log.info("settings.import_items_busy", "Vault import not started because another import is running", { filename: file.name });
    return "busy";
  }
  try {
    return await runImport(file, deps);
  } finally {
    endImport();
  }
}

async function runImport(file: ImportFile, deps: TransferDeps): Promise<ImportOutcome> {
  const filename = file.name;
  const { signal } = deps.session();
  void deps.log.info("settings.import_items_requested", "Vault import requested", { filename, file_size: file.size });
  let parsed: ParsedImport;
  try {
    parsed = parseImportFile(filename, await file.text());
  } catch (error) {
    void deps.log.error("settings.import_items_failed", "Vault import failed", { filename, ...errorLogFields(error) });
    deps.notify("error", error instanceof ImportRefusedError ? error.message : "Failed to parse import file");
    return "failed";
  }
  const { items, skipped } = parsed;
  if (items.length === 0) {
    void deps.log.info("settings.import_items_skipped", "Vault import skipped because parsed rows are empty", {
      filename,
      skipped_entries: skipped,
    });
    const notice = emptyImportNotice(skipped);
    deps.notify(notice.type, notice.message);
    return "empty";
  }
  const summary: ImportSummary = { total: items.length, imported: 0, failed: 0, skipped, cutValues: 0, expiriesToCheck: 0 };
  let tried = 0;
  reportImportProgress(0, items.length);
  for (const item of items) {
    // Looked at right before the store takes the create, with nothing awaited in
    // between, so the create belongs to this session: once its lock or logout has
    // come, no further create is sent. The one on its way counts by its answer.
    if (signal.aborted) break;
    tried += 1;
    try {
      await deps.vault.createItem(item.stored ? { type: item.type, form: item.form, stored: item.stored } : { type: item.type, form: item.form });
    } catch {
      summary.failed += 1;
      continue; // the next row still follows
    } finally {
      reportImportProgress(tried, items.length);
    }
    summary.imported += 1;
    if (expiryNeedsLook(item)) summary.expiriesToCheck += 1;
    if (item.cut) {
      summary.cutValues += item.cut.fields.length;
      // The entry's place and the field names say where; the values stay out.
      void deps.log.warn("settings.import_values_cut", "Imported values cut to their first 10,000 characters", {
        filename,
        entry: item.cut.entry,
        fields: item.cut.fields,
      });
    }
  }
  if (tried < items.length) {
    // Raised once the answer on its way has come, after the lock or logout took the
    // session's toasts: the unlock or sign-in screen shows it.
    deps.notify("warning", importStoppedText(summary.imported, items.length));
    void deps.log.warn("settings.import_items_stopped", "Vault import stopped because the session ended", {
      filename,
      total_rows: items.length,
      imported_rows: summary.imported,
      failed_rows: summary.failed,
      not_tried_rows: items.length - tried,
      ended_by: String(signal.reason),
    });
    return "stopped";
  }
  const notice = importNotice(summary);
  deps.notify(notice.type, notice.message);
  void deps.log.info("settings.import_items_completed", "Vault import completed", {
    filename,
    total_rows: summary.total,
    imported_rows: summary.imported,
    failed_rows: summary.failed,
    skipped_entries: summary.skipped,
    cut_values: summary.cutValues,
    expiries_to_check: summary.expiriesToCheck,
  });
  // The store logs a failed reload itself.
  deps.vault.fetchItems().catch(() => undefined);
  return "imported";
}
