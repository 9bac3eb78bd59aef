// The boot sequence: the stored session is read from the secret store and
// restored before the first screen is chosen. It runs once per page life; every
// caller (a remounted gate included) shares the one promise.

import { appLogger } from "../../platform/logger";
import { hydrateSessionSecrets } from "../../platform/sessionSecrets";
import { authStore } from "../../vault/authStore";

let bootstrap: Promise<void> | null = null;

async function run(): Promise<void> {
  void appLogger.info("app.bootstrap_start", "Auth bootstrap started");
  await hydrateSessionSecrets();
  const restored = await authStore.getState().restoreSession();
  void appLogger.info("app.bootstrap_done", "Auth bootstrap completed", { restored });
}

export function authBootstrap(): Promise<void> {
  bootstrap ??= run();
  return bootstrap;
}

/** Whether the boot sequence has been started in this page life. */
export function authBootstrapStarted(): boolean {
  return bootstrap !== null;
}
