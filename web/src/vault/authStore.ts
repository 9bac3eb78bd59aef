// Who is signed in and whether the vault is open. The actions carry out every
// authentication flow: sign-in with the master password and a second factor,
// unlock, lock, logout, the restore at start-up and loading the organizations.

import { create } from "zustand";
import {
  clearBiometricUnlock,
  getBiometricUnlockKey,
  isBiometricUnlockEnabled,
  removeBiometricUnlockKey,
  storeBiometricUnlockKey,
} from "../platform/biometric";
import { appLogger, errorLogFields, errorText, newFlowId } from "../platform/logger";
import {
  clearSessionSecrets,
  deleteSessionSecret,
  loadSessionSecret,
  removeNativeMessagingUserKey,
  setNativeMessagingUserKey,
  setSessionSecret,
  setSessionSecrets,
} from "../platform/sessionSecrets";
import {
  KDF_CONFIG_KEY_PREFIX,
  readStorage as storageGet,
  removeUnpreservedStorage,
  STORAGE_KEYS,
  writeStorage as storageSet,
} from "../platform/storage";
import { uiStore } from "../platform/uiStore";
import { ApiError, apiClient } from "./api";
import {
  cryptoService,
  KdfType,
  PBKDF2_MIN_ITERATIONS,
  SymmetricKey,
  unwrapOrgKeyWithUserKey,
  type KdfConfig,
} from "./crypto";
import { AuthApi, OrganizationApi, type Organization, type SignInAnswer, type UserProfile } from "./services";
import { endSession, isCurrentSession, sessionEpoch, SessionFlow } from "./session";

export type { Organization, UserProfile } from "./services";

export interface LoginCredentials {
  email: string;
  master_password: string;
  /** The server address; an empty text selects the default server. */
  server: string;
}

export type LogoutSource = "sidebar" | "unlock_screen" | "auth_expired_event" | "idle_timeout" | "window_close_timeout" | "unknown";

/** Where and how a logout was asked for (button, pointer position and the like); logged as given. */
export type LogoutClickInfo = Record<string, unknown>;

export const REQUIRE_2FA_SETUP = "REQUIRE_2FA_SETUP";

/** The organization makes a second factor mandatory and the account has none yet. */
export class TwoFactorSetupRequiredError extends Error {
  readonly type = REQUIRE_2FA_SETUP;

  constructor(message: string) {
    super(message);
    this.name = "TwoFactorSetupRequiredError";
  }
}

export const SESSION_ENDED = "SESSION_ENDED";

/**
 * A flow that a lock, a logout or a given-up second factor overtook. It wrote
 * nothing after that moment; the screens show nothing for it, since the user
 * has already gone elsewhere.
 */
export class SessionEndedError extends Error {
  readonly type = SESSION_ENDED;

  constructor() {
    super("The session ended before this flow finished");
    this.name = "SessionEndedError";
  }
}

export function isSessionEnded(error: unknown): boolean {
  return error instanceof Error && (error as { type?: unknown }).type === SESSION_ENDED;
}

/**
 * How long a logout waits for the server's sign-out before it clears the local
 * secrets anyway: a server that never answers must not keep the vault's keys on
 * this machine, nor the window that closes after the logout open.
 */
export const LOGOUT_SERVER_WAIT_MS = 3000;

const SETUP_REQUIRED_AT_SIGNIN =
  "Two-factor authentication setup is required by your organization. Please set it up in the Tornvale Vault web app.";
const SETUP_REQUIRED_AT_VERIFY = "Two-factor authentication setup is required. Please set it up in the Tornvale Vault web app.";

export { PRESERVED_STORAGE_KEYS } from "../platform/storage";

const EMAIL = STORAGE_KEYS.email.name;
const SERVER = STORAGE_KEYS.server.name;
const USER = STORAGE_KEYS.user.name;
const ORGANIZATIONS = STORAGE_KEYS.organizations.name;

