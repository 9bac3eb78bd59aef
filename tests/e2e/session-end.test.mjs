// The user's decision to leave wins over whatever is still running, in the real
// window against the test server: a sign-out while the unlock is still deriving
// its key, and a second click on the close button while the vault timeout "on
// app close" locks or signs out. Afterwards the secret store holds only what the
// decision left.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession, removeHome } from "./harness.mjs";
import { appLog, chooseOption, openPage, PASSWORD_FIELD, route, signIn, startVault, SUBMIT, waitRoute, windowNamed } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const SERVICE = "io.tornvale.desktop";

/** The secret-store entry of this account, or null. */
function storedSecret(account) {
  const found = spawnSync("secret-tool", ["lookup", "service", SERVICE, "username", account], { encoding: "utf8" });
  return found.status === 0 ? found.stdout : null;
}

const hasRecord = (app, event, match = () => true) => appLog(app).some((r) => r.event === event && match(r));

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
  const slow = "slow@example.test";

  before(async () => {
    ({ vault, base } = await startVault([
      { email: slow, password: PASSWORD },
      { email: "lock@example.test", password: PASSWORD },
      { email: "logout@example.test", password: PASSWORD },
    ]));
  });
  after(async () => vault?.close());
  beforeEach(async () => {
    spawnSync("secret-tool", ["clear", "service", SERVICE]);
    await clearFaults(base);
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
      assert.deepEqual(dropped.map((r) => r.fields), [{ flow: "unlock", stage: "store_secrets" }]);
      assert.ok(!hasRecord(app, "auth.unlock_success"));
      assert.equal(await route(app), "#/login");
      assert.equal(storedSecret("session_bundle_v1"), null);
      assert.equal(storedSecret(slow), null);
      const logText = JSON.stringify(appLog(app));
      assert.ok(!logText.includes(slow) && !logText.includes(PASSWORD));

      await app.stop({ keepHome: true });
      await clearFaults(base);
      app = await AppSession.start({ home });
      await waitRoute(app, "#/login");
      assert.ok(hasRecord(app, "auth.restore_no_session"));
    } finally {
      await app.stop({ keepHome: true }).catch(() => {});
      await removeHome(home);
    }
  });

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
