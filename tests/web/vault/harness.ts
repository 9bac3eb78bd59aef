// The vault client's tests run the real test vault server as a child process and
// talk HTTP to it; the native side (secret store, log) is the host double, whose
// secret store outlives a "page life" so that a restart can be simulated.
import { spawn, type ChildProcess } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { afterAll, afterEach, beforeAll, beforeEach, vi } from "vitest";
import type { AppLogEntry } from "../../../web/src/platform/logger";
import { installHost, removeHost, type HostDouble } from "../support/host";

const SERVER_SCRIPT = resolve(dirname(fileURLToPath(import.meta.url)), "../../vault-server/server.mjs");

export interface RecordedRequest {
  method: string;
  path: string;
  auth: { present: boolean; status?: "valid" | "expired" | "unknown"; serial?: number };
  /** It carried a bearer, refresh or second-factor token that this server never issued. */
  foreign_token: boolean;
  body: Record<string, unknown>;
}

export interface SeededAccount {
  user_id: string;
  email: string;
  user_key: string;
  totp_secret: string | null;
  recovery_codes: string[];
  organizations: Array<{ id: string; public_id: string; org_key: string }>;
}

export interface ItemSeed {
  item_type: number;
  metadata?: Record<string, unknown>;
  data?: Record<string, unknown> | string;
  is_favorite?: boolean;
}

export interface AccountSeed {
  email: string;
  password: string;
  kdf_type?: number;
  /** null: the prelogin answer carries no iteration count (the default count derives the key). */
  kdf_iterations?: number | null;
  totp?: boolean;
  setup_signal?: "status_403" | "flag";
  organizations?: Array<{
    name?: string;
    is_personal?: boolean;
    plan?: string;
    key?: "missing" | "corrupt";
    items?: ItemSeed[];
  }>;
}

export interface VaultServer {
  url: string;
  control<T = unknown>(method: string, path: string, body?: unknown): Promise<T>;
  addAccount(seed: AccountSeed): Promise<SeededAccount>;
  requests(): Promise<RecordedRequest[]>;
  /** `hold`: the answer waits until `release`. */
  fault(rule: { method?: string; path: string; status?: number; body?: unknown; delay_ms?: number; hold?: boolean; times?: number }): Promise<void>;
  /** Sends every answer held back by a fault with `hold`. */
  release(): Promise<void>;
  /** How many server sessions of the account still open the API or can be renewed. */
  liveSessions(email: string): Promise<number>;
  /** Resolves once the server has seen a request to `path` that `match` accepts (its answer may still be held back). */
  reached(path: string, match?: (request: RecordedRequest) => boolean): Promise<void>;
  stop(): Promise<void>;
}

