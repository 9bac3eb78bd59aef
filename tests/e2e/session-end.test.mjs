// The user's decision to leave wins over whatever is still running, in the real
// window against the test server: a sign-out while the unlock is still deriving
// its key, a window closed while the server still holds the sign-out, a late
// answer to the sign-out after another user signed in (on the same server or on
// another, which never sees the first user's tokens), and a second click on the
// close button while the vault timeout "on app close" locks or signs out.
// Afterwards the secret store holds only what the decision left.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession, removeHome } from "./harness.mjs";
import { appLog, chooseOption, endSession, openPage, PASSWORD_FIELD, route, signIn, startVault, SUBMIT, waitRoute, windowNamed } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const SERVICE = "io.tornvale.desktop";

/** The secret-store entry of this account, or null. */
function storedSecret(account) {
  const found = spawnSync("secret-tool", ["lookup", "service", SERVICE, "username", account], { encoding: "utf8" });
  return found.status === 0 ? found.stdout : null;
}

const hasRecord = (app, event, match = () => true) => appLog(app).some((r) => r.event === event && match(r));

/** A start that found no session to open: the sign-in screen, and the restore's record. */
async function startsSignedOut(app) {
  await waitRoute(app, "#/login");
  // The record reaches the log through the page's write chain, a moment after the screen.
  await app.waitFor(() => hasRecord(app, "auth.restore_no_session"));
}

async function failFromNowOn(base) {
  for (const path of ["/api/*", "/auth/*"]) {
    const res = await fetch(`${base}/__test/faults`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ path, status: 500 }),
    });
    assert.equal(res.status, 200);
  }
}

async function clearFaults(base) {
  await fetch(`${base}/__test/faults`, { method: "DELETE" });
}

