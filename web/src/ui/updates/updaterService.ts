// The application's own updates: the automatic-update switch, the check, the
// download with installation and the restart into the new version. The plug-in
// clients are loaded on first use, so the main script carries none of them.

import { appLogger, errorLogFields } from "../../platform/logger";
import type { DownloadEvent, Update } from "../../platform/updater";
import { vaultTimeoutWatcher } from "../session/vaultTimeoutWatcher";

export type { DownloadEvent, Update } from "../../platform/updater";

export const AUTO_UPDATE_STORAGE_KEY = "tornvale_auto_update";

/** On unless the stored text is exactly "false". */
export function isAutoUpdateEnabled(): boolean {
  try {
    return window.localStorage.getItem(AUTO_UPDATE_STORAGE_KEY) !== "false";
  } catch {
    return true;
  }
}

export function setAutoUpdateEnabled(enabled: boolean): void {
  window.localStorage.setItem(AUTO_UPDATE_STORAGE_KEY, enabled ? "true" : "false");
}

/** The offer of a newer version, or null when this one is current. */
export async function checkForUpdate(): Promise<Update | null> {
  let updater: typeof import("../../platform/updater");
  try {
    updater = await import("../../platform/updater");
  } catch (error) {
    await appLogger.error("updater.module_import_failed", "Failed to import updater module", errorLogFields(error));
    throw error;
  }
  try {
    // The release server keys its packages by platform; a Mac build asks for its own.
    return /mac/i.test(navigator.userAgent) ? await updater.check({ target: "darwin-arm64" }) : await updater.check();
  } catch (error) {
    await appLogger.error("updater.check_failed", "Update check failed", errorLogFields(error));
    throw error;
  }
}

/** Downloads, verifies and installs the offer, then restarts into the new version. */
export async function installUpdate(update: Update, onEvent?: (event: DownloadEvent) => void): Promise<void> {
  try {
    await update.downloadAndInstall(onEvent);
    await vaultTimeoutWatcher.beforeRestart();
    const process = await import("../../platform/process");
    await process.relaunch();
  } catch (error) {
    await appLogger.error("updater.install_failed", "Update download/install failed", errorLogFields(error));
    throw error;
  }
}