/** Starts the server as the README does; `ready` tells when its start-up output is complete. */
export async function startVaultServer(
  args: string[] = [],
  ready: (output: string) => boolean = () => true,
): Promise<VaultServer & { output: string }> {
  const child: ChildProcess = spawn(process.execPath, [SERVER_SCRIPT, "--port", "0", ...args], { stdio: ["ignore", "pipe", "inherit"] });
  let output = "";
  const url = await new Promise<string>((resolve, reject) => {
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`vault server exited with ${code}`)));
    child.stdout?.on("data", (chunk: Buffer) => {
      output += chunk.toString("utf8");
      const found = /listening on (http:\/\/127\.0\.0\.1:\d+)/.exec(output);
      if (found?.[1] && ready(output)) resolve(found[1]);
    });
  });
  child.removeAllListeners("exit");

  async function control<T>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(url + path, {
      method,
      headers: { "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const text = await response.text();
    if (!response.ok) throw new Error(`control ${method} ${path}: ${response.status} ${text}`);
    return (text ? JSON.parse(text) : null) as T;
  }

  return {
    url,
    output,
    control,
    addAccount: (seed) => control<SeededAccount>("POST", "/__test/accounts", seed),
    requests: () => control<RecordedRequest[]>("GET", "/__test/requests"),
    fault: async (rule) => void (await control("POST", "/__test/faults", rule)),
    release: async () => void (await control("POST", "/__test/release")),
    liveSessions: async (email) => (await control<{ live: number }>("GET", `/__test/sessions?email=${encodeURIComponent(email)}`)).live,
    async reached(path, match = () => true) {
      const deadline = Date.now() + 15_000;
      while (!(await control<RecordedRequest[]>("GET", "/__test/requests")).some((r) => r.path === path && match(r))) {
        if (Date.now() > deadline) throw new Error(`no request to ${path}`);
        await new Promise((resolve) => setTimeout(resolve, 10));
      }
    },
    stop: () =>
      new Promise<void>((resolve) => {
        child.once("exit", () => resolve());
        child.kill("SIGTERM");
      }),
  };
}

export interface Keystore {
  entries: Map<string, string>;
  /** Writes the store refuses, as a locked or read-only collection does; they reject with the native text. */
  refusing: Set<"store_secret" | "remove_secret">;
}

export function newKeystore(): Keystore {
  return { entries: new Map(), refusing: new Set() };
}

const REFUSALS = {
  store_secret: "Failed to store secret in keychain",
  remove_secret: "Failed to remove secret from keychain",
} as const;

type Api = typeof import("../../../web/src/vault/api");
type Services = typeof import("../../../web/src/vault/services");
type Auth = typeof import("../../../web/src/vault/authStore");
type Vault = typeof import("../../../web/src/vault/vaultStore");
type Secrets = typeof import("../../../web/src/platform/sessionSecrets");
type Crypto = typeof import("../../../web/src/vault/crypto");
type Ui = typeof import("../../../web/src/platform/uiStore");

export interface Page {
  api: Api;
  services: Services;
  auth: Auth;
  vault: Vault;
  secrets: Secrets;
  crypto: Crypto;
  ui: Ui;
  host: HostDouble;
  /** Auth-expired events seen in this page life. */
  expired: Array<Record<string, unknown>>;
  logEntries(): AppLogEntry[];
  bundle(): Record<string, string> | null;
  close(): void;
}

/**
 * One page life: fresh module state over the given secret store, as after a start
 * of the application. Local storage is the caller's to keep or clear.
 */
export async function openPage(keystore: Keystore, serverUrl?: string): Promise<Page> {
  const host = installHost((cmd, args) => {
    const account = args.account as string;
    if (cmd === "store_secret" || cmd === "remove_secret") {
      if (keystore.refusing.has(cmd)) return Promise.reject(REFUSALS[cmd]);
    }
    switch (cmd) {
      case "is_keystore_available":
        return true;
      case "get_secret":
        return keystore.entries.get(account) ?? null;
      case "store_secret":
        keystore.entries.set(account, args.secret as string);
        return null;
      case "remove_secret":
        keystore.entries.delete(account);
        return null;
      case "store_biometric_unlock_key":
        return Promise.reject("Biometric unlock is not supported on this platform");
      default:
        return null;
    }
  });
  vi.resetModules();
  const api = await import("../../../web/src/vault/api");
  const services = await import("../../../web/src/vault/services");
  const auth = await import("../../../web/src/vault/authStore");
  const vault = await import("../../../web/src/vault/vaultStore");
  const secrets = await import("../../../web/src/platform/sessionSecrets");
  const crypto = await import("../../../web/src/vault/crypto");
  const ui = await import("../../../web/src/platform/uiStore");
  // The page's own fetch: the desktop plug-in is not part of these tests.
  api.apiClient.transport.useFetch((input, init) => fetch(input, init));
  if (serverUrl) api.apiClient.setBaseURL(serverUrl);

  const expired: Array<Record<string, unknown>> = [];
  const listener = (event: Event) => expired.push((event as CustomEvent).detail as Record<string, unknown>);
  window.addEventListener(api.AUTH_EXPIRED_EVENT, listener);
  return {
    api,
    services,
    auth,
    vault,
    secrets,
    crypto,
    ui,
    host,
    expired,
    logEntries: () => host.entries(),
    bundle: () => {
      const text = keystore.entries.get("session_bundle_v1");
      return text ? (JSON.parse(text) as Record<string, string>) : null;
    },
    close: () => window.removeEventListener(api.AUTH_EXPIRED_EVENT, listener),
  };
}

/** Waits until every queued log record has been handed to the host. */
export async function settleLogs(): Promise<void> {
  for (let i = 0; i < 30; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}

export function events(page: Page): string[] {
  return page.logEntries().map((entry) => entry.event);
}

export interface VaultSuite {
  readonly server: VaultServer;
  readonly page: Page;
  readonly keystore: Keystore;
  /** A fresh address for each account; `prefix` keeps the files apart on the shared server. */
  uniqueEmail(): string;
  /** A new page life over the same secret store and local storage, its secrets hydrated. */
  restart(): Promise<void>;
}

/**
 * The set-up every vault test file shares: one server for the file, and for each
 * test empty local storage, a fresh secret store, a fresh page and no leftover
 * server faults or recorded requests. Console errors (the stores' own reports)
 * are silenced.
 */
export function useVaultSuite(prefix: string, makeEmail: (prefix: string, n: number) => string = (p, n) => `${p}${n}@example.test`): VaultSuite {
  let server: VaultServer | undefined;
  let page: Page | undefined;
  let keystore = newKeystore();
  let counter = 0;

  beforeAll(async () => {
    server = await startVaultServer();
  });
  afterAll(async () => {
    await server?.stop();
  });
  beforeEach(async () => {
    window.localStorage.clear();
    keystore = newKeystore();
    page = await openPage(keystore);
    vi.spyOn(console, "error").mockImplementation(() => {});
    await server!.control("DELETE", "/__test/faults");
    await server!.control("DELETE", "/__test/requests");
  });
  afterEach(() => {
    page?.close();
    removeHost();
    vi.restoreAllMocks();
  });

  return {
    get server() {
      return server!;
    },
    get page() {
      return page!;
    },
    get keystore() {
      return keystore;
    },
    uniqueEmail() {
      counter += 1;
      return makeEmail(prefix, counter);
    },
    async restart() {
      page?.close();
      page = await openPage(keystore);
      await page.secrets.hydrateSessionSecrets();
    },
  };
}

/** Seeded data of each category, as the client writes it. */
export const SAMPLE_ITEMS = {
  password: {
    item_type: 1,
    metadata: { name: "Mail", uri_hint: "mail.example.com" },
    data: {
      name: "Mail",
      username: "alice",
      password: "pa55word",
      notes: "main account",
      uris: [
        { uri: "https://mail.example.com/login", match: null },
        { uri: "https://webmail.example.com", match: 1 },
      ],
      fields: [{ name: "pin", value: "1234", type: 1 }],
    },
  },
  card: {
    item_type: 3,
    metadata: { name: "Visa", brand: "Visa" },
    data: {
      name: "Visa",
      name_on_card: "Alice Example",
      card_type: "Visa",
      card_number: "4111111111111111",
      security_code: "123",
      exp_month: "05",
      exp_year: "2027",
      notes: "backup card",
    },
  },
  bank: {
    item_type: 4,
    metadata: { name: "Savings" },
    data: {
      name: "Alice Example",
      first_name: "Alice",
      last_name: "Example",
      bank_name: "Example Bank",
      account_type: "EUR",
      routing_number: "EXAMPLEX",
      account_number: "0001",
      iban_number: "DE00 0001",
      pin: "9876",
      swift_code: "EXAMDEFF",
      branch_address: "1 Bank Street",
      branch_phone: "+49 30 000",
      notes: "joint account",
    },
  },
  note: { item_type: 2, metadata: { name: "Wi-Fi" }, data: { name: "Wi-Fi", notes: "ssid tornvale", attachments: [] } },
} satisfies Record<string, ItemSeed>;
