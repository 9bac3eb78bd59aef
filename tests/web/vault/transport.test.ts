import { beforeEach, describe, expect, it, vi } from "vitest";
import { events, settleLogs, useVaultSuite, type SeededAccount } from "./harness";

const suite = useVaultSuite("transport");
let seeded: SeededAccount;

const PASSWORD = "transport test password";

beforeEach(async () => {
  const email = suite.uniqueEmail();
  seeded = await suite.server.addAccount({
    email,
    password: PASSWORD,
    organizations: [{ is_personal: true, name: "A" }, { name: "B" }],
  });
  await suite.page.auth.authStore.getState().login({ email, master_password: PASSWORD, server: suite.server.url });
  await suite.server.control("DELETE", "/__test/requests");
  await suite.server.control("DELETE", "/__test/faults");
  await suite.server.control("POST", "/__test/settings", { rotateRefreshTokens: true });
});

const client = () => suite.page.api.apiClient;
const itemsPath = (i: number) => `/api/organizations/${seeded.organizations[i]!.public_id}/items`;

describe("refresh on 401", () => {
  it("renews the token once for two parallel requests and retries both with it", async () => {
    const before = suite.page.bundle()!;
    await suite.server.control("POST", "/__test/expire-tokens");
    // The refresh answers late, so that both 401s surely meet it running.
    await suite.server.fault({ path: "/auth/refresh", delay_ms: 300, times: 1 });

    const [orgs, items] = await Promise.all([client().get("/api/organizations"), client().get(itemsPath(0))]);
    expect(orgs.status).toBe(200);
    expect(items.status).toBe(200);

    const requests = await suite.server.requests();
    expect(requests.filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
    for (const path of ["/api/organizations", itemsPath(0)]) {
      const sent = requests.filter((r) => r.path === path);
      // First refused (expired, or already replaced by the renewal), then accepted.
      expect(sent.map((r) => r.auth.status === "valid")).toEqual([false, true]);
    }
    // Both retries carried the one renewed token.
    const retries = requests.filter((r) => r.auth.status === "valid");
    expect(new Set(retries.map((r) => r.auth.serial)).size).toBe(1);

    const after = suite.page.bundle()!;
    expect(after.access_token).not.toBe(before.access_token);
    expect(after.refresh_token).not.toBe(before.refresh_token);
    expect(suite.page.secrets.getSessionSecret("access_token")).toBe(after.access_token);
    expect(suite.page.expired).toEqual([]);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "auth.refresh_success")?.fields).toEqual({ has_new_refresh_token: true });
    const retried = suite.page.logEntries().filter((e) => e.event === "http.response_success" && e.fields?.path === "/api/organizations");
    expect(retried.at(-1)?.fields).toMatchObject({ retry: true, has_auth_header: true });
  });

  it("a rotated-out refresh token no longer works", async () => {
    const before = suite.page.bundle()!;
    await suite.server.control("POST", "/__test/expire-tokens");
    await client().get("/api/organizations");
    const replay = await fetch(`${suite.server.url}/auth/refresh`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ refresh_token: before.refresh_token }),
    });
    expect(replay.status).toBe(401);
  });

  it.each([
    { answer: false, kept: true, reported: false },
    { answer: "empty", kept: true, reported: false },
    { answer: "echo", kept: true, reported: true },
  ])("with the refresh answer's token $answer keeps the token: $kept, reports a new one: $reported", async ({ answer, kept, reported }) => {
    await suite.server.control("POST", "/__test/settings", { rotateRefreshTokens: answer });
    const before = suite.page.bundle()!;
    await suite.server.control("POST", "/__test/expire-tokens");
    await client().get("/api/organizations");
    expect(suite.page.bundle()!.refresh_token === before.refresh_token).toBe(kept);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "auth.refresh_success")?.fields).toEqual({ has_new_refresh_token: reported });
  });

  it("a failed refresh fails every waiting request, deletes the tokens and raises the event once", async () => {
    await suite.server.control("POST", "/__test/expire-tokens", { refresh: true });
    await suite.server.fault({ path: "/auth/refresh", delay_ms: 300, times: 1 });
    const results = await Promise.allSettled([client().get("/api/organizations"), client().get(itemsPath(0)), client().get(itemsPath(1))]);
    for (const result of results) {
      expect(result.status).toBe("rejected");
      expect((result as PromiseRejectedResult).reason).toMatchObject({ message: "Request failed with status 401" });
    }
    expect((await suite.server.requests()).filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
    // Whichever 401 came back first started the refresh.
    expect(suite.page.expired).toEqual([{ reason: "refresh_failed", method: "GET", path: expect.any(String), triggering_status: 401, refresh_status: 401 }]);
    expect(["/api/organizations", itemsPath(0), itemsPath(1)]).toContain(suite.page.expired[0]!.path);
    expect(suite.page.secrets.getSessionSecret("access_token")).toBeNull();
    expect(suite.page.secrets.getSessionSecret("refresh_token")).toBeNull();
    expect(Object.keys(suite.page.bundle() ?? {})).toEqual(["user_key", "protected_user_key"]);
  });

  it("a retry that meets 401 again counts as a failed refresh and starts no second one", async () => {
    await suite.server.fault({ method: "GET", path: "/api/organizations", status: 401, times: 2 });
    await expect(client().get("/api/organizations")).rejects.toMatchObject({ response: { status: 401 } });
    expect((await suite.server.requests()).filter((r) => r.path === "/auth/refresh")).toHaveLength(1);
    expect(suite.page.expired).toEqual([
      { reason: "refresh_failed", method: "GET", path: "/api/organizations", triggering_status: 401, refresh_status: 401 },
    ]);
    expect(suite.page.secrets.getSessionSecret("access_token")).toBeNull();
  });

  it("a retry that fails for another reason keeps the renewed session", async () => {
    await suite.server.fault({ method: "GET", path: "/api/organizations", status: 401, times: 1 });
    await suite.server.fault({ method: "GET", path: "/api/organizations", status: 503, times: 1 });
    await expect(client().get("/api/organizations")).rejects.toMatchObject({ response: { status: 503 } });
    expect(suite.page.expired).toEqual([]);
    expect(suite.page.secrets.getSessionSecret("access_token")).toBe(suite.page.bundle()!.access_token);
    await expect(client().get("/api/organizations")).resolves.toMatchObject({ status: 200 });
  });

  it("without a refresh token raises the event with refresh_missing_token", async () => {
    await suite.page.secrets.deleteSessionSecret("refresh_token");
    await suite.server.control("POST", "/__test/expire-tokens");
    await expect(client().get(`${itemsPath(1)}?type=1`)).rejects.toMatchObject({ response: { status: 401 } });
    expect(suite.page.expired).toEqual([{ reason: "refresh_missing_token", method: "GET", path: itemsPath(1), triggering_status: 401 }]);
    expect((await suite.server.requests()).filter((r) => r.path === "/auth/refresh")).toHaveLength(0);
  });

  it("a sign-out that meets 401 and cannot refresh completes the logout without the event", async () => {
    await suite.server.control("POST", "/__test/expire-tokens", { refresh: true });
    await suite.page.auth.authStore.getState().logout("sidebar");
    expect(suite.page.expired).toEqual([]);
    expect(suite.page.auth.authStore.getState().authenticated).toBe(false);
    expect(suite.keystore.entries.size).toBe(0);
    await settleLogs();
    expect(events(suite.page)).toEqual(expect.arrayContaining(["auth.refresh_failed", "auth.logout_server_failed", "auth.logout_success"]));
    expect(events(suite.page)).not.toContain("auth.expired_event_emitted");
  });
});

