import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installHost, removeHost, settle, type HostDouble } from "../support/host";

type Secrets = typeof import("../../../web/src/platform/sessionSecrets");

interface Keystore {
  available: boolean;
  entries: Map<string, string>;
  /** Commands that fail with this text. */
  failing: Map<string, string>;
}

// A page life: fresh module state over a secret store that outlives it.
async function startPage(keystore: Keystore): Promise<{ secrets: Secrets; host: HostDouble }> {
  const host = installHost((cmd, args) => {
    const failure = keystore.failing.get(cmd);
    if (failure !== undefined) return Promise.reject(failure);
    const account = args.account as string;
    switch (cmd) {
      case "is_keystore_available":
        return keystore.available;
      case "get_secret":
        return keystore.entries.get(account) ?? null;
      case "store_secret":
        keystore.entries.set(account, args.secret as string);
        return null;
      case "remove_secret":
        keystore.entries.delete(account);
        return null;
      default:
        return null;
    }
  });
  vi.resetModules();
  const secrets = await import("../../../web/src/platform/sessionSecrets");
  return { secrets, host };
}

function newKeystore(entries: Record<string, string> = {}, available = true): Keystore {
  return { available, entries: new Map(Object.entries(entries)), failing: new Map() };
}

const ALL_FOUR = {
  access_token: "at-1",
  refresh_token: "rt-1",
  user_key: "uk-1",
  protected_user_key: "2.iv|ct|mac",
};

function storedBundle(keystore: Keystore): unknown {
  const text = keystore.entries.get("session_bundle_v1");
  return text === undefined ? undefined : JSON.parse(text);
}

function records(host: HostDouble, prefix: string) {
  return host.entries().filter((e) => e.event.startsWith(prefix)).map((e) => ({ event: e.event, level: e.level, fields: e.fields }));
}

afterEach(() => {
  removeHost();
  sessionStorage.clear();
});

describe("persisting the bundle", () => {
  it("writes the non-empty values of the four names, in their order", async () => {
    const keystore = newKeystore();
    const { secrets, host } = await startPage(keystore);
    await secrets.setSessionSecrets({ protected_user_key: "p", user_key: "", access_token: "a", other: "x" });
    expect(keystore.entries.get("session_bundle_v1")).toBe('{"access_token":"a","protected_user_key":"p"}');
    expect(secrets.getSessionSecret("other")).toBe("x");
    expect(secrets.getSessionSecret("user_key")).toBeNull();
    await settle();
    expect(records(host, "secure_storage.persist")).toEqual([
      {
        event: "secure_storage.persist_success",
        level: "info",
        fields: { has_access_token: true, has_refresh_token: false, has_user_key: false, has_protected_user_key: true, duration_ms: expect.any(Number) },
      },
    ]);
    // One availability probe, one write: setSessionSecrets persists once.
    expect(host.commands().map((c) => c.cmd)).toEqual(["is_keystore_available", "store_secret"]);
  });

  it("leaves empty values out and never writes an empty bundle", async () => {
    const keystore = newKeystore();
    const { secrets, host } = await startPage(keystore);
    await secrets.setSessionSecret("access_token", "");
    expect(keystore.entries.has("session_bundle_v1")).toBe(false);
    await secrets.setSessionSecret("refresh_token", "r");
    expect(storedBundle(keystore)).toEqual({ refresh_token: "r" });
    await secrets.deleteSessionSecret("refresh_token");
    expect(keystore.entries.has("session_bundle_v1")).toBe(false);
    expect(host.commands().filter((c) => c.cmd === "store_secret").map((c) => c.args.secret)).toEqual(['{"refresh_token":"r"}']);
    await settle();
    expect(records(host, "secure_storage.persist").map((r) => r.event)).toEqual([
      "secure_storage.persist_cleared",
      "secure_storage.persist_success",
      "secure_storage.persist_cleared",
    ]);
  });

  it("keeps the new values in memory when the store refuses them", async () => {
    const keystore = newKeystore();
    keystore.failing.set("store_secret", "Secret is too large");
    const { secrets, host } = await startPage(keystore);
    await expect(secrets.setSessionSecret("access_token", "a")).resolves.toBeUndefined();
    expect(secrets.getSessionSecret("access_token")).toBe("a");
    await settle();
    expect(records(host, "secure_storage.persist")).toEqual([
      { event: "secure_storage.persist_failed", level: "warn", fields: { error: "Secret is too large", duration_ms: expect.any(Number) } },
    ]);
  });
});

