// Vault export files reach the disk through one native command; the page
// cannot write files itself.
import { invoke } from "./bridge";

export interface ExportFile {
  filename: string;
  content: string;
}

/** Writes every file into the folder, in order; answers the paths written. */
export function writeExportFiles(targetDir: string, files: readonly ExportFile[]): Promise<string[]> {
  return invoke<string[]>("write_export_files", { targetDir, files });
}
