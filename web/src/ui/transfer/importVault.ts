// Vault import: a CSV file of one category (named by its file name) or a JSON
// backup becomes a list of item forms, each created in the vault in turn.

import { isItemRecord, ItemType, type ItemFormValues, type ItemMetadata } from "../../vault/items";
import type { StoredItem } from "../../vault/vaultStore";
import { errorLogFields } from "../../platform/logger";
import { cutImportText, decodeImportCell, splitCsvRows } from "./csv";
import { beginImport, endImport, importStoppedText, reportImportProgress } from "./importRun";
import { setOwnField } from "./ownField";
import { defaultTransferDeps, type TransferDeps } from "./transferDeps";

export interface ImportedItem {
  type: ItemType;
  form: ItemFormValues;
  /** A backup record's stored data and metadata, restored as they are. */
  stored?: StoredItem;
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

function csvForms(text: string): ItemFormValues[] {
  const rows = splitCsvRows(text);
  if (rows.length < 2) return [];
  const columns = rows[0]!.map((name) => name.trim());
  return rows
    .slice(1)
    .filter((row) => row.some((cell) => cell.trim() !== ""))
    .map((row) => {
      const form: ItemFormValues = {};
      columns.forEach((column, index) => {
        setOwnField(form, column, decodeImportCell(row[index] ?? ""));
      });
      return form;
    });
}

// The flags a backup writes as JSON booleans; as text ("true") the store would
// read them as off.
const FLAG_FIELDS: ReadonlySet<string> = new Set(["is_favorite", "auto_fill", "auto_login", "reprompt"]);

function jsonFormValue(field: string, value: unknown): unknown {
  if (isObject(value)) return value;
  if (typeof value === "boolean" && FLAG_FIELDS.has(field)) return value;
  return cutImportText(String(value));
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object";
}

function nonEmptyText(value: unknown): boolean {
  return typeof value === "string" && value !== "";
}

function jsonItem(record: unknown): ImportedItem | undefined {
  if (record === null) throw new TypeError("Import record is null");
  const fields = isObject(record) ? record : {};
  const typeValue = fields.item_type ?? fields.type;
  const type = itemTypeFromValue(typeValue);
  if (type === undefined) return undefined;
  const fullData = isObject(fields.full_data) ? fields.full_data : {};
  const form: ItemFormValues = { ...fullData };
  for (const [field, value] of Object.entries({ ...fields, ...fullData })) {
    if (value === null || value === undefined) continue;
    setOwnField(form, field, jsonFormValue(field, value));
  }
  if (typeof fields.name === "string") {
    const name = cutImportText(fields.name);
    if (!nonEmptyText(form.title)) form.title = name;
    if (!nonEmptyText(form.name)) form.name = name;
  }
  const stored = storedItem(fullData);
  return stored ? { type, form, stored } : { type, form };
}

/**
 * The item's stored data and metadata that this client's backup carries in
 * `full_data` beside the view fields: with them every stored field and the
 * list name come back as they were, whole. A record without them (an older
 * backup, another program's file) is restored from its view fields.
 */
function storedItem(fullData: Record<string, unknown>): StoredItem | undefined {
  const { data, metadata } = fullData;
  if (!isItemRecord(data) || !isItemRecord(metadata) || typeof metadata.name !== "string") return undefined;
  return { data, metadata: metadata as ItemMetadata };
}

// The engine's own message quotes the text around the fault, which may be a
// password, and the failure is logged: a fixed message takes its place.
function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    throw new SyntaxError("Import file is not valid JSON");
  }
}

function jsonItems(text: string): ImportedItem[] {
  const root = parseJson(text);
  if (root === null) throw new TypeError("Import file holds null");
  const records: unknown = Array.isArray(root) ? root : (root as { items?: unknown }).items;
  if (!Array.isArray(records)) return [];
  return records.map(jsonItem).filter((item): item is ImportedItem => item !== undefined);
}

/** The items a file holds; throws for bad JSON or a CSV name that names no category. */
export function vaultImportParser(fileName: string, text: string): ImportedItem[] {
  if (fileName.toLowerCase().endsWith(".json")) return jsonItems(text);
  const type = itemTypeFromFileName(fileName);
  if (type === undefined) throw new Error("Could not determine item type from filename");
  return csvForms(text).map((form) => ({ type, form }));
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
  let items: ImportedItem[];
  try {
    items = vaultImportParser(filename, await file.text());
  } catch (error) {
    void deps.log.error("settings.import_items_failed", "Vault import failed", { filename, ...errorLogFields(error) });
    deps.notify("error", "Failed to parse import file");
    return "failed";
  }
  if (items.length === 0) {
    void deps.log.info("settings.import_items_skipped", "Vault import skipped because parsed rows are empty", { filename });
    deps.notify("warning", "No items found in file");
    return "empty";
  }
  let imported = 0;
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
      imported += 1;
    } catch {
      // counted below; the next row still follows
    }
    reportImportProgress(tried, items.length);
  }
  const counts = { filename, total_rows: items.length, imported_rows: imported, failed_rows: tried - imported };
  if (tried < items.length) {
    // Raised once the answer on its way has come, after the lock or logout took the
    // session's toasts: the unlock or sign-in screen shows it.
    deps.notify("warning", importStoppedText(imported, items.length));
    void deps.log.warn("settings.import_items_stopped", "Vault import stopped because the session ended", {
      ...counts,
      not_tried_rows: items.length - tried,
      ended_by: String(signal.reason),
    });
    return "stopped";
  }
  deps.notify("success", `Imported ${imported} of ${items.length} items`);
  void deps.log.info("settings.import_items_completed", "Vault import completed", counts);
  // The store logs a failed reload itself.
  deps.vault.fetchItems().catch(() => undefined);
  return "imported";
}
