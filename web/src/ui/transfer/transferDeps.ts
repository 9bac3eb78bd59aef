// What the export and import handlers reach outside themselves, gathered so
// that the settings page hands over the real parts and tests hand over doubles.

import { open } from "../../platform/dialog";
import { writeExportFiles, type ExportFile } from "../../platform/exportFiles";
import { appLogger, type AppLogger } from "../../platform/logger";
import { uiStore, type ToastType } from "../../platform/uiStore";
import { currentSession } from "../../vault/session";
import { vaultStore, type VaultActions } from "../../vault/vaultStore";

export interface TransferDeps {
  vault: Pick<VaultActions, "fetchItems" | "exportItems" | "createItem">;
  /** Opens the folder chooser; a path, or nothing when cancelled. */
  chooseFolder(): Promise<string | string[] | null>;
  writeExportFiles(targetDir: string, files: ExportFile[]): Promise<string[]>;
  notify(type: ToastType, message: string): void;
  log: Pick<AppLogger, "info" | "warn" | "error">;
  now(): Date;
  /** The live session, whose lock or logout ends an import begun in it. */
  session(): { readonly signal: AbortSignal };
}

export function defaultTransferDeps(): TransferDeps {
  return {
    vault: {
      fetchItems: (filter) => vaultStore.getState().fetchItems(filter),
      exportItems: () => vaultStore.getState().exportItems(),
      createItem: (args) => vaultStore.getState().createItem(args),
    },
    chooseFolder: () => open({ directory: true, multiple: false, title: "Choose export folder" }),
    writeExportFiles,
    notify: (type, message) => {
      uiStore.getState().addNotification(type, message);
    },
    log: appLogger,
    now: () => new Date(),
    session: currentSession,
  };
}

/** The message of a thrown value: native commands reject with a plain text. */
export function failureMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}
