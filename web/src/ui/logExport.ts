// The log export that the sign-in footer and the settings page both offer: the
// save dialog, the native write, a toast for the outcome and a record for each
// step under the screen's own names.

import { appLogger, errorLogFields, exportAppLogs } from "../platform/logger";
import { uiStore } from "../platform/uiStore";

const RECORDS = {
  login: {
    requested: "App log export requested from login",
    succeeded: "App log export completed from login",
    cancelled: "App log export cancelled from login",
    failed: "Failed to export app logs from login",
  },
  settings: {
    requested: "App log export requested",
    succeeded: "App log export completed",
    cancelled: "App log export cancelled by user",
    failed: "Failed to export app logs",
  },
} as const;

export type LogExportScreen = keyof typeof RECORDS;

/** Runs one export; `texts` are the translated toasts. A cancelled dialog shows nothing. */
export async function exportLogsFrom(screen: LogExportScreen, texts: { exported: string; failed: string }): Promise<void> {
  const messages = RECORDS[screen];
  const notify = uiStore.getState().addNotification;
  void appLogger.info(`${screen}.export_logs_requested`, messages.requested);
  try {
    if (await exportAppLogs()) {
      void appLogger.info(`${screen}.export_logs_succeeded`, messages.succeeded);
      notify("success", texts.exported);
    } else {
      void appLogger.info(`${screen}.export_logs_cancelled`, messages.cancelled);
    }
  } catch (error) {
    notify("warning", texts.failed);
    void appLogger.error(`${screen}.export_logs_failed`, messages.failed, errorLogFields(error));
  }
}