describe("without a usable secret store", () => {
  it("works from memory and issues no command but the probe", async () => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(ALL_FOUR) }, false);
    const { secrets, host } = await startPage(keystore);
    await secrets.hydrateSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBeNull();
    await secrets.setSessionSecrets(ALL_FOUR);
    await secrets.deleteSessionSecret("user_key");
    expect(secrets.getSessionSecret("access_token")).toBe("at-1");
    await secrets.setNativeMessagingUserKey("ana@example.com", "key");
    await secrets.removeNativeMessagingUserKey("ana@example.com");
    await secrets.clearSessionSecrets();
    expect(await secrets.isKeystoreAvailable()).toBe(false);
    expect(host.commands().map((c) => c.cmd)).toEqual(["is_keystore_available"]);
    await settle();
    expect(host.entries().map((e) => [e.level, e.event, e.fields])).toEqual([
      ["info", "secure_storage.hydrate_start", undefined],
      ["info", "secure_storage.availability_checked", { available: false }],
      ["warn", "secure_storage.hydrate_skipped", { reason: "unavailable", duration_ms: expect.any(Number) }],
      ["warn", "secure_storage.persist_skipped", undefined],
      ["warn", "secure_storage.persist_skipped", undefined],
      ["warn", "native_messaging.user_key_set_skipped", { reason: "secure_storage_unavailable", email_present: true }],
      ["warn", "native_messaging.user_key_remove_skipped", { reason: "secure_storage_unavailable", email_present: true }],
      ["warn", "secure_storage.clear_skipped", { reason: "unavailable" }],
    ]);
  });

  it("counts a failed probe as unavailable", async () => {
    const keystore = newKeystore();
    keystore.failing.set("is_keystore_available", "bus gone");
    const { secrets } = await startPage(keystore);
    expect(await secrets.isKeystoreAvailable()).toBe(false);
  });

  it("is unavailable outside the desktop shell", async () => {
    removeHost();
    vi.resetModules();
    const secrets = await import("../../../web/src/platform/sessionSecrets");
    vi.spyOn(console, "info").mockImplementation(() => {});
    expect(await secrets.isKeystoreAvailable()).toBe(false);
    vi.restoreAllMocks();
  });
});

