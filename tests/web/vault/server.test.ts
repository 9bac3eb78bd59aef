// The test server refuses what a real server refuses, so that a client which
// went wrong in one of these ways would fail the vault tests. Each case is the
// request such a client would send; the real client's requests pass in every
// other vault test.
import { beforeEach, describe, expect, it } from "vitest";
import { SAMPLE_ITEMS, useVaultSuite } from "./harness";

const suite = useVaultSuite("strict");
const PASSWORD = "strict server password";

interface Session {
  email: string;
  token: string;
  refreshToken: string;
  itemId: string;
  sealed: string;
  proof: string;
}

let session: Session;

beforeEach(async () => {
  const email = suite.uniqueEmail();
  const seeded = await suite.server.addAccount({ email, password: PASSWORD, organizations: [{ is_personal: true, items: [SAMPLE_ITEMS.note] }] });
  await suite.page.auth.authStore.getState().login({ email, master_password: PASSWORD, server: suite.server.url });
  const { enc } = await suite.server.control<{ enc: string }>("POST", "/__test/seal", { key: seeded.organizations[0]!.org_key, plaintext: "{}" });
  const listed = await request("GET", `/api/organizations/${seeded.organizations[0]!.public_id}/items`, undefined, suite.page.bundle()!.access_token);
  const { items } = (await listed.json()) as { items: Array<{ id: string }> };
  const { cryptoService } = suite.page.crypto;
  const config = await suite.page.services.AuthApi.preLogin(email);
  const masterKey = await cryptoService.makeMasterKey(PASSWORD, config.kdf_salt as string, config);
  session = {
    email,
    token: suite.page.bundle()!.access_token!,
    refreshToken: suite.page.bundle()!.refresh_token!,
    itemId: items[0]!.id,
    sealed: enc,
    proof: cryptoService.arrayToBase64(await cryptoService.hashMasterKey(masterKey)),
  };
});

function request(method: string, path: string, body?: unknown, token?: string, contentType = "application/json"): Promise<Response> {
  return fetch(suite.server.url + path, {
    method,
    headers: { "Content-Type": contentType, ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body),
  });
}

// A sealed string with one piece replaced by `bytes` random-looking bytes.
function resized(sealed: string, piece: 0 | 1 | 2, bytes: number): string {
  const pieces = sealed.slice(2).split("|");
  pieces[piece] = Buffer.alloc(bytes, 7).toString("base64");
  return `2.${pieces.join("|")}`;
}

const signIn = (s: Session, changes: Record<string, unknown>) => ({ email: s.email, master_password_hash: s.proof, app: "desktop", ...changes });
const update = (s: Session, changes: Record<string, unknown>) => ({ data: s.sealed, metadata: { name: "x" }, ...changes });

describe("what the server refuses", () => {
  it.each([
    {
      fault: "a JSON body labelled as text",
      send: (s: Session) => request("POST", "/auth/signin", signIn(s, {}), undefined, "text/plain;charset=UTF-8"),
      status: 415,
    },
    { fault: "a sign-in without the desktop app", send: (s: Session) => request("POST", "/auth/signin", signIn(s, { app: undefined })), status: 400 },
    { fault: "a sign-in as another app", send: (s: Session) => request("POST", "/auth/signin", signIn(s, { app: "web" })), status: 400 },
    { fault: "a sign-in with an untrimmed e-mail", send: (s: Session) => request("POST", "/auth/signin", signIn(s, { email: ` ${s.email} ` })), status: 400 },
    { fault: "a prelogin with an untrimmed e-mail", send: (s: Session) => request("GET", `/auth/prelogin?email=${encodeURIComponent(`${s.email} `)}`), status: 400 },
    { fault: "an update with an unknown key", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { item_type: 2 }), s.token), status: 422 },
    { fault: "an update without data", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { data: undefined }), s.token), status: 422 },
    { fault: "an update without metadata", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { metadata: undefined }), s.token), status: 422 },
    { fault: "data with a 12-byte IV", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { data: resized(s.sealed, 0, 12) }), s.token), status: 422 },
    { fault: "data with a part block", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { data: resized(s.sealed, 1, 20) }), s.token), status: 422 },
    { fault: "data with a 16-byte MAC", send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { data: resized(s.sealed, 2, 16) }), s.token), status: 422 },
    {
      fault: "data whose base64 lacks its padding",
      send: (s: Session) => request("PUT", `/api/org-items/${s.itemId}`, update(s, { data: s.sealed.replace(/=+\|/, "|") }), s.token),
      status: 422,
    },
    {
      fault: "a create with an unknown key",
      send: async (s: Session) => {
        const org = suite.page.auth.authStore.getState().organizations[0]!;
        return request("POST", `/api/organizations/${org.public_id}/items`, { item_type: 2, ...update(s, { title: "x" }) }, s.token);
      },
      status: 422,
    },
    {
      fault: "the access token from before a refresh",
      send: async (s: Session) => {
        const renewed = await request("POST", "/auth/refresh", { refresh_token: s.refreshToken }, s.token);
        expect(renewed.status).toBe(200);
        return request("GET", "/api/organizations", undefined, s.token);
      },
      status: 401,
    },
  ])("$fault: $status", async ({ send, status }) => {
    const answer = await send(session);
    expect(answer.status, await answer.text()).toBe(status);
  });

  it("accepts the same requests when they are right", async () => {
    const org = suite.page.auth.authStore.getState().organizations[0]!;
    for (const answer of [
      await request("POST", "/auth/signin", signIn(session, {})),
      await request("GET", `/auth/prelogin?email=${encodeURIComponent(session.email)}`),
      await request("PUT", `/api/org-items/${session.itemId}`, update(session, { folder_id: null, is_favorite: true }), session.token),
      await request("POST", `/api/organizations/${org.public_id}/items`, { item_type: 2, ...update(session, {}) }, session.token),
    ]) {
      expect(answer.status, await answer.text()).toBeLessThan(300);
    }
  });
});