describe("inside the desktop shell", () => {
  // The host's HTTP plug-in as a relay to the real server: what the page hands
  // the plug-in is recorded, and the server's answer comes back in one chunk.
  function relayHttpPlugin(): Array<Record<string, unknown>> {
    const sent: Array<Record<string, unknown>> = [];
    const answers = new Map<number, Promise<Response>>();
    const bodies = new Map<number, string | null>();
    const previous = suite.page.host.handle;
    suite.page.host.handle = async (cmd, args) => {
      const rid = args.rid as number;
      switch (cmd) {
        case "plugin:http|fetch": {
          sent.push(args);
          const headers = args.headers as [string, string][];
          const body = args.body === null ? undefined : Buffer.from(args.body as string, "base64");
          answers.set(sent.length, fetch(args.url as string, { method: args.method as string, headers, body }));
          return sent.length;
        }
        case "plugin:http|fetch_send": {
          const response = await answers.get(rid)!;
          bodies.set(rid, Buffer.from(await response.arrayBuffer()).toString("base64"));
          return { status: response.status, statusText: response.statusText, headers: [...response.headers.entries()], url: response.url, rid };
        }
        case "plugin:http|fetch_read_body": {
          const chunk = bodies.get(rid);
          bodies.set(rid, null);
          return chunk ? { chunk, done: false } : { chunk: "", done: true };
        }
        case "plugin:http|fetch_cancel_body":
          return null;
        default:
          return previous(cmd, args);
      }
    };
    client().transport.useFetch(undefined);
    return sent;
  }

  it("hands the HTTP plug-in the standard headers in their order and spelling", async () => {
    const sent = relayHttpPlugin();
    await expect(client().get("/api/organizations")).resolves.toMatchObject({ status: 200 });
    await suite.page.secrets.deleteSessionSecret("access_token");
    await expect(client().get(`/auth/prelogin?email=${encodeURIComponent(seeded.email)}`)).resolves.toMatchObject({ status: 200 });
    expect(sent.map((args) => args.headers)).toEqual([
      [
        ["Content-Type", "application/json; charset=utf-8"],
        ["Accept", "application/json, text/plain, */*"],
        ["Authorization", expect.stringMatching(/^Bearer \S+$/)],
      ],
      [
        ["Content-Type", "application/json; charset=utf-8"],
        ["Accept", "application/json, text/plain, */*"],
      ],
    ]);
  });
});

