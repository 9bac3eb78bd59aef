// Vault export: one CSV file per item group and one JSON backup of every item,
// written together into a folder the user picks.

import { isItemRecord, isUnreadable, ItemType, type ExportGroupName, type ExportGroups } from "../../vault/items";
import type { ExportFile } from "../../platform/exportFiles";
import { errorLogFields } from "../../platform/logger";
import { encodeCsvCell } from "./csv";
import { setOwnField } from "./ownField";
import { defaultTransferDeps, failureMessage, type TransferDeps } from "./transferDeps";

/** The five categories that have screens; other types never leave the vault. */
export const EXPORTABLE_ITEM_TYPES: ReadonlySet<number> = new Set([
  ItemType.Password,
  ItemType.Note,
  ItemType.Card,
  ItemType.Bank,
  ItemType.Address,
]);

type ExportRecord = Record<string, unknown>;

// Server and bookkeeping fields: meaningless in a spreadsheet, and kept out of
// a backup record's `full_data`.
const BOOKKEEPING_FIELDS = [
  "id",
  "item_type",
  "data",
  "metadata",
  "organization_id",
  "created_at",
  "updated_at",
  "folder_id",
  "is_favorite",
  "auto_fill",
  "auto_login",
  "reprompt",
] as const;

// The store's own fields never reach a file as fields of their own.
const STORE_FIELDS = ["_orgId", "_orgName", "_storedData"] as const;
const CSV_SKIPPED_FIELDS: ReadonlySet<string> = new Set([...BOOKKEEPING_FIELDS, "item_key_enc", ...STORE_FIELDS]);
const BACKUP_SKIPPED_FIELDS: ReadonlySet<string> = new Set([...STORE_FIELDS, "data", "metadata"]);
const FULL_DATA_SKIPPED_FIELDS: ReadonlySet<string> = new Set([...BOOKKEEPING_FIELDS, ...STORE_FIELDS]);

function isStructured(value: unknown): boolean {
  return value === null || typeof value === "object";
}

function isExportableType(item: ExportRecord): boolean {
  return EXPORTABLE_ITEM_TYPES.has(item.item_type as number);
}

// An item this client could not decrypt holds no data here: a record of it
// would restore as an empty item, so it stays out and the export says so.
function exportableGroups(groups: ExportGroups): Array<[ExportGroupName, ExportRecord[]]> {
  const result: Array<[ExportGroupName, ExportRecord[]]> = [];
  for (const [name, items] of Object.entries(groups) as Array<[ExportGroupName, ExportRecord[] | undefined]>) {
    const exportable = (items ?? []).filter((item) => isExportableType(item) && !isUnreadable(item));
    if (exportable.length > 0) result.push([name, exportable]);
  }
  return result;
}

/** Items of the kinds without screens (e-mail, server, identity, SSH key, custom): never exported. */
export function otherKindItems(groups: ExportGroups): number {
  return Object.values(groups).flatMap((group) => group ?? []).filter((item) => !isExportableType(item)).length;
}

/** Items of the exported categories that the files cannot hold because they did not decrypt. */
export function unreadableExportItems(groups: ExportGroups): number {
  const items = Object.values(groups).flatMap((group) => group ?? []);
  return items.filter((item) => isExportableType(item) && isUnreadable(item)).length;
}

function csvValue(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  // An object can only land here when another item of the group holds a plain
  // value under the same name; its JSON text keeps it readable and intact.
  if (typeof value === "object") return JSON.stringify(value);
  return String(value);
}

function csvColumns(items: readonly ExportRecord[]): string[] {
  const columns = new Set<string>();
  for (const item of items) {
    for (const [field, value] of Object.entries(item)) {
      if (!CSV_SKIPPED_FIELDS.has(field) && !isStructured(value)) columns.add(field);
    }
  }
  return [...columns];
}

