// Addresses and files in the system's own programs ("plugin:opener|…").
import { invoke } from "./bridge";

/** Opens a web, mail or telephone address in the system's default handler. */
export function openUrl(url: string | URL): Promise<void> {
  return invoke("plugin:opener|open_url", { url: String(url) });
}

/** Shows a file selected in its folder in the file manager. */
export function revealItemInDir(path: string): Promise<void> {
  return invoke("plugin:opener|reveal_item_in_dir", { path });
}