describe("hydration", () => {
  it.each([
    ["all four", ALL_FOUR, ALL_FOUR],
    ["an extra key", { ...ALL_FOUR, device_id: "d" }, ALL_FOUR],
    ["no refresh token", { access_token: "a", user_key: "", protected_user_key: "p" }, { access_token: "a", protected_user_key: "p" }],
    ["values that are not texts", { access_token: 5, refresh_token: "r" }, { refresh_token: "r" }],
  ])("reads a bundle with %s", async (_name, stored, expected) => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(stored) });
    const { secrets, host } = await startPage(keystore);
    await secrets.hydrateSessionSecrets();
    for (const name of ["access_token", "refresh_token", "user_key", "protected_user_key", "device_id"]) {
      expect(secrets.getSessionSecret(name)).toBe((expected as Record<string, string>)[name] ?? null);
    }
    await settle();
    const success = records(host, "secure_storage.hydrate_success")[0]!;
    expect(success.fields).toEqual({
      has_access_token: "access_token" in expected,
      has_refresh_token: "refresh_token" in expected,
      has_user_key: "user_key" in expected,
      has_protected_user_key: "protected_user_key" in expected,
      duration_ms: expect.any(Number),
    });
  });

  it("reads the store once per page life, also after the secrets are cleared", async () => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(ALL_FOUR) });
    const { secrets, host } = await startPage(keystore);
    await Promise.all([secrets.hydrateSessionSecrets(), secrets.hydrateSessionSecrets()]);
    await expect(secrets.loadSessionSecret("refresh_token")).resolves.toBe("rt-1");
    expect(host.commands().filter((c) => c.cmd === "get_secret")).toHaveLength(1);

    // A store that refused the clear and the next session's write still holds the old bundle.
    await secrets.clearSessionSecrets();
    expect(secrets.getSessionSecret("refresh_token")).toBeNull();
    await secrets.setSessionSecret("access_token", "next");
    keystore.entries.set("session_bundle_v1", JSON.stringify(ALL_FOUR));
    await expect(secrets.loadSessionSecret("access_token")).resolves.toBe("next");
    await expect(secrets.loadSessionSecret("refresh_token")).resolves.toBeNull();
    expect(host.commands().filter((c) => c.cmd === "get_secret")).toHaveLength(1);
  });

  it("reports an empty store", async () => {
    const { secrets, host } = await startPage(newKeystore());
    await secrets.hydrateSessionSecrets();
    await settle();
    expect(host.events()).toEqual([
      "secure_storage.hydrate_start",
      "secure_storage.availability_checked",
      "secure_storage.hydrate_empty",
    ]);
  });

  it.each([
    ["text that is not JSON", newKeystore({ session_bundle_v1: "{not json" }), expect.stringContaining("JSON")],
    ["JSON that is not an object", newKeystore({ session_bundle_v1: "null" }), "Session bundle is not a JSON object"],
    ["a refused read", (() => {
      const k = newKeystore();
      k.failing.set("get_secret", "Secret store is locked");
      return k;
    })(), "Secret store is locked"],
  ])("keeps memory and does not read again after %s", async (_name, keystore, error) => {
    // The value reaches memory but not the store, which keeps the bad bundle.
    keystore.failing.set("store_secret", "Secret store is locked");
    const { secrets, host } = await startPage(keystore);
    await secrets.setSessionSecret("access_token", "in-memory");
    await secrets.hydrateSessionSecrets();
    await secrets.hydrateSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBe("in-memory");
    expect(host.commands().filter((c) => c.cmd === "get_secret")).toHaveLength(1);
    await settle();
    expect(records(host, "secure_storage.hydrate_failed")).toEqual([
      { event: "secure_storage.hydrate_failed", level: "warn", fields: { error, duration_ms: expect.any(Number) } },
    ]);
  });

  it("does not take a bundle read for a session that ended while it read", async () => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(ALL_FOUR) });
    const { secrets, host } = await startPage(keystore);
    const session = new AbortController();
    const hydration = secrets.hydrateSessionSecrets(session.signal).catch((error: unknown) => error);
    session.abort();
    await secrets.clearSessionSecrets();
    expect(await hydration).toMatchObject({ type: "SESSION_ENDED", refused: "session_bundle" });
    expect(secrets.getSessionSecret("access_token")).toBeNull();
    // The log must not claim that secrets were loaded.
    await settle();
    expect(records(host, "secure_storage.hydrate").map((r) => r.event)).toEqual(["secure_storage.hydrate_start"]);
  });
});

describe("writers of a session that has ended", () => {
  it.each([
    ["one secret", "session_bundle", (s: Secrets, signal: AbortSignal) => s.setSessionSecret("access_token", "at-2", signal)],
    ["the secrets", "session_bundle", (s: Secrets, signal: AbortSignal) => s.setSessionSecrets({ access_token: "at-2" }, signal)],
    ["a deletion", "session_bundle", (s: Secrets, signal: AbortSignal) => s.deleteSessionSecret("access_token", signal)],
    ["the user-key entry", "user_key_entry", (s: Secrets, signal: AbortSignal) => s.setNativeMessagingUserKey("ana@example.com", "uk-2", signal)],
  ])("write nothing: %s", async (_name, refused, write) => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(ALL_FOUR) });
    const { secrets, host } = await startPage(keystore);
    const session = new AbortController();
    await secrets.hydrateSessionSecrets(session.signal);
    // Ended while the write waits for the availability answer, and ended before it begins.
    const writing = write(secrets, session.signal).catch((error: unknown) => error);
    session.abort();
    expect(await writing).toMatchObject({ type: "SESSION_ENDED", refused });
    await expect(write(secrets, session.signal)).rejects.toMatchObject({ type: "SESSION_ENDED", refused });
    expect(secrets.getSessionSecret("access_token")).toBe("at-1");
    expect([...keystore.entries.keys()]).toEqual(["session_bundle_v1"]);
    expect(storedBundle(keystore)).toEqual(ALL_FOUR);
    expect(host.commands().filter((c) => c.cmd === "store_secret" || c.cmd === "remove_secret")).toEqual([]);
  });
});