export interface AuthState {
  authenticated: boolean;
  locked: boolean;
  user: UserProfile | null;
  userKey: SymmetricKey | null;
  organizations: Organization[];
  defaultOrgId: string | null;
  orgKeys: Record<string, SymmetricKey>;
  twoFactorRequired: boolean;
  twoFactorToken: string | null;
  _pendingMasterKey: Uint8Array | null;
}

export interface AuthActions {
  login(credentials: LoginCredentials): Promise<{ two_factor_required?: true }>;
  verifyTwoFactor(code: string, recovery?: boolean): Promise<void>;
  cancelTwoFactor(): void;
  completeLogin(answer: SignInAnswer, email: string, server: string, masterKey: Uint8Array, flowId?: string): Promise<void>;
  unlock(masterPassword: string): Promise<void>;
  unlockWithBiometrics(): Promise<void>;
  lock(): Promise<void>;
  logout(source?: LogoutSource, details?: LogoutClickInfo): Promise<void>;
  enableBiometricUnlock(): Promise<void>;
  disableBiometricUnlock(): Promise<void>;
  fetchOrganizations(): Promise<void>;
  restoreSession(): Promise<boolean>;
  hasProPlan(): boolean;
}

export type AuthStore = AuthState & AuthActions;

function parseStored<T>(key: string): T | null {
  const raw = storageGet(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return null;
  }
}

function storedEmail(): string {
  return (storageGet(EMAIL) ?? "").trim();
}

export const kdfConfigCache = {
  key(email: string): string | null {
    const normalized = email.trim().toLowerCase();
    return normalized ? KDF_CONFIG_KEY_PREFIX + normalized : null;
  },
  get(email: string): KdfConfig | null {
    const key = this.key(email);
    const value = key ? parseStored<KdfConfig>(key) : null;
    if (!value || typeof value !== "object" || typeof value.kdf_type !== "number" || typeof value.kdf_salt !== "string") return null;
    return value;
  },
  set(email: string, config: KdfConfig): void {
    const key = this.key(email);
    if (key) storageSet(key, JSON.stringify(config));
  },
};

/** The first personal organization, else the first one, else none. */
export function defaultOrgIdOf(organizations: readonly Organization[]): string | null {
  return (organizations.find((org) => org.is_personal) ?? organizations[0])?.id ?? null;
}

function initialOrganizations(): Organization[] {
  const stored = parseStored<unknown>(ORGANIZATIONS);
  return Array.isArray(stored) ? (stored as Organization[]) : [];
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : errorText(error);
}

function callerStack(): string {
  const lines = (new Error().stack ?? "").split("\n").slice(1, 8);
  return lines.map((line) => line.trim()).join(" | ");
}

/** An organization key unwrapped with the user key; a failure is logged by the caller's rule. */
function unwrapOrgKey(org: Organization, userKey: SymmetricKey): Promise<SymmetricKey> {
  return unwrapOrgKeyWithUserKey(org.encrypted_org_key as string, userKey);
}

type FlowName = "login" | "2fa" | "unlock" | "biometric-unlock" | "restore";

interface AuthFlow {
  name: FlowName;
  ctx: { flow_id: string };
  session: SessionFlow;
}

function startFlow(name: FlowName, flowId: string = newFlowId(name)): AuthFlow {
  return { name, ctx: { flow_id: flowId }, session: new SessionFlow() };
}

/**
 * Called right before each step that writes (state, local storage, a secret,
 * the extension's key), with nothing awaited in between: a flow whose session
 * ended meanwhile stops here. What it wrote before that moment was written
 * ahead of the lock or logout's own removals, which undo it.
 */
function proceed(flow: AuthFlow, stage: string): void {
  if (flow.session.current) return;
  void appLogger.info("auth.flow_discarded", "Authentication flow dropped because the session ended meanwhile", { flow: flow.name, stage }, flow.ctx);
  throw new SessionEndedError();
}

