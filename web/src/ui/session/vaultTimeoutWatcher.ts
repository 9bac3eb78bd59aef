// Closes the vault after a chosen idle time, or when the window is closed.
//
// `App` starts one run whenever the authentication state or the route path
// changes and ends it before the next one, which is exactly React's effect
// life cycle:
//
//   useEffect(() => vaultTimeoutWatcher({ lock, logout, navigate }), [authenticated, userKey, locked, pathname]);
//
// The settings are read when a run starts, so a change on the settings page
// takes effect with the next navigation.

import { appLogger, appLogWritten, isDesktopRuntime } from "../../platform/logger";
import { readSessionSettings, vaultTimeoutMs, type SessionSettings } from "../../platform/sessionSettings";
import { getCurrentWindow, type CloseRequestedEvent } from "../../platform/window";
import { useAuthStore, type AuthState, type LogoutSource } from "../../vault/authStore";

export const ACTIVITY_EVENTS = ["mousemove", "mousedown", "keydown", "scroll", "touchstart"] as const;

export interface VaultTimeoutWatcherOptions {
  lock(): Promise<void>;
  logout(source: LogoutSource): Promise<void>;
  /** The router's navigation; the watcher always replaces the current entry. */
  navigate(path: string, options?: { replace?: boolean }): void;
}

export interface VaultTimeoutWatcher {
  /** Starts one run of the watcher and returns the function that ends it. */
  (options: VaultTimeoutWatcherOptions): () => void;
  /**
   * Before the application restarts itself (an installed update): the restart
   * ends the page like a window close, so with "on close" the vault is locked or
   * signed out first. Rejects when that fails, and the restart must not happen.
   */
  beforeRestart(): Promise<void>;
}

export type AuthSnapshot = Pick<AuthState, "authenticated" | "locked" | "userKey">;

/**
 * A watcher with its own page-life memory: the activation key (each opening of
 * the vault logs its activation once) and the close-handled flag (one close
 * request is taken over per page life, so the vault is locked only once even
 * when a request reaches a run that is being released).
 */
