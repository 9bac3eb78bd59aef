// Launch at login ("plugin:autostart|…"): a desktop entry in the user's autostart folder.
import { invoke } from "./bridge";

export const enable = (): Promise<void> => invoke("plugin:autostart|enable");
export const disable = (): Promise<void> => invoke("plugin:autostart|disable");
export const isEnabled = (): Promise<boolean> => invoke<boolean>("plugin:autostart|is_enabled");