/** The server's sign-out, waited for at most `LOGOUT_SERVER_WAIT_MS`; a failure is the caller's to log. */
function signOutOnServer(): Promise<void> {
  const request = AuthApi.logout();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const deadline = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new Error(`No answer within ${LOGOUT_SERVER_WAIT_MS} ms`)), LOGOUT_SERVER_WAIT_MS);
  });
  // A late answer or failure after the deadline has no one left to tell.
  request.catch(() => undefined);
  return Promise.race([request.then(() => undefined), deadline]).finally(() => clearTimeout(timer));
}

let lastAuthSuccessAt: number | null = null;

/**
 * The toasts of a session that a lock or logout ends speak of a vault no longer on
 * screen (an export names its folder) and cover the sign-in screen's controls.
 * Called as the lock or logout begins, so that what it raises itself stays.
 */
function clearSessionToasts(): void {
  uiStore.getState().clearNotifications();
}

function noteAuthSuccess(): void {
  lastAuthSuccessAt = Date.now();
}

const signedOut = (): Partial<AuthState> => ({
  userKey: null,
  user: null,
  authenticated: false,
  locked: false,
  twoFactorToken: null,
  twoFactorRequired: false,
  _pendingMasterKey: null,
  organizations: [],
  defaultOrgId: null,
  orgKeys: {},
});

