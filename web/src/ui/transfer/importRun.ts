// The import that runs now, if any: one at a time in a page life, so that a file
// picked again by a user who saw nothing happen does not create every item twice.
// The settings page draws its progress; the import action keeps it.

import { create } from "zustand";

export interface ImportProgress {
  filename: string;
  /** The items the file gave; null while the file is still read and parsed. */
  total: number | null;
  /** The items whose create has been answered so far, created or not. */
  done: number;
}

interface ImportRunState {
  running: ImportProgress | null;
}

/** A hook for the settings page (`useImportRun(selector)`), `useImportRun.getState()` elsewhere. */
export const useImportRun = create<ImportRunState>()(() => ({ running: null }));

/** Takes the page's one import for `filename`; false while another one runs. */
export function beginImport(filename: string): boolean {
  if (useImportRun.getState().running) return false;
  useImportRun.setState({ running: { filename, total: null, done: 0 } });
  return true;
}

export function reportImportProgress(done: number, total: number): void {
  const running = useImportRun.getState().running;
  if (running) useImportRun.setState({ running: { ...running, done, total } });
}

export function endImport(): void {
  useImportRun.setState({ running: null });
}

/** What the "Import Items" row says while an import runs; English like the rest of its section. */
export function importProgressText(progress: ImportProgress): string {
  return progress.total === null ? "Importing..." : `Importing... ${progress.done} of ${progress.total} items`;
}

/** The warning of an import that a lock or logout ended before every item was tried. */
export function importStoppedText(imported: number, total: number): string {
  return `Import stopped after ${imported} of ${total} items. The other ${total - imported} were not imported.`;
}