describe("answers and failures", () => {
  it("turns a 500 into an ApiError carrying the answer", async () => {
    await suite.server.fault({ method: "GET", path: "/api/organizations", status: 500, body: { error: "boom", message: "Broken" } });
    const failure = await client().get("/api/organizations").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(suite.page.api.ApiError);
    expect(failure).toMatchObject({
      message: "Request failed with status 500",
      response: { status: 500, data: { error: "boom", message: "Broken" } },
    });
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "http.response_non_2xx")?.fields).toMatchObject({ status: 500, path: "/api/organizations" });
  });

  it("gives data null for a body that is not JSON", async () => {
    await suite.server.fault({ method: "GET", path: "/api/organizations", status: 502, body: "<html>bad gateway</html>" });
    await expect(client().get("/api/organizations")).rejects.toMatchObject({ response: { status: 502, data: null } });
  });

  it("passes a failure before any answer on and logs it", async () => {
    // A sign-in to an address where no server listens: its requests go there, and only there.
    const login = suite.page.auth.authStore.getState().login;
    const failure = await login({ email: "nobody@example.test", master_password: PASSWORD, server: "http://127.0.0.1:9" }).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(TypeError);
    await settleLogs();
    expect(suite.page.logEntries().find((e) => e.event === "http.request_failed")?.fields).toMatchObject({
      method: "GET",
      path: "/auth/prelogin",
      base_origin: "http://127.0.0.1:9",
      error_category: "TypeError",
    });
  });

  it("sends an e-mail with '+' percent-encoded and never logs the query", async () => {
    // The account's own configuration comes back only if "+" arrived as "+", not as a blank.
    const tag = Date.now();
    await suite.server.addAccount({ email: `someone+tag${tag}@example.test`, password: PASSWORD, kdf_iterations: 654321 });
    const config = await suite.page.services.AuthApi.preLogin(`  Someone+tag${tag}@Example.test `);
    expect(config.kdf_iterations).toBe(654321);
    await settleLogs();
    const paths = suite.page.logEntries().filter((e) => e.event.startsWith("http.")).map((e) => e.fields?.path);
    expect(paths).toContain("/auth/prelogin");
    expect(JSON.stringify(suite.page.logEntries())).not.toMatch(/someone|%2B/i);
  });

  it.each([
    { input: "   ", expected: "default" },
    { input: "", expected: "default" },
    { input: undefined, expected: "default" },
    { input: " https://vault.example.test// ", expected: "https://vault.example.test" },
    { input: "http://127.0.0.1:8787/", expected: "http://127.0.0.1:8787" },
  ])("normalises the base URL $input", ({ input, expected }) => {
    client().setBaseURL(input);
    expect(client().getBaseURL()).toBe(expected === "default" ? suite.page.api.DEFAULT_SERVER_BASE_URL : expected);
  });

  it("builds the item query in its fixed order and leaves out unset keys", async () => {
    const { OrganizationApi } = suite.page.services;
    const publicId = seeded.organizations[0]!.public_id;
    const spy = vi.spyOn(suite.page.api.apiClient, "get");
    await OrganizationApi.listItems(publicId, { folder_id: "f1", is_favorite: false, search: "a b", per_page: 50, type: 1 });
    await OrganizationApi.listItems(publicId, {});
    expect(spy.mock.calls.map((c) => c[0])).toEqual([
      `/api/organizations/${publicId}/items?type=1&per_page=50&search=a+b&is_favorite=false&folder_id=f1`,
      `/api/organizations/${publicId}/items`,
    ]);
  });
});
