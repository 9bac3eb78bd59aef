// The vault timeout as the user sets it on the settings page, in the real
// window and with the real clock: one idle minute locks the vault, and "on app
// close" locks it before the window goes away.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { AppSession, removeHome } from "./harness.mjs";
import { appLog, chooseOption, endSession, openPage, route, signIn, startVault, waitRoute, windowNamed } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";

async function chooseTimeout(app, label) {
  await openPage(app, "#/settings");
  await chooseOption(app, "Vault timeout", label);
}

describe("vault timeout in the real window", () => {
  let vault;
  let base;

  before(async () => {
    ({ vault, base } = await startVault(["dee@example.test", "eli@example.test"].map((email) => ({ email, password: PASSWORD }))));
  });
  after(async () => vault?.close());

  it("locks after one idle minute once the settings page is left", async () => {
    const app = await AppSession.start();
    try {
      await signIn(app, { email: "dee@example.test", password: PASSWORD, server: base });
      await chooseTimeout(app, "1 minute");
      // The new setting takes effect with the next run of the watcher, which leaving the page starts.
      await openPage(app, "#/passwords");
      const left = Date.now();
      await app.waitFor(async () => (await route(app)) === "#/unlock", 90_000);
      const locked = Date.now() - left;
      assert.ok(locked >= 59_000, `locked after ${locked} ms`);
      // The records reach the log through the page's write chain, a moment after the screen.
      await app.waitFor(() => appLog(app).some((r) => r.event === "auth.lock_success"));
      const fired = appLog(app).filter((r) => r.event === "session.idle_timeout_fired");
      assert.equal(fired.length, 1);
      assert.equal(fired[0].fields.timeout_ms, 60_000);
      assert.equal(fired[0].fields.vault_timeout_action, "lock");
      assert.ok(fired[0].fields.ms_since_effect_start >= 60_000);
    } finally {
      await endSession(app).catch(() => {});
      await app.stop();
    }
  });

  it("locks the vault before the window closes with the timeout on app close", { skip: !process.env.TORNVALE_REQUEST_CLOSE }, async () => {
    let app = await AppSession.start();
    const home = app.home;
    try {
      await signIn(app, { email: "eli@example.test", password: PASSWORD, server: base });
      await chooseTimeout(app, "On app close");
      await openPage(app, "#/passwords");
      await app.waitFor(() => appLog(app).some((r) => r.event === "session.timeout_effect_active" && r.fields.vault_timeout === "on_close"));

      const window = await app.waitFor(() => windowNamed("Tornvale"));
      execFileSync(process.env.TORNVALE_REQUEST_CLOSE, [window]);
      await app.waitFor(() => windowNamed("Tornvale") === "", 30_000).catch((error) => {
        throw new Error(`${error.message}; last records: ${appLog(app).slice(-12).map((r) => r.event).join(", ")}`);
      });
      // Before the window went: the user key left the secret store and the session was kept without it.
      const records = appLog(app);
      const requested = records.findIndex((r) => r.event === "session.close_requested");
      assert.ok(requested >= 0, records.map((r) => r.event).join(", "));
      const after = records.slice(requested + 1);
      assert.ok(after.some((r) => r.event === "native_messaging.user_key_removed"));
      assert.ok(after.some((r) => r.event === "secure_storage.persist_success" && r.fields.has_user_key === false));
      await app.stop({ keepHome: true });

      app = await AppSession.start({ home });
      await waitRoute(app, "#/unlock");
      await app.waitFor(() => appLog(app).some((r) => r.event === "auth.restore_locked"));
    } finally {
      await endSession(app).catch(() => {});
      await app.stop({ keepHome: true }).catch(() => {});
      await removeHome(home);
    }
  });
});