export function vaultCsvExport(groups: ExportGroups): ExportFile[] {
  return exportableGroups(groups).map(([name, items]) => {
    const columns = csvColumns(items);
    const lines = [columns.join(",")];
    for (const item of items) lines.push(columns.map((column) => encodeCsvCell(csvValue(item[column]))).join(","));
    return { filename: `tornvale-${name.toLowerCase()}.csv`, content: lines.join("\n") };
  });
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function backupName(item: ExportRecord): string {
  const metadata = item.metadata as { name?: unknown } | null | undefined;
  const metadataName = metadata !== null && typeof metadata === "object" ? metadata.name : undefined;
  return nonEmptyText(item.name) ?? nonEmptyText(item.title) ?? (typeof metadataName === "string" ? metadataName : "");
}

function backupRecord(item: ExportRecord): ExportRecord {
  const record: ExportRecord = {};
  const fullData: ExportRecord = {};
  for (const [field, value] of Object.entries(item)) {
    if (value === undefined) continue;
    if (!BACKUP_SKIPPED_FIELDS.has(field)) setOwnField(record, field, value);
    if (value !== null && !FULL_DATA_SKIPPED_FIELDS.has(field)) setOwnField(fullData, field, value);
  }
  // Assigning keeps the place of a name the item already has; otherwise it
  // follows the item's own fields.
  record.name = backupName(item);
  // The view fields are what other readers restore from. What they lack (a
  // card's notes, a bank account's SWIFT code and branch, the list name) the
  // stored data and metadata carry, whole, for a restore that loses nothing.
  if (isItemRecord(item._storedData)) setOwnField(fullData, "data", item._storedData);
  if (isItemRecord(item.metadata)) setOwnField(fullData, "metadata", item.metadata);
  record.full_data = fullData;
  return record;
}

export function vaultJsonExport(groups: ExportGroups, now: Date = new Date()): ExportFile {
  const items = exportableGroups(groups).flatMap(([, groupItems]) => groupItems.map(backupRecord));
  const backup = { encrypted: false, format: "tornvale", version: 2, exported_at: now.toISOString(), items };
  return { filename: `tornvale-vault-${now.toISOString().slice(0, 10)}.json`, content: JSON.stringify(backup, null, 2) };
}

/** The folder of a written path, split at either slash. */
function folderOf(path: string): string {
  return path.split(/[/\\]/).slice(0, -1).join("/");
}

/**
 * What the written files lack, as sentences for the toast; empty when they hold
 * the whole vault. The export's toasts are English in every language, like the
 * rest of the "Import / Export" section.
 */
function missingParts(unreadable: number, otherKinds: number, fullPageOrgs: readonly string[]): string[] {
  const parts: string[] = [];
  if (unreadable > 0) parts.push(`${unreadable} item(s) could not be decrypted and are not in the files.`);
  if (otherKinds > 0) parts.push(otherKindsSentence(otherKinds));
  if (fullPageOrgs.length > 0) {
    parts.push(`${fullPageOrgs.join(", ")} holds more items than one answer gives (5,000): the files may lack the rest.`);
  }
  return parts;
}

function otherKindsSentence(count: number): string {
  return `${count} item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported.`;
}

/** The "Export Vault" action of the settings page. */
export async function exportVault(deps: TransferDeps = defaultTransferDeps()): Promise<void> {
  void deps.log.info("settings.export_items_requested", "Vault export requested");
  try {
    const loaded = await deps.vault.fetchItems();
    // Files without an organization's items would pass for a whole backup.
    if (loaded.failedOrgs.length > 0) {
      void deps.log.error("settings.export_items_failed", "Vault export failed", {
        reason: "organization_load_failed",
        failed_orgs_count: loaded.failedOrgs.length,
      });
      deps.notify("error", `The items of ${loaded.failedOrgs.join(", ")} could not be loaded. Nothing was exported.`);
      return;
    }
    const groups = deps.vault.exportItems();
    const csvFiles = vaultCsvExport(groups);
    const backup = vaultJsonExport(groups, deps.now());
    const unreadable = unreadableExportItems(groups);
    const otherKinds = otherKindItems(groups);
    if (csvFiles.length === 0) {
      void deps.log.info("settings.export_items_skipped", "Vault export skipped because there are no items", {
        unreadable_items_count: unreadable,
        other_kind_items_count: otherKinds,
      });
      // Items that did not decrypt, or of other kinds, are still in the vault: the warning says so.
      const parts = ["No items to export"];
      if (unreadable > 0) parts.push(`${unreadable} item(s) could not be decrypted.`);
      if (otherKinds > 0) parts.push(otherKindsSentence(otherKinds));
      deps.notify("warning", parts.length > 1 ? `${parts[0]}. ${parts.slice(1).join(" ")}` : parts[0]!);
      return;
    }
    const chosen = await deps.chooseFolder();
    if (typeof chosen !== "string" || chosen === "") {
      void deps.log.info("settings.export_items_cancelled", "Vault export cancelled by user");
      return;
    }
    const written = await deps.writeExportFiles(chosen, [...csvFiles, backup]);
    const folder = (written.length > 0 ? folderOf(written[0]!) : "") || chosen;
    const exported = `Exported ${written.length} file(s) to ${folder}`;
    const missing = missingParts(unreadable, otherKinds, loaded.fullPageOrgs);
    if (missing.length > 0) {
      deps.notify("warning", [`${exported}.`, ...missing].join(" "));
      void deps.log.warn("settings.export_items_incomplete", "Vault export files lack items", {
        unreadable_items_count: unreadable,
        other_kind_items_count: otherKinds,
        full_page_orgs_count: loaded.fullPageOrgs.length,
      });
    } else {
      deps.notify("success", exported);
    }
    void deps.log.info("settings.export_items_succeeded", "Vault export completed", {
      exported_files_count: written.length,
      csv_files_count: csvFiles.length,
      included_json_backup: true,
    });
  } catch (error) {
    void deps.log.error("settings.export_items_failed", "Vault export failed", errorLogFields(error));
    deps.notify("error", failureMessage(error));
  }
}
