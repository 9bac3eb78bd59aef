// The system's file choosers ("plugin:dialog|…"). Each answers when the user
// closes it: the chosen path, or null when cancelled.
import { invoke } from "./bridge";

export interface DialogFilter {
  name: string;
  /** Without the dot: "ndjson", "log". */
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  /** A folder, or a file whose name is proposed. */
  defaultPath?: string;
  filters?: DialogFilter[];
}

export function open(options: OpenDialogOptions & { multiple: true }): Promise<string[] | null>;
export function open(options?: OpenDialogOptions): Promise<string | string[] | null>;
export function open(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { ...options });
}

export function save(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { ...options });
}
