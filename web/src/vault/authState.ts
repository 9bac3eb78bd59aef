// The auth store's state, its types and the small rules its flows share.

import { errorText } from "../platform/logger";
import { KDF_CONFIG_KEY_PREFIX, readStorage, STORAGE_KEYS, writeStorage } from "../platform/storage";
import type { KdfConfig, SymmetricKey } from "./crypto";
import type { Organization, SignInAnswer, UserProfile } from "./services";
import type { Session } from "./session";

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

export const SETUP_REQUIRED_AT_SIGNIN =
  "Two-factor authentication setup is required by your organization. Please set it up in the Tornvale Vault web app.";
export const SETUP_REQUIRED_AT_VERIFY = "Two-factor authentication setup is required. Please set it up in the Tornvale Vault web app.";

export const EMAIL = STORAGE_KEYS.email.name;
export const SERVER = STORAGE_KEYS.server.name;
export const USER = STORAGE_KEYS.user.name;
export const ORGANIZATIONS = STORAGE_KEYS.organizations.name;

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
  /** A lock or logout is removing what its session left: the screens hold Login and Unlock back. */
  sessionEnding: boolean;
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

/** What the flows get of the store. */
export interface AuthAccess {
  get(): AuthStore;
  /** A state change of `session`, refused (SessionEndedError) once it has ended. */
  write(session: Session, state: Partial<AuthState>): void;
  /** A state change that belongs to no session: the one that a lock or logout makes. */
  set(state: Partial<AuthState>): void;
}

export function parseStored<T>(key: string): T | null {
  const raw = readStorage(key);
  if (raw === null) return null;
  try {
    return JSON.parse(raw) as T;
  } catch {
    return null;
  }
}

export function storedEmail(): string {
  return (readStorage(EMAIL) ?? "").trim();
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
  /** With a signal: not written once that session has ended. */
  set(email: string, config: KdfConfig, signal?: AbortSignal): void {
    const key = this.key(email);
    if (key) writeStorage(key, JSON.stringify(config), signal);
  },
};

/** The first personal organization, else the first one, else none. */
export function defaultOrgIdOf(organizations: readonly Organization[]): string | null {
  return (organizations.find((org) => org.is_personal) ?? organizations[0])?.id ?? null;
}

export function initialAuthState(): AuthState {
  const stored = parseStored<unknown>(ORGANIZATIONS);
  const organizations = Array.isArray(stored) ? (stored as Organization[]) : [];
  return {
    authenticated: false,
    locked: false,
    user: parseStored<UserProfile>(USER),
    userKey: null,
    organizations,
    defaultOrgId: defaultOrgIdOf(organizations),
    orgKeys: {},
    twoFactorRequired: false,
    twoFactorToken: null,
    _pendingMasterKey: null,
    sessionEnding: false,
  };
}

export const signedOut = (): Partial<AuthState> => ({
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

export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : errorText(error);
}