export const useAuthStore = create<AuthStore>()((set, get) => {
  async function refreshBiometricKey(email: string, userKeyB64: string): Promise<void> {
    if (!email || !userKeyB64 || !isBiometricUnlockEnabled()) return;
    try {
      await storeBiometricUnlockKey(email, userKeyB64);
    } catch {
      void appLogger.warn("auth.biometric_unlock_key_refresh_failed", "Biometric unlock key refresh failed");
    }
  }

  /** Opens the vault for `flow` with the user key in memory; shared by every flow that ends unlocked. */
  async function openVault(flow: AuthFlow, state: Partial<AuthState> & { userKey: SymmetricKey }): Promise<void> {
    proceed(flow, "open_vault");
    flow.session.open();
    set({ ...state, authenticated: true, locked: false });
    noteAuthSuccess();
    await get().fetchOrganizations();
    noteAuthSuccess();
    proceed(flow, "load_organizations");
  }

  /** The unlocked session's secrets for the extension (and the biometric copy, when it is on). */
  async function fileUserKey(flow: AuthFlow, email: string, userKeyB64: string, refreshBiometric: boolean): Promise<void> {
    proceed(flow, "extension_key");
    await setNativeMessagingUserKey(email, userKeyB64);
    if (!refreshBiometric) return;
    proceed(flow, "biometric_key");
    await refreshBiometricKey(email, userKeyB64);
  }

  async function completeLoginFlow(flow: AuthFlow, answer: SignInAnswer, email: string, server: string, masterKey: Uint8Array): Promise<void> {
    const { ctx } = flow;
    void appLogger.info(
      "auth.complete_login_start",
      "Completing login and storing session secrets",
      {
        has_user: Boolean(answer.user),
        has_access_token: Boolean(answer.access_token),
        has_refresh_token: Boolean(answer.refresh_token),
        has_protected_user_key: Boolean(answer.protected_user_key),
      },
      ctx,
    );
    const stretched = await cryptoService.stretchMasterKey(masterKey);
    const userKey = await cryptoService.unwrapUserKey(answer.protected_user_key ?? "", stretched);

    proceed(flow, "store_secrets");
    storageSet(EMAIL, email);
    storageSet(SERVER, server);
    storageSet(USER, JSON.stringify(answer.user ?? {}));

    const userKeyB64 = cryptoService.arrayToBase64(userKey.toBytes());
    const secrets = {
      access_token: answer.access_token ?? "",
      refresh_token: answer.refresh_token ?? "",
      user_key: userKeyB64,
      protected_user_key: answer.protected_user_key ?? "",
    };
    try {
      await setSessionSecrets(secrets);
    } catch (error) {
      void appLogger.error("auth.secure_storage_write_failed", "Failed to store session secrets", { error: errorMessage(error) }, ctx);
      throw error;
    }
    void appLogger.info(
      "auth.secure_storage_write_success",
      "Session secrets were stored in secure storage",
      {
        has_access_token: Boolean(secrets.access_token),
        has_refresh_token: Boolean(secrets.refresh_token),
        has_user_key: true,
        has_protected_user_key: Boolean(secrets.protected_user_key),
      },
      ctx,
    );
    await fileUserKey(flow, email, userKeyB64, true);
    await openVault(flow, { userKey, user: answer.user ?? null });
    void appLogger.info(
      "auth.complete_login_success",
      "Login flow completed",
      { authenticated: get().authenticated, locked: get().locked, has_user_key: get().userKey !== null, organizations_count: get().organizations.length },
      ctx,
    );
  }

  async function restoreFlow(flow: AuthFlow): Promise<boolean> {
    const { ctx } = flow;
    void appLogger.info("auth.restore_start", "Session restore started", undefined, ctx);
    const accessToken = await loadSessionSecret("access_token");
    const userKeyB64 = await loadSessionSecret("user_key");
    const protectedUserKey = await loadSessionSecret("protected_user_key");
    void appLogger.info(
      "auth.restore_secure_state",
      "Secure storage state loaded for restore",
      {
        has_access_token: Boolean(accessToken),
        has_user_key: Boolean(userKeyB64),
        has_protected_user_key: Boolean(protectedUserKey),
        has_user_before: get().user !== null,
        organizations_count: get().organizations.length,
      },
      ctx,
    );
    if (!accessToken) {
      void appLogger.info("auth.restore_no_session", "No access token available", undefined, ctx);
      return false;
    }
    proceed(flow, "read_secrets");
    const server = storageGet(SERVER) ?? "";
    if (server) apiClient.setBaseURL(server);
    if (get().user === null) {
      const user = parseStored<UserProfile>(USER);
      if (user !== null) set({ user });
    }
    if (!userKeyB64) {
      if (!protectedUserKey) {
        void appLogger.warn("auth.restore_missing_user_key", "Session restore found no user key", { has_protected_user_key: false }, ctx);
        return false;
      }
      flow.session.open();
      set({ authenticated: true, locked: true, userKey: null, orgKeys: {} });
      noteAuthSuccess();
      void appLogger.info("auth.restore_locked", "Session restored in locked state", undefined, ctx);
      return true;
    }
    let userKey: SymmetricKey;
    try {
      userKey = SymmetricKey.fromBytes(cryptoService.base64ToArray(userKeyB64));
    } catch {
      void appLogger.error("auth.restore_invalid_user_key", "Stored user key could not be decoded", undefined, ctx);
      return false;
    }
    flow.session.open();
    set({ userKey, authenticated: true, locked: false });
    noteAuthSuccess();
    const email = storageGet(EMAIL) ?? "";
    if (email) {
      proceed(flow, "extension_key");
      await setNativeMessagingUserKey(email, userKeyB64);
    }
    await get().fetchOrganizations();
    noteAuthSuccess();
    proceed(flow, "load_organizations");
    void appLogger.info(
      "auth.restore_unlocked",
      "Session restored in unlocked state",
      {
        authenticated: get().authenticated,
        locked: get().locked,
        has_user_key: get().userKey !== null,
        has_user: get().user !== null,
        organizations_count: get().organizations.length,
      },
      ctx,
    );
    return true;
  }

  return {
    authenticated: false,
    locked: false,
    user: parseStored<UserProfile>(USER),
    userKey: null,
    organizations: initialOrganizations(),
    defaultOrgId: defaultOrgIdOf(initialOrganizations()),
    orgKeys: {},
    twoFactorRequired: false,
    twoFactorToken: null,
    _pendingMasterKey: null,

    async login({ email, master_password, server }) {
      const flow = startFlow("login");
      const { ctx } = flow;
      void appLogger.info(
        "auth.login_start",
        "Login flow started",
        { email_present: email.trim() !== "", server_present: (server ?? "").trim() !== "" },
        ctx,
      );
      apiClient.setBaseURL(server);

      const config = await AuthApi.preLogin(email);
      proceed(flow, "prelogin");
      kdfConfigCache.set(email, config);
      void appLogger.info(
        "auth.prelogin_success",
        "Prelogin KDF configuration loaded",
        { kdf_type: config?.kdf_type, kdf_iterations: config?.kdf_iterations },
        ctx,
      );

      if (config.kdf_type === KdfType.PBKDF2 && (config.kdf_iterations ?? 0) < PBKDF2_MIN_ITERATIONS) {
        void appLogger.error(
          "auth.kdf_policy_rejected",
          "KDF iterations are below the desktop minimum",
          { kdf_type: config.kdf_type, kdf_iterations: config.kdf_iterations, min_iterations: PBKDF2_MIN_ITERATIONS },
          ctx,
        );
        throw new Error(`KDF iterations too low (${config.kdf_iterations}). Minimum required: ${PBKDF2_MIN_ITERATIONS}.`);
      }

      const masterKey = await cryptoService.makeMasterKey(master_password, config.kdf_salt as string, config);
      const proof = cryptoService.arrayToBase64(await cryptoService.hashMasterKey(masterKey));
      // Signing in after the user went elsewhere would leave a server session behind.
      proceed(flow, "derive_key");

      let answer: SignInAnswer;
      try {
        answer = await AuthApi.signIn({ email, master_password_hash: proof, app: "desktop" });
      } catch (error) {
        const body = error instanceof ApiError ? (error.response.data as { error?: unknown } | null) : null;
        if (error instanceof ApiError && error.response.status === 403 && body?.error === "two_factor_setup_required") {
          throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_SIGNIN);
        }
        void appLogger.warn(
          "auth.signin_failed",
          "Signin request failed",
          { status: error instanceof ApiError ? error.response.status : null, error_code: (body?.error as string | undefined) ?? null },
          ctx,
        );
        throw error;
      }
      proceed(flow, "signin");

      if (answer.two_factor_required === true) {
        void appLogger.info("auth.signin_2fa_required", "Signin requires two-factor verification", undefined, ctx);
        set({ twoFactorRequired: true, twoFactorToken: answer.two_factor_token ?? null, _pendingMasterKey: masterKey });
        storageSet(EMAIL, email);
        storageSet(SERVER, server ?? "");
        return { two_factor_required: true };
      }
      if (answer.require_two_factor_setup?.is_mandatory === true) {
        void appLogger.warn("auth.signin_2fa_setup_required", "Organization requires two-factor setup", undefined, ctx);
        throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_SIGNIN);
      }
      await completeLoginFlow(flow, answer, email, server ?? "", masterKey);
      return {};
    },

    async verifyTwoFactor(code, recovery = false) {
      const { twoFactorToken, _pendingMasterKey: masterKey } = get();
      if (!twoFactorToken || !masterKey) throw new Error("No pending 2FA session");
      const flow = startFlow("2fa");
      const answer = await AuthApi.verify2FA(
        recovery ? { two_factor_token: twoFactorToken, recovery_code: code } : { two_factor_token: twoFactorToken, totp_code: code },
      );
      // "Back to login" or a logout while the server was checking the code.
      proceed(flow, "verify");
      // The server has used up the pending sign-in; whatever follows, it is gone.
      set({ twoFactorRequired: false, twoFactorToken: null, _pendingMasterKey: null });
      if (answer.require_two_factor_setup?.is_mandatory === true) {
        throw new TwoFactorSetupRequiredError(SETUP_REQUIRED_AT_VERIFY);
      }
      await completeLoginFlow(flow, answer, storageGet(EMAIL) ?? "", storageGet(SERVER) ?? "", masterKey);
    },

    cancelTwoFactor() {
      endSession("cancel");
      set({ twoFactorRequired: false, twoFactorToken: null, _pendingMasterKey: null });
    },

    async completeLogin(answer, email, server, masterKey, flowId = newFlowId("login")) {
      await completeLoginFlow(startFlow("login", flowId), answer, email, server, masterKey);
    },

    async unlock(masterPassword) {
      const email = storageGet(EMAIL) ?? "";
      const server = storageGet(SERVER) ?? "";
      const flow = startFlow("unlock");
      void appLogger.info("auth.unlock_start", "Master password unlock started", undefined, flow.ctx);
      if (server) apiClient.setBaseURL(server);

      const protectedUserKey = await loadSessionSecret("protected_user_key");
      if (!protectedUserKey) throw new Error("No protected user key available. Please sign in again.");

      let config = kdfConfigCache.get(email);
      if (!config) {
        config = await AuthApi.preLogin(email);
        proceed(flow, "prelogin");
        kdfConfigCache.set(email, config);
      }
      const masterKey = await cryptoService.makeMasterKey(masterPassword, config.kdf_salt as string, config);
      const stretched = await cryptoService.stretchMasterKey(masterKey);
      const userKey = await cryptoService.unwrapUserKey(protectedUserKey, stretched);
      const userKeyB64 = cryptoService.arrayToBase64(userKey.toBytes());

      proceed(flow, "store_secrets");
      await setSessionSecret("user_key", userKeyB64);
      await fileUserKey(flow, email, userKeyB64, true);
      await openVault(flow, { userKey });
      void appLogger.info(
        "auth.unlock_success",
        "Master password unlock completed",
        { authenticated: get().authenticated, locked: get().locked, organizations_count: get().organizations.length },
        flow.ctx,
      );
    },

    async unlockWithBiometrics() {
      const email = storageGet(EMAIL) ?? "";
      const server = storageGet(SERVER) ?? "";
      const flow = startFlow("biometric-unlock");
      void appLogger.info("auth.biometric_unlock_start", "Biometric unlock started", undefined, flow.ctx);
      if (server) apiClient.setBaseURL(server);
      const userKeyB64 = await getBiometricUnlockKey(email);
      if (!userKeyB64) throw new Error("Biometric unlock failed");
      const userKey = SymmetricKey.fromBytes(cryptoService.base64ToArray(userKeyB64));
      proceed(flow, "store_secrets");
      await setSessionSecret("user_key", userKeyB64);
      await fileUserKey(flow, email, userKeyB64, false);
      await openVault(flow, { userKey });
      void appLogger.info(
        "auth.biometric_unlock_success",
        "Biometric unlock completed",
        { authenticated: get().authenticated, locked: get().locked, organizations_count: get().organizations.length },
        flow.ctx,
      );
    },

    async lock() {
      const email = storedEmail();
      endSession("lock");
      clearSessionToasts();
      void appLogger.info("auth.lock_start", "Locking vault", { authenticated: get().authenticated, organizations_count: get().organizations.length });
      await removeNativeMessagingUserKey(email);
      await deleteSessionSecret("user_key");
      endSession("lock");
      set({ userKey: null, locked: true, orgKeys: {} });
      void appLogger.info("auth.lock_success", "Vault locked", { authenticated: get().authenticated, locked: get().locked });
    },

    async logout(source = "unknown", details = {}) {
      const email = storedEmail();
      const state = get();
      endSession("logout");
      clearSessionToasts();
      void appLogger.info("auth.logout_start", "Logout started", {
        source,
        ...details,
        caller_stack: callerStack(),
        ms_since_last_auth_success: lastAuthSuccessAt === null ? null : Date.now() - lastAuthSuccessAt,
        authenticated: state.authenticated,
        locked: state.locked,
        has_user_key: state.userKey !== null,
        organizations_count: state.organizations.length,
      });
      try {
        await signOutOnServer();
      } catch (error) {
        void appLogger.warn("auth.logout_server_failed", "Server logout request failed", { source, error: errorMessage(error) });
      }
      await clearSessionSecrets();
      await removeNativeMessagingUserKey(email);
      await removeBiometricUnlockKey(email);
      endSession("logout");
      set(signedOut());
      removeUnpreservedStorage();
      void appLogger.info("auth.logout_success", "Logout completed", { source });
    },
    async enableBiometricUnlock() {
      const { locked, userKey } = get();
      const email = storageGet(EMAIL);
      if (locked || !userKey || !email) throw new Error("Biometric unlock requires an unlocked session");
      await storeBiometricUnlockKey(email, cryptoService.arrayToBase64(userKey.toBytes()));
      void appLogger.info("auth.biometric_unlock_enabled", "Biometric unlock enabled", {
        locked,
        has_user_key: true,
        email_present: true,
      });
    },

    async disableBiometricUnlock() {
      const email = storageGet(EMAIL) ?? "";
      await clearBiometricUnlock(email);
      void appLogger.info("auth.biometric_unlock_disabled", "Biometric unlock disabled", { email_present: email !== "" });
    },

    async fetchOrganizations() {
      const epoch = sessionEpoch();
      let organizations: Organization[];
      try {
        organizations = await OrganizationApi.getAll();
      } catch (error) {
        void appLogger.error("org.fetch_failed", "Failed to fetch organizations", {
          status: error instanceof ApiError ? error.response.status : null,
          error: errorMessage(error),
        });
        console.error("Failed to fetch organizations:", errorMessage(error));
        return;
      }
      const orgKeys = { ...get().orgKeys };
      const userKey = get().userKey;
      if (userKey) {
        for (const org of organizations) {
          if (!org.encrypted_org_key || orgKeys[org.id]) continue;
          try {
            orgKeys[org.id] = await unwrapOrgKey(org, userKey);
          } catch (error) {
            console.error(`Failed to unwrap org key for org ${org.id}:`, errorMessage(error));
          }
        }
      }
      // A lock, logout or new sign-in while this was loading: the list and the
      // keys belong to a session that is over.
      if (!isCurrentSession(epoch)) {
        void appLogger.info("org.fetch_discarded", "Organizations loaded for an ended session were dropped", {
          organizations_count: organizations.length,
        });
        return;
      }
      const defaultOrgId = defaultOrgIdOf(organizations);
      set({ organizations, defaultOrgId, orgKeys });
      storageSet(ORGANIZATIONS, JSON.stringify(organizations));
      void appLogger.info("org.fetch_success", "Organizations loaded", {
        organizations_count: organizations.length,
        default_org_present: defaultOrgId !== null,
      });
    },

    async restoreSession() {
      const flow = startFlow("restore");
      try {
        return await restoreFlow(flow);
      } catch (error) {
        if (isSessionEnded(error)) return false;
        throw error;
      }
    },

    hasProPlan() {
      const { user, organizations, defaultOrgId } = get();
      if (!user) return false;
      const org =
        organizations.find((o) => o.id === defaultOrgId) ?? organizations.find((o) => o.is_personal) ?? organizations[0];
      if (!org) return false;
      if (org.subscription_status === "expired" || org.subscription_status === "canceled") return false;
      const tier = (org.plan || "free").split("-")[0]?.toLowerCase() ?? "free";
      return tier !== "free";
    },
  };
});

/**
 * The key of one organization for the vault store's item load: the one in
 * `known`, else unwrapped with `userKey` and added to the current keys (keys
 * that other organizations added meanwhile stay). A key unwrapped for a session
 * that ended meanwhile is neither kept nor given.
 */
export async function organizationKey(
  org: Organization,
  known: Readonly<Record<string, SymmetricKey>>,
  userKey: SymmetricKey | null,
): Promise<SymmetricKey | undefined> {
  if (known[org.id]) return known[org.id];
  if (!org.encrypted_org_key || !userKey) return undefined;
  const epoch = sessionEpoch();
  try {
    const key = await unwrapOrgKey(org, userKey);
    if (!isCurrentSession(epoch)) return undefined;
    useAuthStore.setState((state) => ({ orgKeys: { ...state.orgKeys, [org.id]: key } }));
    return key;
  } catch (error) {
    void appLogger.warn("vault.org_key_unwrap_failed", "Organization key unwrap failed", { org_id: org.id, ...errorLogFields(error) });
    return undefined;
  }
}

/** The store itself; screens subscribe to single fields through `useAuthStore`. */
export const authStore = useAuthStore;