describe("clearing", () => {
  it("reports a refused removal and still empties memory", async () => {
    const keystore = newKeystore();
    const { secrets, host } = await startPage(keystore);
    await secrets.setSessionSecrets(ALL_FOUR);
    keystore.failing.set("remove_secret", "Failed to remove secret");
    await secrets.clearSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBeNull();
    await settle();
    expect(records(host, "secure_storage.clear")).toEqual([
      { event: "secure_storage.clear_failed", level: "warn", fields: { error: "Failed to remove secret" } },
    ]);
  });
});

describe("user-key entry", () => {
  it("files the key under the trimmed, lower-cased address", async () => {
    const keystore = newKeystore();
    const { secrets, host } = await startPage(keystore);
    await secrets.setNativeMessagingUserKey("  Ana.Lima@EXAMPLE.com \n", "dXNlcmtleQ==");
    expect([...keystore.entries]).toEqual([["ana.lima@example.com", "dXNlcmtleQ=="]]);
    await secrets.removeNativeMessagingUserKey("ANA.LIMA@example.COM");
    expect(keystore.entries.size).toBe(0);
    await settle();
    expect(records(host, "native_messaging")).toEqual([
      { event: "native_messaging.user_key_set", level: "info", fields: { email_present: true } },
      { event: "native_messaging.user_key_removed", level: "info", fields: { email_present: true } },
    ]);
  });

  it("lower-cases with full Unicode rules", async () => {
    const keystore = newKeystore();
    const { secrets } = await startPage(keystore);
    await secrets.setNativeMessagingUserKey("ÇAĞLA@ÖRNEK.COM", "k");
    expect([...keystore.entries.keys()]).toEqual(["çağla@örnek.com"]);
  });

  it.each([
    ["no @", "ana.example.com", "k"],
    ["no dot after the @", "ana@example", "k"],
    ["a blank inside", "ana lima@example.com", "k"],
    ["an empty address", "", "k"],
    ["an empty key", "ana@example.com", ""],
  ])("does nothing at all for %s", async (_name, email, key) => {
    const { secrets, host } = await startPage(newKeystore());
    await secrets.setNativeMessagingUserKey(email, key);
    if (key) await secrets.removeNativeMessagingUserKey(email);
    await settle();
    expect(host.calls).toEqual([]);
  });

  it("reports refused writes and removals", async () => {
    const keystore = newKeystore();
    keystore.failing.set("store_secret", "Account is too long");
    keystore.failing.set("remove_secret", "Failed to remove secret");
    const { secrets, host } = await startPage(keystore);
    await secrets.setNativeMessagingUserKey("ana@example.com", "k");
    await secrets.removeNativeMessagingUserKey("ana@example.com");
    await settle();
    expect(records(host, "native_messaging")).toEqual([
      { event: "native_messaging.user_key_set_failed", level: "warn", fields: { email_present: true, error: "Account is too long" } },
      { event: "native_messaging.user_key_remove_failed", level: "warn", fields: { email_present: true, error: "Failed to remove secret" } },
    ]);
  });
});