async function control(base, method, path, body) {
  const res = await fetch(`${base}/__test/${path}`, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(res.status, 200);
  return res.json();
}

/** The account's server sessions that still open the API or can be renewed. */
const liveSessions = async (base, email) => (await control(base, "GET", `sessions?email=${encodeURIComponent(email)}`)).live;

async function chooseTimeout(app, label, action) {
  await openPage(app, "#/settings");
  await chooseOption(app, "Vault timeout", label);
  await chooseOption(app, "Timeout action", action);
  await openPage(app, "#/passwords");
  await app.waitFor(() => hasRecord(app, "session.timeout_effect_active", (r) => r.fields.vault_timeout === "on_close" && r.fields.vault_timeout_action === action.toLowerCase()));
}

describe("leaving wins over a flow still running", () => {
  let vault;
  let base;
  // A second server, where only the next user has an account.
  let otherVault;
  let otherBase;
  const slow = "slow@example.test";

  before(async () => {
    ({ vault, base } = await startVault([
      { email: slow, password: PASSWORD },
      { email: "lock@example.test", password: PASSWORD },
      { email: "logout@example.test", password: PASSWORD },
      { email: "quit@example.test", password: PASSWORD },
      { email: "first@example.test", password: PASSWORD },
      { email: "second@example.test", password: PASSWORD },
    ]));
    ({ vault: otherVault, base: otherBase } = await startVault([{ email: "elsewhere@example.test", password: PASSWORD }]));
  });
  after(async () => {
    await vault?.close();
    await otherVault?.close();
  });
  beforeEach(async () => {
    spawnSync("secret-tool", ["clear", "service", SERVICE]);
    await clearFaults(base);
    await clearFaults(otherBase);
  });

  it("a sign-out during the unlock's key derivation keeps the vault closed, and nothing secret stays behind", async () => {
    let app = await AppSession.start();
    const home = app.home;
    try {
      await signIn(app, { email: slow, password: PASSWORD, server: base });
      await app.click("[data-testid=lock-vault]");
      await waitRoute(app, "#/unlock");

      // The key derivation ends only when the test lets it, so that the sign-out
      // lands inside it however fast the machine derives.
      await app.script(`const subtle = crypto.subtle;
        const derive = subtle.deriveBits.bind(subtle);
        window.__endDerivation = null;
        const ended = new Promise((resolve) => (window.__endDerivation = resolve));
        subtle.deriveBits = async (...args) => {
          window.__deriving = true;
          const bits = await derive(...args);
          await ended;
          return bits;
        };`);
      await app.type(await app.find(PASSWORD_FIELD), PASSWORD);
      await app.click(SUBMIT);
      await app.waitFor(() => hasRecord(app, "auth.unlock_start"));
      await app.waitFor(() => app.script("return window.__deriving === true"));
      // From here on the server fails everything: no 401 ends the session by chance.
      await failFromNowOn(base);
      await app.clickElement(await app.button("Sign out / use a different account"));
      await waitRoute(app, "#/login");
      await app.waitFor(() => hasRecord(app, "auth.logout_success"));

      // The derivation ends after the logout: the unlock is dropped, the vault stays closed.
      await app.script("window.__endDerivation()");
      await app.waitFor(() => hasRecord(app, "auth.flow_discarded")).catch((error) => {
        throw new Error(`${error.message}; last records: ${appLog(app).slice(-12).map((r) => r.event).join(", ")}`);
      });
      const dropped = appLog(app).filter((r) => r.event === "auth.flow_discarded");
      assert.deepEqual(dropped.map((r) => r.fields), [{ flow: "unlock", refused: "session_bundle" }]);
      assert.ok(!hasRecord(app, "auth.unlock_success"));
      assert.equal(await route(app), "#/login");
      assert.equal(storedSecret("session_bundle_v1"), null);
      assert.equal(storedSecret(slow), null);
      const logText = JSON.stringify(appLog(app));
      assert.ok(!logText.includes(slow) && !logText.includes(PASSWORD));

      await app.stop({ keepHome: true });
      await clearFaults(base);
      app = await AppSession.start({ home });
      await startsSignedOut(app);
    } finally {
      await app.stop({ keepHome: true }).catch(() => {});
      await removeHome(home);
    }
  });

  it("a window closed right after a sidebar sign-out, its answer still held by the server, keeps nothing that opens the vault", { skip: !process.env.TORNVALE_REQUEST_CLOSE }, async () => {
    const email = "quit@example.test";
    let app = await AppSession.start();
    const home = app.home;
    try {
      await signIn(app, { email, password: PASSWORD, server: base });
      await control(base, "POST", "faults", { method: "POST", path: "/api/signout", hold: true });
      const window = await app.waitFor(() => windowNamed("Tornvale"));
      await app.click("[data-testid=sign-out]");
      // The user closes the window at once: as soon as the press shows in the log,
      // nothing that opens the vault may be left, and the close ends the application.
      await app.waitFor(() => hasRecord(app, "auth.logout_start"));
      assert.equal(storedSecret("session_bundle_v1"), null);
      assert.equal(storedSecret(email), null);
      execFileSync(process.env.TORNVALE_REQUEST_CLOSE, [window]);
      await app.waitFor(() => windowNamed("Tornvale") === "", 20_000);
      assert.equal(storedSecret("session_bundle_v1"), null);
      assert.equal(storedSecret(email), null);
      await app.stop({ keepHome: true });

      await control(base, "POST", "release");
      app = await AppSession.start({ home });
      await startsSignedOut(app);
    } finally {
      await app.stop({ keepHome: true }).catch(() => {});
      await removeHome(home);
    }
  });

  // The next user signs in on the first user's server, or on another one: the
  // first user's renewal and sign-out go to the first user's server all the same.
  for (const { where, next } of [
    { where: "on the same server", next: () => ({ server: base, email: "second@example.test" }) },
    { where: "on another server", next: () => ({ server: otherBase, email: "elsewhere@example.test" }) },
  ]) {
    it(`a sign-out answered 401 late, after another user signed in ${where}, leaves that user signed in`, async () => {
      const first = "first@example.test";
      const { server, email: second } = next();
      for (const url of [base, otherBase]) await control(url, "DELETE", "requests");
      const app = await AppSession.start();
      try {
        await signIn(app, { email: first, password: PASSWORD, server: base });
        await control(base, "POST", "faults", { method: "POST", path: "/api/signout", status: 401, hold: true, times: 1 });
        await app.click("[data-testid=sign-out]");
        // The logout stops waiting for the server; then the other user signs in.
        await app.waitFor(() => hasRecord(app, "auth.logout_success"), 20_000);
        await signIn(app, { email: second, password: PASSWORD, server });

        await control(base, "POST", "release");
        // The 401 is answered with a refresh and a second sign-out, with the first user's own tokens.
        await app.waitFor(() => hasRecord(app, "http.response_success", (r) => r.fields.path === "/api/signout" && r.fields.retry === true), 20_000);
        assert.equal(await liveSessions(server, second), 1);
        assert.equal(await liveSessions(base, first), 0);
        // Neither server saw a token that it did not issue: the first user's went to its own server only.
        for (const url of [base, otherBase]) {
          assert.deepEqual((await control(url, "GET", "requests")).filter((r) => r.foreign_token).map((r) => r.path), []);
        }
        assert.equal(await route(app), "#/passwords");
        assert.ok(!hasRecord(app, "auth.expired_event_emitted"));
        // The window still holds the second user's own tokens: its sign-out ends that session.
        await endSession(app);
        await app.waitFor(() => hasRecord(app, "auth.logout_success", (r) => r.fields.source === "sidebar") && appLog(app).filter((r) => r.event === "auth.logout_success").length === 2);
        assert.equal(await liveSessions(server, second), 0);
      } finally {
        await app.stop();
      }
    });
  }

  for (const { action, email, next } of [
    { action: "Lock", email: "lock@example.test", next: "#/unlock" },
    { action: "Logout", email: "logout@example.test", next: "#/login" },
  ]) {
    it(`a second close request waits for the ${action.toLowerCase()} of "on app close"`, { skip: !process.env.TORNVALE_REQUEST_CLOSE }, async () => {
      let app = await AppSession.start();
      const home = app.home;
      try {
        await signIn(app, { email, password: PASSWORD, server: base });
        await chooseTimeout(app, "On app close", action);
        // A server that never answers the sign-out: the logout clears the local secrets anyway.
        await fetch(`${base}/__test/faults`, {
          method: "POST",
          headers: { "content-type": "application/json" },
          body: JSON.stringify({ method: "POST", path: "/api/signout", delay_ms: 25_000 }),
        });

        const window = await app.waitFor(() => windowNamed("Tornvale"));
        // Two clicks on the close button, the second before the first is handled.
        execFileSync(process.env.TORNVALE_REQUEST_CLOSE, [window, "2"]);
        // Well before the server's answer: a logout waits for it a few seconds at most.
        await app.waitFor(() => windowNamed("Tornvale") === "", 20_000).catch((error) => {
          throw new Error(`${error.message}; last records: ${appLog(app).slice(-12).map((r) => r.event).join(", ")}`);
        });
        // The window went only once the vault was closed. (Records queued in the
        // page's last moments may not reach the log; the secret store tells.)
        assert.equal(storedSecret(email), null);
        if (action === "Lock") assert.deepEqual(Object.keys(JSON.parse(storedSecret("session_bundle_v1"))), ["access_token", "refresh_token", "protected_user_key"]);
        else assert.equal(storedSecret("session_bundle_v1"), null);
        const records = appLog(app).map((r) => r.event);
        assert.ok(records.includes("session.close_held"), records.join(", "));
        await app.stop({ keepHome: true });

        await clearFaults(base);
        app = await AppSession.start({ home });
        await waitRoute(app, next);
      } finally {
        await app.stop({ keepHome: true }).catch(() => {});
        spawnSync("secret-tool", ["clear", "service", SERVICE]);
        await removeHome(home);
      }
    });
  }
});
