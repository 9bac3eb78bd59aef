// The application's process ("plugin:process|…").
import { invoke } from "./bridge";

/** Starts the application anew (after an update); resolves only if that fails. */
export function relaunch(): Promise<void> {
  return invoke("plugin:process|restart");
}