export function createVaultTimeoutWatcher(
  readAuthState: () => AuthSnapshot = () => useAuthStore.getState(),
): VaultTimeoutWatcher {
  let activationKey: string | null = null;
  let closeHandled = false;
  // The watcher's own lock-then-close after a close request. Locking ends the run,
  // and a listener released while that close is under way would drop the second
  // request the host has already raised for it, leaving the window open.
  let closing: Promise<void> = Promise.resolve();
  let ownCloseHeard = () => {};
  // The watcher's own lock or logout while it runs: every further close request
  // is held back until it has finished, or the application would end with the
  // vault's secrets still in the secret store.
  let closingVault: Promise<void> | null = null;
  // What a restart does in the current "on close" run; none outside one.
  let restartTakeover: (() => Promise<void>) | null = null;

  function closeVaultOnce(run: VaultTimeoutWatcherOptions, settings: SessionSettings): Promise<void> {
    closingVault ??= closeVault(run, settings, "window_close_timeout").finally(() => {
      closingVault = null;
    });
    return closingVault;
  }

  const watcher = (run: VaultTimeoutWatcherOptions): (() => void) => {
    const auth = readAuthState();
    if (!auth.authenticated || auth.locked || auth.userKey === null) {
      activationKey = null;
      return () => {};
    }

    const settings = readSessionSettings();
    const timeoutMs = vaultTimeoutMs(settings.vaultTimeout);
    const startedAt = Date.now();
    const state = { authenticated: auth.authenticated, locked: auth.locked, has_user_key: true };
    const settingsFields = { vault_timeout: settings.vaultTimeout, vault_timeout_action: settings.vaultTimeoutAction };

    const key = `${settings.vaultTimeout}|${settings.vaultTimeoutAction}`;
    if (activationKey !== key) {
      activationKey = key;
      void appLogger.info("session.timeout_effect_active", "Session timeout watcher activated", {
        ...settingsFields,
        timeout_ms: timeoutMs,
        ...state,
      });
    }

    if (settings.vaultTimeout === "on_close") {
      const onCloseRequested = async (event: CloseRequestedEvent): Promise<void> => {
        if (closingVault) {
          event.preventDefault();
          void appLogger.info("session.close_held", "Window close held back until the vault is closed", settingsFields);
          return;
        }
        if (closeHandled) {
          ownCloseHeard();
          return;
        }
        closeHandled = true;
        event.preventDefault();
        void appLogger.info("session.close_requested", "Window close requested", {
          ...settingsFields,
          ms_since_effect_start: Date.now() - startedAt,
          ...state,
        });
        // Set before the lock starts, as the lock ends this run. The listener
        // stays until the request that the close below raises has reached it:
        // the host answers the close before it raises that request, and a
        // listener released in between would leave the window open for good.
        closing = new Promise<void>((resolve) => (ownCloseHeard = resolve));
        // A failed lock or logout keeps the window open; the flag stays set, so
        // the next close request goes through untouched.
        try {
          await closeVaultOnce(run, settings);
          // The application ends with the window: the lock's or logout's records go first.
          await appLogWritten();
          await getCurrentWindow().close();
        } catch (error) {
          ownCloseHeard();
          throw error;
        }
      };
      const takeover = () => {
        void appLogger.info("session.restart_requested", "Application restart requested", {
          ...settingsFields,
          ms_since_effect_start: Date.now() - startedAt,
          ...state,
        });
        return closeVaultOnce(run, settings);
      };
      restartTakeover = takeover;
      const release = holdCloseRequests(onCloseRequested, () => closing);
      return () => {
        if (restartTakeover === takeover) restartTakeover = null;
        release();
      };
    }

    if (timeoutMs === null) return () => {};

    let timer: ReturnType<typeof setTimeout> | undefined;
    let fired = false;
    const expire = () => {
      fired = true;
      removeActivityListeners();
      void appLogger.info("session.idle_timeout_fired", "Vault timeout fired", {
        ...settingsFields,
        timeout_ms: timeoutMs,
        ms_since_effect_start: Date.now() - startedAt,
      });
      const target = settings.vaultTimeoutAction === "lock" ? "/unlock" : "/login";
      void closeVault(run, settings, "idle_timeout")
        .catch(() => undefined)
        .then(() => run.navigate(target, { replace: true }));
    };
    const restartTimer = () => {
      if (fired) return;
      clearTimeout(timer);
      timer = setTimeout(expire, timeoutMs);
    };
    const removeActivityListeners = () => {
      for (const name of ACTIVITY_EVENTS) window.removeEventListener(name, restartTimer);
    };

    restartTimer();
    for (const name of ACTIVITY_EVENTS) window.addEventListener(name, restartTimer, { passive: true });
    return () => {
      clearTimeout(timer);
      removeActivityListeners();
    };
  };

  return Object.assign(watcher, {
    async beforeRestart(): Promise<void> {
      if (closingVault) return closingVault;
      await restartTakeover?.();
    },
  });
}

function closeVault(run: VaultTimeoutWatcherOptions, settings: SessionSettings, source: LogoutSource): Promise<void> {
  return settings.vaultTimeoutAction === "lock" ? run.lock() : run.logout(source);
}

// The host confirms a listener only later, so a run that ends before that
// releases it as soon as the confirmation arrives; a close the watcher has
// started itself is seen through first.
function holdCloseRequests(
  handler: (event: CloseRequestedEvent) => Promise<void>,
  closing: () => Promise<void>,
): () => void {
  if (!isDesktopRuntime()) return () => {};
  let registration: Promise<(() => Promise<void>) | undefined>;
  try {
    registration = getCurrentWindow()
      .onCloseRequested(handler)
      .catch((error: unknown) => {
        void appLogger.warn("session.close_listener_failed", "Window close listener could not be registered", {
          error_message: error instanceof Error ? error.message : String(error),
        });
        return undefined;
      });
  } catch {
    return () => {};
  }
  return () => {
    void closing()
      .then(() => registration)
      .then((unlisten) => unlisten?.())
      .catch(() => undefined);
  };
}

/** The page's one watcher, mounted by `App`. */
export const vaultTimeoutWatcher: VaultTimeoutWatcher = createVaultTimeoutWatcher();
