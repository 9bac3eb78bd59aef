// Placeholder until the vault timeout lands: the root component already starts a
// run on every change of the auth state and of the route path; this run does nothing.

import type { LogoutSource } from "../../vault/authStore";

export interface VaultTimeoutWatcherOptions {
  lock(): Promise<void>;
  logout(source: LogoutSource): Promise<void>;
  navigate(path: string, options?: { replace?: boolean }): void;
}

/** Starts one run of the watcher; the returned function ends it. */
export function vaultTimeoutWatcher(options: VaultTimeoutWatcherOptions): () => void {
  void options;
  return () => {};
}
