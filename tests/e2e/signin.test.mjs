// Sign-in, second factor, lock, unlock, sign-out and an expired sign-in in the real window, against
// the test vault server on 127.0.0.1 and the session's real gnome-keyring. With
// TORNVALE_SCREENSHOTS=DIR the run also keeps pictures of the screens there.
import assert from "node:assert/strict";
import { createHmac } from "node:crypto";
import { readFileSync } from "node:fs";
import { execFileSync, spawnSync } from "node:child_process";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { createVaultServer } from "../vault-server/server.mjs";
import { APP_URL, AppSession, installRecorder, removeHome } from "./harness.mjs";
import { appLog, bodyText, EMAIL_FIELD, fillSignIn, focusWindow, openItem, PASSWORD_FIELD, retype, route, shoot, SUBMIT, waitRoute, waitText } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const WRONG = "incorrect horse battery";

function totp(secretBase32, timeMs = Date.now()) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of secretBase32.replace(/=+$/, "")) bits += alphabet.indexOf(c).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => Number.parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(timeMs / 30_000)));
  const mac = createHmac("sha1", key).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}

const valueOf = (app, css) => app.script("return document.querySelector(arguments[0]).value", css);

const CODE_FIELD = "input[autocomplete=one-time-code]";

describe("sign-in screens in the real window", () => {
  let vault;
  let base;

  before(async () => {
    vault = createVaultServer();
    ({ url: base } = await vault.listen(0));
  });
  after(async () => vault?.close());
  // The keyring outlives each application; a test that failed while signed in must
  // not hand its session to the next one.
  // (secret-tool answers 1 when there was nothing to clear.)
  beforeEach(() => spawnSync("secret-tool", ["clear", "service", "io.tornvale.desktop"]));

  it("signs in, refuses a wrong password keeping the typed text, locks, unlocks, restores a locked session after a restart and signs out", async () => {
    const email = "ana@example.test";
    await vault.addAccount({ email, password: PASSWORD });
    let app = await AppSession.start();
    const home = app.home;
    try {
      const opened = installRecorder(home, ["x-scheme-handler/https"]);
      await waitRoute(app, "#/login");
      await fillSignIn(app, {});
      await shoot(app, "sign-in");

      await app.clickElement(await app.button("Sign Up"));
      await app.waitFor(() => opened().includes("https://vault.tornvale.io/sign-up"));

      await fillSignIn(app, { email, password: WRONG, server: base });
      await app.click(SUBMIT);
      await waitText(app, "Invalid e-mail address or master password.");
      assert.equal(await valueOf(app, EMAIL_FIELD), email);
      assert.equal(await valueOf(app, PASSWORD_FIELD), WRONG);
      assert.equal(await route(app), "#/login");

      await app.clear(await app.find(PASSWORD_FIELD));
      await app.type(await app.find(PASSWORD_FIELD), PASSWORD);
      await app.click(SUBMIT);
      await waitRoute(app, "#/passwords");
      await app.waitFor(() => app.find("[data-testid=vault-layout]"));

      await app.click("[data-testid=lock-vault]");
      await waitRoute(app, "#/unlock");
      assert.equal(await app.script("return document.querySelector('[data-testid=unlock-email]').textContent"), email);
      await shoot(app, "unlock");
      await app.type(await app.find(PASSWORD_FIELD), PASSWORD);
      await app.click(SUBMIT);
      await waitRoute(app, "#/passwords");

      await app.click("[data-testid=lock-vault]");
      await waitRoute(app, "#/unlock");
      await app.stop({ keepHome: true });

      app = await AppSession.start({ home });
      await waitRoute(app, "#/unlock");
      // The record reaches the log through the page's write chain, a moment after the screen.
      await app.waitFor(() => appLog(app).some((r) => r.event === "auth.restore_locked"));
      assert.equal(appLog(app).filter((r) => r.event === "auth.restore_locked").length, 1);
      await app.type(await app.find(PASSWORD_FIELD), PASSWORD);
      await app.click(SUBMIT);
      await waitRoute(app, "#/passwords");

      const before = appLog(app).length;
      await app.click("[data-testid=sign-out]");
      await waitRoute(app, "#/login");
      // The sign-in screen shows as soon as the secrets are gone; the logout's last
      // record follows once the server has answered the sign-out.
      await app.waitFor(() => appLog(app).slice(before).some((r) => r.event === "auth.logout_success"));
      const logouts = appLog(app).slice(before).filter((r) => r.event === "auth.logout_success");
      assert.deepEqual(logouts.map((r) => r.fields), [{ source: "sidebar" }]);
    } finally {
      await app.stop({ keepHome: true });
      await removeHome(home);
    }
  });

  it("signs in with the second factor, and answers a revoked session with one logout and the sign-in screen", async () => {
    const email = "bo@example.test";
    const account = await vault.addAccount({ email, password: PASSWORD, totp: true });
    const app = await AppSession.start();
    try {
      await waitRoute(app, "#/login");
      await fillSignIn(app, { email, password: PASSWORD, server: base });
      await app.click(SUBMIT);
      await waitRoute(app, "#/two-factor");
      await waitText(app, "Two-Factor Authentication");
      await shoot(app, "two-factor");
      await app.type(await app.find(CODE_FIELD), totp(account.totp_secret));
      await app.click(SUBMIT);
      await waitRoute(app, "#/passwords");
      // This page has made its requests: else one still on its way would meet the
      // ended session here, and this page's logout would leave the next start nothing to restore.
      await app.waitFor(() => appLog(app).some((r) => r.event === "vault.fetch_items_success"));

      // The server ends every session; the next start of the page meets it at its first request.
      const res = await fetch(`${base}/__test/expire-tokens`, { method: "POST", body: JSON.stringify({ refresh: true }) });
      assert.equal(res.status, 200);
      const before = appLog(app).length;
      await app.navigate(`${APP_URL}/#/passwords`);
      await waitRoute(app, "#/login");
      await app.waitFor(() => appLog(app).slice(before).some((r) => r.event === "auth.logout_success"));
      const records = appLog(app).slice(before);
      const expired = records.filter((r) => r.event === "auth.expired_event_received");
      assert.equal(expired.length, 1);
      assert.equal(expired[0].fields.reason, "refresh_failed");
      assert.equal(expired[0].fields.triggering_status, 401);
      assert.deepEqual(
        records.filter((r) => r.event === "auth.logout_start").map((r) => r.fields.source),
        ["auth_expired_event"],
      );
      await app.waitFor(() => app.script("return document.querySelector(arguments[0]) !== null", EMAIL_FIELD));
    } finally {
      await app.stop();
    }
  });

  it("ends a session whose tokens can no longer be renewed on the sign-in screen, saying that the sign-in expired", async () => {
    const email = "cy@example.test";
    await vault.addAccount({
      email,
      password: PASSWORD,
      organizations: [
        {
          name: "Personal",
          is_personal: true,
          items: [{ item_type: 1, metadata: { name: "Kept", uri_hint: "" }, data: { name: "Kept", username: "cy", password: "pw", notes: "", uris: [] } }],
        },
      ],
    });
    const app = await AppSession.start();
    try {
      await waitRoute(app, "#/login");
      await fillSignIn(app, { email, password: PASSWORD, server: base });
      await app.click(SUBMIT);
      await waitRoute(app, "#/passwords");
      const id = await openItem(app, "Kept");
      await app.click("[data-testid=item-edit]");
      await retype(app, "input[name=username]", "cy-changed");

      // The save meets a 401, and so does the renewal of the tokens.
      for (const fault of [
        { method: "PUT", path: "/api/org-items/*", status: 401, times: 1 },
        { method: "POST", path: "/auth/refresh", status: 401 },
      ]) {
        const res = await fetch(`${base}/__test/faults`, { method: "POST", body: JSON.stringify(fault) });
        assert.equal(res.status, 200);
      }
      await app.click("[data-testid=item-save]");
      await waitRoute(app, "#/login");
      const warned = () =>
        app.script(`return [...document.querySelectorAll("[data-toast-type=warning]")].some((t) => t.textContent === arguments[0])`, "Your sign-in has expired. Please sign in again.");
      await app.waitFor(warned);
      assert.ok(await app.script("return document.querySelector(arguments[0]) !== null", EMAIL_FIELD));
      assert.equal((await (await fetch(`${base}/__test/items/${id}`)).json()).plaintext.username, "cy");
    } finally {
      await fetch(`${base}/__test/faults`, { method: "DELETE" });
      await app.stop();
    }
  });

  it("shows the first screen in Turkish when Turkish is stored, and exports the log through the save dialog", async () => {
    const app = await AppSession.start();
    try {
      await waitRoute(app, "#/login");
      await app.script("localStorage.setItem('tornvale_desktop_locale', 'tr')");
      await app.navigate(`${APP_URL}/`);
      await waitText(app, "Tornvale Desktop v1.26.0");
      const text = await bodyText(app);
      for (const word of ["E-Posta Adresi", "Ana Şifre", "Kayıt Ol", "Sunucu", "Giriş Yap", "Logları dışa aktar"]) {
        assert.ok(text.includes(word), `${word} in ${text}`);
      }
      await shoot(app, "sign-in-tr");

      const target = join(app.home, "exported.ndjson");
      await app.clickElement(await app.button("Logları dışa aktar"));
      await focusWindow(app, "Save File");
      execFileSync("xdotool", ["key", "--clearmodifiers", "ctrl+a"]);
      execFileSync("xdotool", ["type", "--delay", "5", target]);
      execFileSync("xdotool", ["key", "--clearmodifiers", "Return"]);
      await waitText(app, "Loglar başarıyla dışa aktarıldı");
      const exported = readFileSync(target, "utf8");
      assert.match(exported, /"event":"login.export_logs_requested"/);
    } finally {
      await app.stop();
    }
  });
});