describe("a lock or logout the store refused", () => {
  const RECORD = "tornvale_ended_session";
  const email = "ana@example.com";
  beforeEach(() => window.localStorage.clear());

  it.each([
    { left: "a lock", record: { bundle: "locked", user_key_entries: [email] }, taken: { access_token: "at-1", refresh_token: "rt-1", protected_user_key: "2.iv|ct|mac" } },
    { left: "a logout", record: { bundle: "signed_out", user_key_entries: [email] }, taken: {} },
    // Only this page writes it: one that cannot be read still tells of an end.
    { left: "an unreadable record", record: "{half", taken: {} },
  ])("after $left, the next start takes what the end left and removes the rest", async ({ record, taken }) => {
    const keystore = newKeystore({ session_bundle_v1: JSON.stringify(ALL_FOUR), [email]: "uk-1" });
    window.localStorage.setItem(RECORD, typeof record === "string" ? record : JSON.stringify(record));
    const { secrets } = await startPage(keystore);
    await secrets.hydrateSessionSecrets();
    for (const name of ["access_token", "refresh_token", "user_key", "protected_user_key"]) {
      expect(secrets.getSessionSecret(name)).toBe((taken as Record<string, string>)[name] ?? null);
    }
    expect(storedBundle(keystore)).toEqual(Object.keys(taken).length ? taken : undefined);
    expect(keystore.entries.has(email)).toBe(typeof record === "string");
    expect(window.localStorage.getItem(RECORD)).toBeNull();
  });

  it("records what it kept, keeps the record while the store refuses, and lets a new session's bundle stand", async () => {
    const keystore = newKeystore();
    let { secrets } = await startPage(keystore);
    await secrets.hydrateSessionSecrets();
    await secrets.setSessionSecrets(ALL_FOUR);
    await secrets.setNativeMessagingUserKey(email, "uk-1");
    keystore.failing.set("store_secret", "Failed to store secret in keychain");
    keystore.failing.set("remove_secret", "Failed to remove secret from keychain");

    // A refused lock, then a refused logout: the sign-out outweighs the lock.
    await expect(secrets.lockSessionSecrets()).resolves.toBe(false);
    await expect(secrets.removeNativeMessagingUserKey(email)).resolves.toBe(false);
    await expect(secrets.clearSessionSecrets()).resolves.toBe(false);
    expect(JSON.parse(window.localStorage.getItem(RECORD)!)).toEqual({ bundle: "signed_out", user_key_entries: [email] });

    // A start while it still refuses opens nothing and keeps the record.
    ({ secrets } = await startPage(keystore));
    await secrets.hydrateSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBeNull();
    expect(storedBundle(keystore)).toEqual(ALL_FOUR);
    expect(JSON.parse(window.localStorage.getItem(RECORD)!)).toEqual({ bundle: "signed_out", user_key_entries: [email] });

    // The store takes writes again before the removal was retried: the next
    // session's bundle replaces the old one, and its start takes it.
    keystore.failing.clear();
    const next = { ...ALL_FOUR, access_token: "at-next", user_key: "uk-next" };
    await secrets.setSessionSecrets(next);
    await secrets.setNativeMessagingUserKey(email, "uk-next");
    expect(window.localStorage.getItem(RECORD)).toBeNull();
    ({ secrets } = await startPage(keystore));
    await secrets.hydrateSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBe("at-next");
    expect(secrets.getSessionSecret("user_key")).toBe("uk-next");
    expect(keystore.entries.get(email)).toBe("uk-next");
  });
});

describe("a session's life in the secret store", () => {
  it("follows sign-in, refresh, lock, unlock, logout and a restart", async () => {
    const keystore = newKeystore();
    const email = "ana@example.com";
    let { secrets } = await startPage(keystore);
    await secrets.hydrateSessionSecrets();

    // sign-in
    await secrets.setSessionSecrets(ALL_FOUR);
    await secrets.setNativeMessagingUserKey(email, "uk-1");
    expect(storedBundle(keystore)).toEqual(ALL_FOUR);
    expect(keystore.entries.get(email)).toBe("uk-1");

    // token refresh: two writes, the last with both new tokens
    await secrets.setSessionSecret("access_token", "at-2");
    await secrets.setSessionSecret("refresh_token", "rt-2");
    expect(storedBundle(keystore)).toEqual({ ...ALL_FOUR, access_token: "at-2", refresh_token: "rt-2" });

    // lock
    await secrets.deleteSessionSecret("user_key");
    await secrets.removeNativeMessagingUserKey(email);
    expect(storedBundle(keystore)).toEqual({ access_token: "at-2", refresh_token: "rt-2", protected_user_key: "2.iv|ct|mac" });
    expect(keystore.entries.has(email)).toBe(false);

    // restart while locked: the tokens and the protected key come back, the user key does not
    ({ secrets } = await startPage(keystore));
    await secrets.hydrateSessionSecrets();
    expect(secrets.getSessionSecret("access_token")).toBe("at-2");
    expect(secrets.getSessionSecret("user_key")).toBeNull();

    // unlock
    await secrets.setSessionSecret("user_key", "uk-1");
    await secrets.setNativeMessagingUserKey(email, "uk-1");
    expect(storedBundle(keystore)).toHaveProperty("user_key", "uk-1");
    expect(keystore.entries.get(email)).toBe("uk-1");

    // logout
    await secrets.clearSessionSecrets();
    await secrets.removeNativeMessagingUserKey(email);
    expect(keystore.entries.size).toBe(0);

    // a failed refresh drops both tokens and keeps the rest
    await secrets.setSessionSecrets(ALL_FOUR);
    await secrets.deleteSessionSecret("access_token");
    await secrets.deleteSessionSecret("refresh_token");
    expect(storedBundle(keystore)).toEqual({ user_key: "uk-1", protected_user_key: "2.iv|ct|mac" });
  });
});
