import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { en, initI18n } from "../../../web/src/i18n";
import { events, SAMPLE_ITEMS, settleLogs, startVaultServer, useVaultSuite, type VaultServer } from "./harness";

// Mixed case and a "+": the client must send the address as typed and name its
// local entries by the trimmed lower-case form.
const suite = useVaultSuite("User.", (prefix, n) => `${prefix}${n}+vault@Example.test`);
const uniqueEmail = () => suite.uniqueEmail();
const restart = () => suite.restart();

const PASSWORD = "correct horse battery staple";

function state() {
  return suite.page.auth.authStore.getState();
}

async function signIn(email: string, password = PASSWORD, server = suite.server) {
  return state().login({ email, master_password: password, server: `${server.url}/` });
}

/** Polls a state of the page or the server until it holds (a state, never a time). */
async function until(check: () => boolean | Promise<boolean>, what: string): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (!(await check())) {
    if (Date.now() > deadline) throw new Error(`still waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

describe("sign-in", () => {
  it("without a second factor unlocks, stores the session and loads the organizations", async () => {
    const email = uniqueEmail();
    const seeded = await suite.server.addAccount({
      email,
      password: PASSWORD,
      organizations: [
        { name: "Personal", is_personal: true, items: [SAMPLE_ITEMS.note] },
        { name: "Team", plan: "teams-2025" },
      ],
    });

    await expect(signIn(email)).resolves.toEqual({});

    const s = state();
    expect(s).toMatchObject({ authenticated: true, locked: false, twoFactorRequired: false });
    expect(s.user?.email).toBe(email.toLowerCase());
    expect(suite.page.crypto.cryptoService.arrayToBase64(s.userKey!.toBytes())).toBe(seeded.user_key);
    expect(s.organizations.map((o) => o.name)).toEqual(["Personal", "Team"]);
    expect(s.defaultOrgId).toBe(seeded.organizations[0]!.id);
    expect(Object.keys(s.orgKeys).sort()).toEqual(seeded.organizations.map((o) => o.id).sort());
    expect(s.hasProPlan()).toBe(false); // the personal organization is the default, on "free"

    expect(Object.keys(suite.page.bundle() ?? {})).toEqual(["access_token", "refresh_token", "user_key", "protected_user_key"]);
    // The browser extension's entry, under the trimmed lower-case address.
    expect(suite.keystore.entries.get(email.toLowerCase())).toBe(seeded.user_key);
    expect(window.localStorage.getItem("email")).toBe(email);
    expect(window.localStorage.getItem("server")).toBe(`${suite.server.url}/`);
    expect(JSON.parse(window.localStorage.getItem("user")!)).toMatchObject({ email: email.toLowerCase() });
    expect(JSON.parse(window.localStorage.getItem(`tornvale_kdf_config:${email.toLowerCase()}`)!)).toMatchObject({
      kdf_type: 0,
      kdf_iterations: 600000,
    });
    expect(suite.page.api.apiClient.getBaseURL()).toBe(suite.server.url);

    await settleLogs();
    expect(events(suite.page)).toEqual(
      expect.arrayContaining(["auth.login_start", "auth.prelogin_success", "auth.complete_login_success", "org.fetch_success"]),
    );
    // The log carries presence flags only: no address, password or key material.
    const logText = JSON.stringify(suite.page.logEntries());
    for (const secret of [email, email.toLowerCase(), PASSWORD, seeded.user_key, suite.page.bundle()!.access_token!]) {
      expect(logText).not.toContain(secret);
    }
    const prelogin = suite.page.logEntries().find((e) => e.event === "http.request_start" && e.fields?.path === "/auth/prelogin");
    expect(prelogin?.fields).toMatchObject({ method: "GET", path: "/auth/prelogin", fetch_impl: "native", has_auth_header: false });
  });

  it("with a second factor waits for the code, then completes with a TOTP or a one-time recovery code", async () => {
    const email = uniqueEmail();
    const seeded = await suite.server.addAccount({ email, password: PASSWORD, totp: true });

    await expect(signIn(email)).resolves.toEqual({ two_factor_required: true });
    expect(state()).toMatchObject({ authenticated: false, twoFactorRequired: true });
    expect(state().twoFactorToken).toBeTruthy();
    expect(window.localStorage.getItem("email")).toBe(email);
    expect(window.localStorage.getItem("user")).toBeNull();
    expect(suite.page.bundle()).toBeNull();

    // A wrong code keeps the sign-in pending.
    await expect(state().verifyTwoFactor("000000x")).rejects.toMatchObject({ response: { status: 400 } });
    expect(state().twoFactorRequired).toBe(true);

    const { code } = await suite.server.control<{ code: string }>("GET", `/__test/totp?email=${encodeURIComponent(email)}`);
    await state().verifyTwoFactor(code);
    expect(state()).toMatchObject({ authenticated: true, locked: false, twoFactorRequired: false, twoFactorToken: null, _pendingMasterKey: null });
    expect(suite.page.bundle()?.user_key).toBe(seeded.user_key);

    // A recovery code works once.
    await state().logout("sidebar");
    await signIn(email);
    await state().verifyTwoFactor(seeded.recovery_codes[0]!, true);
    expect(state().authenticated).toBe(true);
    await state().logout("sidebar");
    await signIn(email);
    await expect(state().verifyTwoFactor(seeded.recovery_codes[0]!, true)).rejects.toMatchObject({ response: { status: 400 } });
    expect(state().twoFactorRequired).toBe(true);
  });

  it("refuses a verification without a pending sign-in", async () => {
    await expect(state().verifyTwoFactor("123456")).rejects.toThrow("No pending 2FA session");
  });

  it("reports a wrong master password as the server's 401 and stays signed out", async () => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD });
    const failure = await signIn(email, "not the password").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(suite.page.api.ApiError);
    expect((failure as InstanceType<typeof suite.page.api.ApiError>).response.data).toMatchObject({ error: "invalid_credentials" });
    expect(state()).toMatchObject({ authenticated: false, locked: false });
    // Without a session the 401 still passes the refresh logic.
    expect(suite.page.expired).toEqual([{ reason: "refresh_missing_token", method: "POST", path: "/auth/signin", triggering_status: 401 }]);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "auth.signin_failed")?.fields).toEqual({ status: 401, error_code: "invalid_credentials" });
  });

  // null: the server's prelogin answer carries no iteration count at all.
  it.each([
    { iterations: 599999, error: "KDF iterations too low (599999). Minimum required: 600000." },
    { iterations: 100000, error: "KDF iterations too low (100000). Minimum required: 600000." },
    { iterations: null, error: "KDF iterations too low (undefined). Minimum required: 600000." },
  ])("refuses PBKDF2 with $iterations iterations and keeps the configuration cached", async ({ iterations, error }) => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, kdf_iterations: iterations });
    await expect(signIn(email)).rejects.toThrow(error);
    const cached = JSON.parse(window.localStorage.getItem(`tornvale_kdf_config:${email.toLowerCase()}`)!);
    expect(cached).toMatchObject({ kdf_type: 0 });
    expect(cached.kdf_iterations).toBe(iterations ?? undefined);
    const requests = await suite.server.requests();
    expect(requests.filter((r) => r.path === "/auth/signin" && r.body.email === email)).toHaveLength(0);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "auth.kdf_policy_rejected")?.fields).toEqual({
      kdf_type: 0,
      ...(iterations === null ? {} : { kdf_iterations: iterations }),
      min_iterations: 600000,
    });
  });

  it("caches an Argon2id configuration and refuses it", async () => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, kdf_type: 1, kdf_iterations: 3 });
    await expect(signIn(email)).rejects.toThrow("Argon2id not implemented in desktop client");
    expect(JSON.parse(window.localStorage.getItem(`tornvale_kdf_config:${email.toLowerCase()}`)!)).toMatchObject({ kdf_type: 1 });
  });

  it.each([
    { signal: "status_403" as const, totp: false, at: "sign-in" },
    { signal: "flag" as const, totp: false, at: "sign-in" },
    { signal: "flag" as const, totp: true, at: "verification" },
  ])("turns the two-factor setup signal ($signal at $at) into REQUIRE_2FA_SETUP", async ({ signal, totp, at }) => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, setup_signal: signal, totp });
    let failure: unknown;
    if (at === "sign-in") {
      failure = await signIn(email).catch((e: unknown) => e);
      expect(failure).toMatchObject({
        type: "REQUIRE_2FA_SETUP",
        message: "Two-factor authentication setup is required by your organization. Please set it up in the Tornvale Vault web app.",
      });
    } else {
      await signIn(email);
      const { code } = await suite.server.control<{ code: string }>("GET", `/__test/totp?email=${encodeURIComponent(email)}`);
      failure = await state().verifyTwoFactor(code).catch((e: unknown) => e);
      expect(failure).toMatchObject({
        type: "REQUIRE_2FA_SETUP",
        message: "Two-factor authentication setup is required. Please set it up in the Tornvale Vault web app.",
      });
      expect(state().twoFactorRequired).toBe(false);
    }
    expect(state().authenticated).toBe(false);
    await settleLogs();
    expect(events(suite.page)).not.toContain("auth.signin_failed");
  });
});

describe("lock, unlock and logout", () => {
  let email: string;
  beforeEach(async () => {
    email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true, items: [SAMPLE_ITEMS.password] }] });
    await signIn(email);
    await suite.page.vault.vaultStore.getState().fetchItems();
  });

  it("lock drops the user key and the items but keeps the session; unlock brings them back", async () => {
    await state().lock();
    expect(state()).toMatchObject({ authenticated: true, locked: true, userKey: null, orgKeys: {} });
    expect(state().organizations).toHaveLength(1);
    expect(suite.page.vault.vaultStore.getState().items).toEqual([]);
    expect(Object.keys(suite.page.bundle() ?? {})).toEqual(["access_token", "refresh_token", "protected_user_key"]);
    expect(suite.keystore.entries.has(email.toLowerCase())).toBe(false);

    await expect(state().unlock("wrong")).rejects.toThrow("MAC verification failed - data may be tampered");
    expect(state().locked).toBe(true);

    await state().unlock(PASSWORD);
    expect(state()).toMatchObject({ authenticated: true, locked: false });
    expect(Object.keys(state().orgKeys)).toHaveLength(1);
    expect(suite.page.bundle()?.user_key).toBeTruthy();
    expect(suite.keystore.entries.get(email.toLowerCase())).toBe(suite.page.bundle()?.user_key);
    // The KDF configuration came from the cache: no second prelogin.
    const prelogins = (await suite.server.requests()).filter((r) => r.path === "/auth/prelogin");
    expect(prelogins.length).toBeGreaterThan(0);
    const before = prelogins.length;
    await state().lock();
    await state().unlock(PASSWORD);
    expect((await suite.server.requests()).filter((r) => r.path === "/auth/prelogin")).toHaveLength(before);
  });

  it("unlock without a protected user key asks for a new sign-in", async () => {
    await state().lock();
    await suite.page.secrets.deleteSessionSecret("protected_user_key");
    await expect(state().unlock(PASSWORD)).rejects.toThrow("No protected user key available. Please sign in again.");
  });

  it("logout keeps exactly the seven preserved keys, ends the server session and clears every secret", async () => {
    const preserved = {
      tornvale_auto_update: "true",
      tornvale_biometric_unlock_enabled: "true",
      tornvale_desktop_locale: "tr",
      tornvale_session_settings: "{}",
      tornvale_theme: "dark",
    };
    for (const [key, value] of Object.entries(preserved)) window.localStorage.setItem(key, value);
    window.localStorage.setItem("tornvale_kdf_config:someone@example.test", "{}");
    window.localStorage.setItem("scratch", "x");
    const accessToken = suite.page.bundle()!.access_token!;

    await state().logout("sidebar", { trigger: "button" });

    expect(Object.fromEntries(Object.entries(window.localStorage))).toEqual({
      email,
      server: `${suite.server.url}/`,
      ...preserved,
    });
    expect(state()).toMatchObject({
      authenticated: false,
      locked: false,
      user: null,
      userKey: null,
      organizations: [],
      defaultOrgId: null,
      orgKeys: {},
    });
    expect(suite.page.vault.vaultStore.getState().items).toEqual([]);
    expect(suite.keystore.entries.size).toBe(0);
    expect(suite.page.expired).toEqual([]);
    // The server revoked the token: it no longer opens the API.
    const answer = await fetch(`${suite.server.url}/api/organizations`, { headers: { Authorization: `Bearer ${accessToken}` } });
    expect(answer.status).toBe(401);
    await settleLogs();
    const start = suite.page.logEntries().find((e) => e.event === "auth.logout_start");
    expect(start?.fields).toMatchObject({ source: "sidebar", trigger: "button", authenticated: true, has_user_key: true, organizations_count: 1 });
    expect(typeof start?.fields?.ms_since_last_auth_success).toBe("number");
  });
  it("a second logout has no tokens to send and sends nothing", async () => {
    await state().logout("sidebar");
    await suite.server.control("DELETE", "/__test/requests");
    await state().logout("unlock_screen");
    expect(await suite.server.requests()).toEqual([]);
    await settleLogs();
    expect(events(suite.page)).not.toContain("auth.logout_server_failed");
    expect(events(suite.page).filter((e) => e === "auth.logout_success")).toHaveLength(2);
  });

  it.each(["lock", "logout"] as const)("a %s clears the toasts of the session it ends; a toast raised while it runs stays", async (end) => {
    const toasts = () => suite.page.ui.uiStore.getState().notifications.map((toast) => toast.message);
    const { addNotification } = suite.page.ui.uiStore.getState();
    addNotification("success", "Exported 6 file(s) to /home/ann/export");
    addNotification("warning", "Imported 5 of 6 items");
    const ending = end === "lock" ? state().lock() : state().logout("sidebar");
    addNotification("error", "Raised while it runs");
    await ending;
    addNotification("info", "Raised after it");
    expect(toasts()).toEqual(["Raised while it runs", "Raised after it"]);
  });
});

describe("a lock, logout or way back overtakes a flow in flight", () => {
  const SLOW_MS = 400;
  const reached = (path: string) => suite.server.reached(path);

  interface Case {
    flow: string;
    /** What the session's end refused the flow: its request's answer, or a write. */
    refused: string;
    overtake: "logout" | "back";
    /** The request whose answer the server holds back while the flow waits for it. */
    slow?: { method: string; path: string };
    /** Brings the account to where the flow starts. */
    prepare(email: string): Promise<void>;
    begin(email: string): Promise<unknown>;
  }

  let totpCode = "";
  const cases: Case[] = [
    {
      flow: "login",
      refused: "answer",
      overtake: "logout",
      slow: { method: "POST", path: "/auth/signin" },
      prepare: async () => {},
      begin: (email) => signIn(email),
    },
    ...(["logout", "back"] as const).map(
      (overtake): Case => ({
        flow: "2fa",
        refused: "answer",
        overtake,
        slow: { method: "POST", path: "/auth/2fa/verify" },
        async prepare(email) {
          await signIn(email);
          ({ code: totpCode } = await suite.server.control<{ code: string }>("GET", `/__test/totp?email=${encodeURIComponent(email)}`));
        },
        begin: () => state().verifyTwoFactor(totpCode),
      }),
    ),
    {
      flow: "unlock",
      refused: "answer",
      overtake: "logout",
      slow: { method: "GET", path: "/auth/prelogin" },
      async prepare(email) {
        await signIn(email);
        await state().lock();
        // Without the cached configuration the unlock asks the server first.
        window.localStorage.removeItem(`tornvale_kdf_config:${email.toLowerCase()}`);
      },
      begin: () => state().unlock(PASSWORD),
    },
    {
      flow: "biometric-unlock",
      refused: "session_bundle",
      overtake: "logout",
      async prepare(email) {
        await signIn(email);
        const userKey = suite.page.bundle()!.user_key!;
        await state().lock();
        // A platform with biometrics hands the key over after the user's touch.
        const handle = suite.page.host.handle;
        suite.page.host.handle = (cmd, args) =>
          cmd === "get_biometric_unlock_key" ? new Promise((resolve) => setTimeout(() => resolve(userKey), SLOW_MS)) : handle(cmd, args);
      },
      begin: () => state().unlockWithBiometrics(),
    },
    {
      flow: "restore",
      refused: "answer",
      overtake: "logout",
      slow: { method: "GET", path: "/api/organizations" },
      async prepare(email) {
        await signIn(email);
        await restart();
      },
      begin: () => state().restoreSession(),
    },
  ];

  it.each(cases)("$overtake during $flow (refused: $refused) leaves nothing behind", async ({ flow, refused, overtake, slow, prepare, begin }) => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, totp: flow === "2fa", organizations: [{ is_personal: true }] });
    await prepare(email);
    await suite.server.control("DELETE", "/__test/requests");
    if (slow) await suite.server.fault({ ...slow, delay_ms: SLOW_MS });
    const outcome = begin(email).then(
      (value) => ({ value }),
      (error: unknown) => ({ error }),
    );
    if (slow) await reached(slow.path);
    // Whatever the server does with the requests that follow, nothing may come back.
    await suite.server.fault({ path: "/api/*", status: 500 });
    if (overtake === "logout") await state().logout("sidebar");
    else state().cancelTwoFactor();

    const result = await outcome;
    if (flow === "restore") expect(result).toEqual({ value: false });
    else expect((result as { error?: unknown }).error).toBeInstanceOf(suite.page.auth.SessionEndedError);
    await settleLogs();

    expect(state()).toMatchObject({ authenticated: false, locked: false, userKey: null, twoFactorRequired: false, orgKeys: {} });
    expect(suite.page.bundle()).toBeNull();
    expect(suite.keystore.entries.has(email.toLowerCase())).toBe(false);
    expect(window.localStorage.getItem("user")).toBeNull();
    expect(suite.page.logEntries().filter((e) => e.event === "auth.flow_discarded").map((e) => e.fields)).toEqual([{ flow, refused }]);
    const finished = ["auth.complete_login_success", "auth.unlock_success", "auth.biometric_unlock_success", "auth.restore_unlocked"];
    expect(suite.page.logEntries().filter((e) => finished.includes(e.event) && String(e.context?.flow_id).startsWith(`${flow}-`))).toEqual([]);
  });

  it("a logout clears the local secrets even when the server never answers the sign-out", async () => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD });
    await signIn(email);
    await suite.server.fault({ method: "POST", path: "/api/signout", delay_ms: 60_000 });

    await state().logout("window_close_timeout");

    expect(state().authenticated).toBe(false);
    expect(suite.keystore.entries.size).toBe(0);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "auth.logout_server_failed")?.fields).toEqual({
      source: "window_close_timeout",
      error: `No answer within ${suite.page.auth.LOGOUT_SERVER_WAIT_MS} ms`,
    });
  });

  it("tokens renewed while a logout ran are not written back", async () => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true }] });
    await signIn(email);
    await suite.server.control("POST", "/__test/expire-tokens", {});
    await suite.server.fault({ method: "POST", path: "/auth/refresh", delay_ms: SLOW_MS });
    await suite.server.control("DELETE", "/__test/requests");
    const load = state().fetchOrganizations();
    await reached("/auth/refresh");
    await suite.server.fault({ method: "POST", path: "/api/signout", status: 500 });
    await state().logout("sidebar");
    await load;
    expect(suite.page.bundle()).toBeNull();
    expect(suite.page.secrets.getSessionSecret("access_token")).toBeNull();
  });
});

describe("an ended session writes nothing and sends nothing", () => {
  async function account(): Promise<string> {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true }] });
    return email;
  }

  const recorded = (event: string) =>
    suite.page.logEntries().filter((e) => e.event === event).map(({ fields }) => ({ method: fields?.method, path: fields?.path, status: fields?.status }));

  it("an unlock begun while a sign-out removes the session waits for it, then finds nothing to open", async () => {
    const email = await account();
    await signIn(email);
    await state().lock();
    // The secret store's commands in their order. Its removals answer late, as a
    // busy store does: once the unlock has written, or waits for the sign-out.
    const commands: string[] = [];
    let answerRemovals!: () => void;
    const removalsAnswered = new Promise<void>((resolve) => (answerRemovals = resolve));
    const handle = suite.page.host.handle;
    suite.page.host.handle = (cmd, args) => {
      const answer = handle(cmd, args);
      if (cmd !== "store_secret" && cmd !== "remove_secret") return answer;
      commands.push(`${cmd} ${args.account === "session_bundle_v1" ? "bundle" : "user key"}`);
      if (cmd === "store_secret") answerRemovals();
      return cmd === "remove_secret" ? removalsAnswered.then(() => answer) : answer;
    };

    const logout = state().logout("unlock_screen");
    const unlock = state().unlock(PASSWORD).catch((error: unknown) => error);
    if (state().sessionEnding) answerRemovals();
    await logout;

    const outcome = await unlock;
    expect(commands).toEqual(["remove_secret bundle", "remove_secret user key"]);
    expect(suite.keystore.entries.size).toBe(0);
    // Carried out after the sign-out, the press is answered, not dropped.
    expect(outcome).toMatchObject({ message: "No protected user key available. Please sign in again." });
    expect(state()).toMatchObject({ authenticated: false, locked: false, userKey: null });
  });

  it("a logout removes what opens the vault before it tells the server", async () => {
    const email = await account();
    await signIn(email);
    await suite.server.fault({ method: "POST", path: "/api/signout", hold: true });
    const logout = state().logout("sidebar");
    await suite.server.reached("/api/signout");
    // A quit now, with the server's answer outstanding, leaves nothing behind.
    expect(suite.page.bundle()).toBeNull();
    expect(suite.keystore.entries.has(email.toLowerCase())).toBe(false);
    await suite.server.release();
    await logout;
    expect(await suite.server.liveSessions(email)).toBe(0);
  });

  it.each([
    {
      late: "its refresh's 502",
      expire: true,
      held: { method: "POST", path: "/auth/refresh", status: 502 },
      dropped: [{ method: "POST", path: "/auth/refresh", status: 502 }],
    },
    // A read ends with its session: its answer never arrives.
    { late: "a read's 401", expire: false, held: { method: "GET", path: "/api/organizations", status: 401 }, dropped: [{ method: "GET", path: "/api/organizations", status: null }] },
  ])("an ended sign-in's late answer ($late) leaves the next sign-in alone", async ({ expire, held, dropped }) => {
    const [first, second] = [await account(), await account()];
    await signIn(first);
    if (expire) await suite.server.control("POST", "/__test/expire-tokens", {});
    await suite.server.fault({ ...held, hold: true, times: 1 });
    const load = state().fetchOrganizations();
    await suite.server.reached(held.path);
    await state().logout("sidebar");
    await signIn(second);
    const bundle = suite.page.bundle();
    await suite.server.control("DELETE", "/__test/requests");

    await suite.server.release();
    await load;
    await settleLogs();
    expect(suite.page.expired).toEqual([]);
    expect(suite.page.bundle()).toEqual(bundle);
    expect(state()).toMatchObject({ authenticated: true, locked: false });
    expect((await suite.server.requests()).map((r) => r.path)).not.toContain("/auth/refresh");
    expect(await suite.server.liveSessions(second)).toBe(1);
    // The logout signed the first one out with its own tokens (renewed for it when expired).
    expect(await suite.server.liveSessions(first)).toBe(0);
    expect(recorded("http.answer_dropped")).toEqual(dropped);
    expect(events(suite.page)).not.toContain("auth.refresh_failed");
    const logText = JSON.stringify(suite.page.logEntries());
    for (const secret of [bundle!.access_token!, bundle!.refresh_token!]) expect(logText).not.toContain(secret);
  });

  it("a sign-out answered 401 after the next sign-in leaves that one alone", async () => {
    const [first, second] = [await account(), await account()];
    await signIn(first);
    await suite.server.fault({ method: "POST", path: "/api/signout", status: 401, hold: true, times: 1 });
    await state().logout("sidebar"); // gives up waiting for the answer
    await signIn(second);
    const bundle = suite.page.bundle();
    await suite.server.control("DELETE", "/__test/requests");

    await suite.server.release();
    // The late 401 is answered with a refresh and a second sign-out.
    await suite.server.reached("/api/signout");
    expect(suite.page.expired).toEqual([]);
    expect(suite.page.bundle()).toEqual(bundle);
    expect(state().authenticated).toBe(true);
    expect(await suite.server.liveSessions(second)).toBe(1);
    expect(await suite.server.liveSessions(first)).toBe(0);
  });

  it("a sign-in overtaken on its way signs out the server session it was given", async () => {
    const email = await account();
    await suite.server.fault({ method: "POST", path: "/auth/signin", hold: true });
    const outcome = signIn(email).catch((error: unknown) => error);
    await suite.server.reached("/auth/signin");
    await state().logout("sidebar");
    await suite.server.release();

    expect(await outcome).toBeInstanceOf(suite.page.auth.SessionEndedError);
    await suite.server.reached("/api/signout", (request) => request.auth.status === "valid");
    expect(await suite.server.liveSessions(email)).toBe(0);
    expect(suite.page.bundle()).toBeNull();
    expect(state().authenticated).toBe(false);
    await settleLogs();
    expect(recorded("http.answer_dropped")).toEqual([{ method: "POST", path: "/auth/signin", status: 200 }]);
    expect(suite.page.logEntries().filter((e) => e.event === "auth.flow_discarded").map((e) => e.fields)).toEqual([
      { flow: "login", refused: "answer" },
    ]);
    const logText = JSON.stringify(suite.page.logEntries());
    for (const secret of [email, email.toLowerCase(), PASSWORD]) expect(logText).not.toContain(secret);
  });
});

describe("a sign-in's requests go to its own server", () => {
  // The first user's server is the suite's; the next user signs in on this one.
  let other: VaultServer;
  beforeAll(async () => {
    other = await startVaultServer();
  });
  afterAll(async () => {
    await other?.stop();
  });
  beforeEach(async () => {
    await other.control("DELETE", "/__test/faults");
    await other.control("DELETE", "/__test/requests");
  });

  interface Case {
    name: string;
    totp?: boolean;
    /** Ends the first sign-in while the suite's server holds its answer; once it has, the work still on its way. */
    end(first: string): Promise<{ outcome: Promise<unknown> }>;
  }
  const cases: Case[] = [
    {
      name: "the logout's sign-out, answered 401",
      async end(first) {
        await signIn(first);
        await suite.server.fault({ method: "POST", path: "/api/signout", status: 401, hold: true, times: 1 });
        const outcome = state().logout("sidebar");
        await suite.server.reached("/api/signout");
        return { outcome };
      },
    },
    {
      name: "a sign-in's answer, dropped by a logout",
      async end(first) {
        await suite.server.fault({ method: "POST", path: "/auth/signin", hold: true, times: 1 });
        const outcome = signIn(first).catch((error: unknown) => error);
        await suite.server.reached("/auth/signin");
        await state().logout("sidebar");
        return { outcome };
      },
    },
    {
      name: "a second factor's answer, dropped by the way back to sign-in",
      totp: true,
      async end(first) {
        await signIn(first);
        const { code } = await suite.server.control<{ code: string }>("GET", `/__test/totp?email=${encodeURIComponent(first)}`);
        await suite.server.fault({ method: "POST", path: "/auth/2fa/verify", hold: true, times: 1 });
        const outcome = state().verifyTwoFactor(code).catch((error: unknown) => error);
        await suite.server.reached("/auth/2fa/verify");
        state().cancelTwoFactor();
        return { outcome };
      },
    },
  ];

  it.each(cases)("$name finishes on the first server while the next user works on another", async ({ totp, end }) => {
    const first = uniqueEmail();
    const second = uniqueEmail();
    await suite.server.addAccount({ email: first, password: PASSWORD, totp, organizations: [{ is_personal: true }] });
    await other.addAccount({ email: second, password: PASSWORD, organizations: [{ is_personal: true }] });

    const { outcome } = await end(first);
    // The first sign-in's answer is still held when the next user signs in elsewhere.
    await signIn(second, PASSWORD, other);
    const bundle = suite.page.bundle();
    await suite.server.release();
    await outcome;
    // The first sign-in's server session ends there, whether by its renewed sign-out or by the sign-out of the dropped answer.
    const signedOut = (e: { event: string; fields?: Record<string, unknown> }) =>
      (e.event === "http.response_success" && e.fields?.path === "/api/signout") ||
      ["auth.logout_server_failed", "auth.dropped_signin_signout_failed"].includes(e.event);
    await until(() => suite.page.logEntries().some(signedOut), "the first sign-in's sign-out");

    expect((await other.requests()).filter((r) => r.foreign_token).map((r) => r.path)).toEqual([]);
    expect((await suite.server.requests()).filter((r) => r.foreign_token).map((r) => r.path)).toEqual([]);
    expect(await suite.server.liveSessions(first)).toBe(0);
    expect(await other.liveSessions(second)).toBe(1);
    expect(state()).toMatchObject({ authenticated: true, locked: false });
    expect(suite.page.bundle()).toEqual(bundle);
    expect(suite.page.expired).toEqual([]);
    expect(suite.page.api.apiClient.getBaseURL()).toBe(other.url);
  });
});

describe("a secret store that refuses its writes", () => {
  const ENDED_SESSION_RECORD = "tornvale_ended_session";
  beforeAll(() => {
    initI18n();
  });
  const refuseWrites = () => {
    suite.keystore.refusing.add("store_secret");
    suite.keystore.refusing.add("remove_secret");
  };

  it.each([
    {
      end: "lock" as const,
      ended: { authenticated: true, locked: true, userKey: null },
      failure: "auth.lock_secret_store_failed",
      success: "auth.lock_success",
      // Locked: the tokens and the protected key stay for the unlock.
      restored: true,
      kept: ["access_token", "refresh_token", "protected_user_key"],
    },
    {
      end: "logout" as const,
      ended: { authenticated: false, locked: false, userKey: null, user: null },
      failure: "auth.logout_secret_store_failed",
      success: "auth.logout_success",
      restored: false,
      kept: null,
    },
  ])("a $end it refuses still ends the session at once, says so, and no later start opens the vault", async ({ end, ended, failure, success, restored, kept }) => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true, items: [SAMPLE_ITEMS.password] }] });
    await signIn(email);
    const { access_token: accessToken, user_key: userKey } = suite.page.bundle()!;
    refuseWrites();

    await (end === "lock" ? state().lock() : state().logout("sidebar"));

    expect(state()).toMatchObject(ended);
    const toasts = suite.page.ui.uiStore.getState().notifications.map(({ type, message }) => ({ type, message }));
    expect(toasts).toEqual([{ type: "error", message: en.SecretStoreNotCleared }]);
    await settleLogs();
    const failed = suite.page.logEntries().filter((e) => e.event === failure);
    expect(failed.map((e) => e.level)).toEqual(["error"]);
    expect(events(suite.page)).not.toContain(success);
    const told = JSON.stringify([suite.page.logEntries(), toasts]);
    for (const secret of [email, email.toLowerCase(), accessToken!, userKey!]) expect(told).not.toContain(secret);
    // What the refused removals left: the bundle with the user key, and the extension's entry.
    expect(suite.page.bundle()?.user_key).toBe(userKey);
    expect(suite.keystore.entries.get(email.toLowerCase())).toBe(userKey);

    // A start while the store still refuses takes nothing of it that the end removed.
    await restart();
    await expect(state().restoreSession()).resolves.toBe(restored);
    expect(state()).toMatchObject({ authenticated: restored, locked: restored, userKey: null });
    expect(suite.page.vault.vaultStore.getState().items).toEqual([]);

    // Once it takes writes again, a start removes what was left.
    suite.keystore.refusing.clear();
    await restart();
    await expect(state().restoreSession()).resolves.toBe(restored);
    expect(state()).toMatchObject({ authenticated: restored, locked: restored, userKey: null });
    expect(suite.page.bundle() && Object.keys(suite.page.bundle()!)).toEqual(kept);
    expect(suite.keystore.entries.has(email.toLowerCase())).toBe(false);
    expect(window.localStorage.getItem(ENDED_SESSION_RECORD)).toBeNull();
    if (restored) {
      await state().unlock(PASSWORD);
      expect(state()).toMatchObject({ authenticated: true, locked: false });
    }
  });

  it("after a logout it refused, the next sign-in keeps its own tokens through a lock and an unlock", async () => {
    const email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true }] });
    await suite.page.secrets.hydrateSessionSecrets(); // as the start does, before the sign-in screen shows
    await signIn(email);
    refuseWrites();
    await state().logout("sidebar");
    await signIn(email);
    const tokens = () => [suite.page.secrets.getSessionSecret("access_token"), suite.page.secrets.getSessionSecret("refresh_token")];
    const issued = tokens();

    await state().lock();
    await state().unlock(PASSWORD);
    expect(tokens()).toEqual(issued);
    // They still renew: the first sign-in's used-up refresh token would end the session here.
    await suite.server.control("POST", "/__test/expire-tokens", {});
    await state().fetchOrganizations();
    expect(suite.page.expired).toEqual([]);
    expect(state()).toMatchObject({ authenticated: true, locked: false });
    expect(await suite.server.liveSessions(email)).toBe(1);
  });
});

describe("session restore", () => {
  let email: string;
  beforeEach(async () => {
    email = uniqueEmail();
    await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true, name: "Mine" }] });
    await signIn(email);
  });

  it("restores an unlocked session after a restart", async () => {
    const userKey = suite.page.bundle()!.user_key;
    await restart();
    suite.keystore.entries.delete(email.toLowerCase());
    expect(state().user?.email).toBe(email.toLowerCase()); // from local storage, before the restore

    await expect(state().restoreSession()).resolves.toBe(true);
    expect(state()).toMatchObject({ authenticated: true, locked: false });
    expect(state().organizations.map((o) => o.name)).toEqual(["Mine"]);
    expect(Object.keys(state().orgKeys)).toHaveLength(1);
    expect(suite.keystore.entries.get(email.toLowerCase())).toBe(userKey);
    expect(suite.page.api.apiClient.getBaseURL()).toBe(suite.server.url);
  });

  it("restores a locked session after lock and restart", async () => {
    await state().lock();
    await restart();
    await expect(state().restoreSession()).resolves.toBe(true);
    expect(state()).toMatchObject({ authenticated: true, locked: true, userKey: null });
    await state().unlock(PASSWORD);
    expect(state().locked).toBe(false);
  });

  it.each([
    { name: "no access token", edit: (b: Record<string, string>) => delete b.access_token, restored: false },
    { name: "no user key of either kind", edit: (b: Record<string, string>) => (delete b.user_key, delete b.protected_user_key), restored: false },
    { name: "a user key that is not 64 bytes", edit: (b: Record<string, string>) => (b.user_key = btoa("short")), restored: false },
  ])("finds no session with $name", async ({ edit, restored }) => {
    const bundle = suite.page.bundle()!;
    edit(bundle);
    suite.keystore.entries.set("session_bundle_v1", JSON.stringify(bundle));
    await restart();
    await expect(state().restoreSession()).resolves.toBe(restored);
    expect(state().authenticated).toBe(false);
    expect(suite.page.bundle()).toEqual(bundle); // the secrets are left as they were
  });
});

describe("start-up state and plan badge", () => {
  it("starts without a user when the stored user is not JSON", async () => {
    window.localStorage.setItem("user", "{not json");
    window.localStorage.setItem("organizations", JSON.stringify([{ id: "o2", is_personal: false }, { id: "o1", is_personal: true }]));
    await restart();
    expect(state().user).toBeNull();
    expect(state().defaultOrgId).toBe("o1");
  });

  it.each([
    { plan: "free", status: "active", pro: false },
    { plan: "FREE-2024", status: "active", pro: false },
    { plan: undefined, status: "active", pro: false },
    { plan: "teams-2025", status: "active", pro: true },
    { plan: "premium", status: "canceled", pro: false },
    { plan: "premium", status: "expired", pro: false },
  ])("plan $plan ($status) is pro: $pro", ({ plan, status, pro }) => {
    suite.page.auth.authStore.setState({
      user: { email: "a@b.c" },
      organizations: [{ id: "o", public_id: "p", name: "O", is_personal: true, plan, subscription_status: status }],
      defaultOrgId: "o",
    });
    expect(state().hasProPlan()).toBe(pro);
  });
});

