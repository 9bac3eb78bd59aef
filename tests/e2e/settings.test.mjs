// The settings page in the real window: launch at login through the real
// plug-in, and the vault's export into a folder chosen in the system's folder
// chooser, imported again into new, empty accounts.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { basename, join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { appLog, atSignIn, chooseFolder, endSession, openItem, openPage, press, retype, route, shoot, signIn, startVault, waitRoute, waitText } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";

// One item of every exported category, with the values a spreadsheet would
// misread or a naive CSV writer would break, and one item that is never exported.
const ITEMS = [
  {
    item_type: 1,
    metadata: { name: "Mail, work", uri_hint: "mail.example.com" },
    data: {
      name: "Mail, work",
      username: 'ann "the admin"',
      password: "=1+1",
      totp_secret: "JBSWY3DPEHPK3PXP",
      notes: "line one\nline two",
      uris: [{ uri: "https://mail.example.com/login", match: null }],
    },
  },
  {
    item_type: 1,
    metadata: { name: "Forum", uri_hint: "" },
    data: { name: "Forum", username: "-ann", password: "@home+ü€", notes: "'=kept apostrophe?", uris: [] },
  },
  { item_type: 2, metadata: { name: "Wi-Fi" }, data: { name: "Wi-Fi", notes: "SSID: tornvale\r\nkey: +abc, def", attachments: [] } },
  {
    item_type: 3,
    metadata: { name: "Visa", brand: "Visa" },
    data: { name: "Visa", name_on_card: "Ann Example", card_type: "Visa", card_number: "4111111111111111", security_code: "123", exp_month: "05", exp_year: "2030" },
  },
  {
    item_type: 4,
    metadata: { name: "Tornvale Bank" },
    data: { name: "Ann Example", first_name: "", last_name: "", bank_name: "Tornvale Bank", account_type: "EUR", routing_number: "12345", account_number: "000123", iban_number: "DE89370400440532013000", pin: "9876" },
  },
  {
    item_type: 9,
    metadata: { name: "Home" },
    data: {
      title: "Home",
      first_name: "Ann",
      middle_name: "",
      last_name: "Example",
      company: "",
      address1: "1 Main St, Apt 2",
      address2: "",
      city: "Springfield",
      state: "",
      zip: "12345",
      country: "US",
      phone: "+1 555 0100",
      email: "ann@example.test",
      notes: "",
      attachments: [],
    },
  },
  { item_type: 8, metadata: { name: "Server key" }, data: { name: "Server key", private_key: "-----BEGIN KEY-----" } },
];

const CSV_FILES = ["passwords", "notes", "addresses", "creditcards", "bankaccounts"].map((group) => `tornvale-${group}.csv`);

// Fields that name a stored copy rather than its content.
const BOOKKEEPING = ["id", "organization_id", "created_at", "updated_at"];

function comparable(record) {
  const copy = structuredClone(record);
  for (const field of BOOKKEEPING) {
    delete copy[field];
    delete copy.full_data?.[field];
  }
  return copy;
}

// A toast stands above the lower right corner of the window for 4 s.
const noToast = (app) => app.waitFor(() => app.script("return document.querySelector('[aria-live]') === null"));

const byName = (a, b) => String(a.name).localeCompare(String(b.name));

// A backup restore account: what the user keeps in it, each item changed
// through the window before the export in the way that once lost data.
const SEALED_ELSEWHERE = "2.AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
const KEPT = [
  {
    item_type: 1,
    metadata: { name: "Bank login", uri_hint: "bank.example.com" },
    reprompt: true,
    auto_fill: true,
    auto_login: true,
    data: { name: "Bank login", username: "dee", password: "'=Tr0ub4dor", notes: "", uris: [{ uri: "https://bank.example.com/in", match: null }] },
  },
  {
    item_type: 1,
    metadata: { name: "Two sites", uri_hint: "one.example.com" },
    data: {
      name: "Two sites",
      username: "dee",
      password: "pw",
      notes: "",
      uris: [{ uri: "https://one.example.com/", match: 1 }, { uri: "https://two.example.com/", match: null }],
    },
  },
  {
    item_type: 3,
    metadata: { name: "Visa", brand: "Visa" },
    data: { name: "Visa", name_on_card: "Dee", card_type: "Visa", card_number: "4111111111111111", security_code: "123", exp_month: "01", exp_year: "2026" },
  },
  // Sealed under a key this account does not have: it shows as "[Decryption Failed]".
  { item_type: 1, metadata: { name: "Locked", uri_hint: "" }, data: SEALED_ELSEWHERE },
];
const TEAM_NOTE = { item_type: 2, metadata: { name: "Team note" }, data: { name: "Team note", notes: "-minus first", attachments: [] } };

/** What a restore must keep of a stored item: everything but where and when it was stored. */
const kept = ({ item_type, metadata, plaintext, is_favorite, auto_fill, auto_login, reprompt, folder_id }) => ({
  item_type, metadata, plaintext, is_favorite, auto_fill, auto_login, reprompt, folder_id,
});

function readExport(dir) {
  const names = readdirSync(dir).sort();
  const backupName = names.find((name) => /^tornvale-vault-\d{4}-\d\d-\d\d\.json$/.test(name));
  const csv = Object.fromEntries(CSV_FILES.map((name) => [name, readFileSync(join(dir, name), "utf8")]));
  return { names, backupName, backupText: readFileSync(join(dir, backupName), "utf8"), csv };
}

/** CSV text as its header line and its item lines, the item lines sorted (a quoted line feed kept inside its item). */
function csvShape(text) {
  const lines = [];
  let current = "";
  let quotes = 0;
  for (const line of text.split("\n")) {
    current = current === "" && quotes % 2 === 0 ? line : `${current}\n${line}`;
    quotes += (line.match(/"/g) ?? []).length;
    if (quotes % 2 === 0) {
      lines.push(current);
      current = "";
    }
  }
  return { header: lines[0], rows: lines.slice(1).sort() };
}

describe("settings page in the real window", () => {
  let vault;
  let base;
  let app;
  let dee;
  let fay;

  before(async () => {
    ({ vault, base } = await startVault([
      { email: "ana@example.test", password: PASSWORD, organizations: [{ name: "Personal", is_personal: true, items: ITEMS }] },
      { email: "bo@example.test", password: PASSWORD },
      { email: "cy@example.test", password: PASSWORD },
      { email: "eve@example.test", password: PASSWORD, organizations: [{ name: "Personal", is_personal: true }] },
    ]));
    dee = await vault.addAccount({
      email: "dee@example.test",
      password: PASSWORD,
      organizations: [
        { name: "Personal", is_personal: true, items: KEPT },
        { name: "Team", items: [TEAM_NOTE] },
      ],
    });
    fay = await vault.addAccount({ email: "fay@example.test", password: PASSWORD, organizations: [{ name: "Personal", is_personal: true }] });
  });
  // No release server there: every update check fails.
  const start = () => AppSession.start({ env: { TORNVALE_UPDATER_ENDPOINT: `${base}/desktop/no-release.json` } });
  beforeEach(async () => {
    app = await atSignIn(app, start);
  });
  const openSettings = async (email = "ana@example.test") => {
    await signIn(app, { email, password: PASSWORD, server: base });
    await openPage(app, "#/settings");
    await waitText(app, "Tornvale Desktop v1.26.0");
  };
  after(async () => {
    if (app) await endSession(app).catch(() => {});
    await app?.stop();
    await vault?.close();
  });

  it("switches the theme at once, drawn in both", async () => {
    await openSettings();
    const dark = () => app.script("return document.documentElement.classList.contains('dark')");
    for (const theme of ["light", "dark"]) {
      await app.clickElement(await app.button(theme === "light" ? "Light" : "Dark"));
      await app.waitFor(async () => (await dark()) === (theme === "dark"));
      assert.equal(await app.script("return localStorage.getItem('tornvale_theme')"), theme);
      await shoot(app, `settings-${theme}`, [theme]);
    }
    await app.script("document.querySelector('main > div').scrollTo(0, 1e6)");
    await shoot(app, "settings-lower", ["dark"]);
    await app.script("document.querySelector('main > div').scrollTo(0, 0)");
  });

  it("launch at login writes and removes the desktop entry", async () => {
    const entry = join(app.home, "config", "autostart", "Tornvale.desktop");
    const toggle = "input[aria-label='Launch at login']";
    await openSettings();
    await app.waitFor(() => app.script("return document.querySelector(arguments[0]).disabled === false", toggle));
    assert.equal(existsSync(entry), false);

    await app.click(toggle);
    await waitText(app, "Tornvale will start automatically when you log in.");
    const text = readFileSync(entry, "utf8");
    assert.match(text, /^\[Desktop Entry\]$/m);
    assert.ok(text.includes(process.env.TORNVALE_BIN), text);
    assert.equal(await app.script("return document.querySelector(arguments[0]).checked", toggle), true);

    await app.click(toggle);
    await waitText(app, "Launch at login has been turned off.");
    assert.equal(existsSync(entry), false);
  });

  for (const [end, button, screen] of [
    ["lock", "[data-testid=lock-vault]", "#/unlock"],
    ["sign-out", "[data-testid=sign-out]", "#/login"],
  ]) {
    it(`a ${end} takes the session's toasts away with it`, async () => {
      await openSettings();
      const toasts = () => app.script("return [...document.querySelectorAll('[data-toast-type]')].map((t) => t.textContent)");
      // Two toasts of the settings page, still shown when the session ends.
      const toggle = "input[aria-label='Launch at login']";
      await app.waitFor(() => app.script("return document.querySelector(arguments[0]).disabled === false", toggle));
      await app.click(toggle);
      await waitText(app, "Tornvale will start automatically when you log in.");
      await app.click(toggle);
      await waitText(app, "Launch at login has been turned off.");
      assert.ok((await toasts()).length > 0);
      await app.click(button);
      await waitRoute(app, screen);
      assert.deepEqual(await toasts(), []);
    });
  }

  it("exports every file into the chosen folder and imports them into empty accounts without loss", async () => {
    await openSettings();
    const out = join(app.home, "export-a");
    mkdirSync(out);
    const exportTo = async (dir, leftOut = "") => {
      await app.clickElement(await app.button("Export VaultDownload all items as CSV files"));
      await chooseFolder(app, "Choose export folder", dir);
      await waitText(app, `Exported 6 file(s) to ${dir}${leftOut}`);
    };
    // The SSH key has no screen and no file: the toast says it was left out.
    await exportTo(out, ". 1 item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported.");

    const first = readExport(out);
    assert.deepEqual(first.names, [...CSV_FILES, first.backupName].sort());
    assert.equal(first.backupName, `tornvale-vault-${new Date().toISOString().slice(0, 10)}.json`);
    assert.match(first.backupText, /^\{\n {2}"encrypted": false,\n {2}"format": "tornvale",\n {2}"version": 2,\n {2}"exported_at": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",\n {2}"items": \[/);
    assert.ok(!first.backupText.endsWith("\n"));
    const backup = JSON.parse(first.backupText);
    assert.deepEqual(backup.items.map((item) => item.name).sort(), ["Forum", "Home", "Mail, work", "Tornvale Bank", "Visa", "Wi-Fi"]);

    const passwords = first.csv["tornvale-passwords.csv"];
    assert.equal(passwords.split("\n")[0], "name,username,password,totp_secret,notes,title,url,note");
    // Formula prefixes are guarded; commas, quotes and line feeds are quoted.
    assert.ok(passwords.includes(`"Mail, work","ann ""the admin""",'=1+1,JBSWY3DPEHPK3PXP,"line one\nline two"`), passwords);
    assert.ok(passwords.includes("Forum,'-ann,'@home+ü€,,'=kept apostrophe?"), passwords);
    assert.ok(first.csv["tornvale-notes.csv"].includes(`"SSID: tornvale\r\nkey: +abc, def"`));
    for (const text of Object.values(first.csv)) assert.ok(!text.endsWith("\n") && !text.startsWith("\ufeff"));

    // The backup into one empty account, the five spreadsheets into another.
    const completed = () => appLog(app).filter((r) => r.event === "settings.import_items_completed");
    const importFile = async (path, count) => {
      const before = completed().length;
      await app.type(await app.find("[data-testid=import-file-input]"), path);
      // One import runs at a time, and the toast of the one before may read the same:
      // the next file is picked once this import has ended.
      const record = await app.waitFor(() => completed()[before]);
      assert.deepEqual([record.fields.filename, record.fields.imported_rows, record.fields.failed_rows], [basename(path), count, 0]);
      await waitText(app, `Imported ${count} of ${count} items`);
    };
    const roundTrip = async (email, files) => {
      await openSettings(email);
      for (const [name, count] of files) await importFile(join(out, name), count);
      const again = join(app.home, `export-${email}`);
      mkdirSync(again);
      await exportTo(again);
      return readExport(again);
    };

    const fromBackup = await roundTrip("bo@example.test", [[first.backupName, 6]]);
    assert.deepEqual(
      JSON.parse(fromBackup.backupText).items.map(comparable).sort(byName),
      backup.items.map(comparable).sort(byName),
    );
    for (const name of CSV_FILES) assert.deepEqual(csvShape(fromBackup.csv[name]), csvShape(first.csv[name]), name);

    const fromCsv = await roundTrip("cy@example.test", [
      ["tornvale-passwords.csv", 2],
      ["tornvale-notes.csv", 1],
      ["tornvale-addresses.csv", 1],
      ["tornvale-creditcards.csv", 1],
      ["tornvale-bankaccounts.csv", 1],
    ]);
    for (const name of CSV_FILES) assert.deepEqual(csvShape(fromCsv.csv[name]), csvShape(first.csv[name]), name);
  });

  it("shows why an update check failed", async () => {
    await openSettings();
    await app.clickElement(await app.button("Check for updates now"));
    await waitText(app, "Update check failed. Please try again later. (The update server answered with status 404)");
    await noToast(app);
  });

  it("keeps stars, cleared fields, expiries and apostrophes through the windows, an export and a restore into an empty account", async () => {
    const requests = async () => (await fetch(`${base}/__test/requests`)).json();
    const storedItems = (email) => vault.storedItems(email);
    const storedNamed = (name) => storedItems("dee@example.test").find((item) => item.metadata.name === name);
    await signIn(app, { email: "dee@example.test", password: PASSWORD, server: base });

    // An item that did not decrypt refuses the star and the editor, and nothing is sent.
    const before = storedNamed("Locked");
    await openItem(app, "Locked");
    await fetch(`${base}/__test/requests`, { method: "DELETE" });
    await press(app, "[data-testid=item-favorite]");
    await waitText(app, "This item could not be decrypted. It can be deleted, but not changed.");
    await press(app, "[data-testid=item-edit]");
    assert.equal(await app.script("return document.querySelector('[data-testid=item-detail]').dataset.mode"), "view");
    assert.deepEqual((await requests()).filter((r) => r.method !== "GET"), []);
    assert.deepEqual(storedNamed("Locked"), before);

    // A star.
    await openItem(app, "Bank login");
    await press(app, "[data-testid=item-favorite]");
    await app.waitFor(() => storedNamed("Bank login").is_favorite === true);

    // A cleared URL stays cleared, though the item stores a second address.
    await openItem(app, "Two sites");
    await press(app, "[data-testid=item-edit]");
    await retype(app, "input[name=url]", "");
    await press(app, "[data-testid=item-save]");
    await app.waitFor(() => storedNamed("Two sites").plaintext.uris[0].uri === "");
    assert.deepEqual(storedNamed("Two sites").plaintext.uris, [{ uri: "", match: null }, KEPT[1].data.uris[1]]);
    await press(app, "[data-testid=item-edit]");
    assert.equal(await app.script("return document.querySelector('input[name=url]').value"), "");
    await press(app, "[data-testid=item-cancel]");

    // An expiry with blanks is read; a month that does not exist is refused, and nothing is saved.
    await openPage(app, "#/credit-cards");
    await openItem(app, "Visa");
    await press(app, "[data-testid=item-edit]");
    await retype(app, "input[name=expiry_date]", "13/27");
    await press(app, "[data-testid=item-save]");
    await waitText(app, "The expiry month must be between 01 and 12.");
    assert.deepEqual(storedNamed("Visa").plaintext, KEPT[2].data);
    await retype(app, "input[name=expiry_date]", "05 / 27");
    await press(app, "[data-testid=item-save]");
    await app.waitFor(() => storedNamed("Visa").plaintext.exp_month === "05");
    assert.equal(storedNamed("Visa").plaintext.exp_year, "2027");

    // An organization whose items cannot be loaded fails the export before a folder is asked for.
    await openPage(app, "#/settings");
    await fetch(`${base}/__test/faults`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ method: "GET", path: `/api/organizations/${dee.organizations[1].public_id}/items`, status: 500 }),
    });
    await app.clickElement(await app.button("Export VaultDownload all items as CSV files"));
    await waitText(app, "The items of Team could not be loaded. Nothing was exported.");
    await fetch(`${base}/__test/faults`, { method: "DELETE" });
    await noToast(app);

    // The export says what its files lack, and only the owner can read them.
    const out = join(app.home, "export-dee");
    mkdirSync(out);
    await app.clickElement(await app.button("Export VaultDownload all items as CSV files"));
    await chooseFolder(app, "Choose export folder", out);
    await waitText(app, `Exported 4 file(s) to ${out}. 1 item(s) could not be decrypted and are not in the files.`);
    const names = readdirSync(out);
    assert.equal(names.length, 4);
    for (const name of names) assert.equal(statSync(join(out, name)).mode & 0o777, 0o600, name);
    const backupName = names.find((name) => name.endsWith(".json"));
    await noToast(app);

    await signIn(app, { email: "eve@example.test", password: PASSWORD, server: base });
    await openPage(app, "#/settings");
    await app.type(await app.find("[data-testid=import-file-input]"), join(out, backupName));
    await waitText(app, "Imported 4 of 4 items");

    // Item by item on the server: all but the one that never decrypted, unchanged.
    const restored = storedItems("eve@example.test").map(kept).sort((a, b) => a.metadata.name.localeCompare(b.metadata.name));
    const original = storedItems("dee@example.test")
      .filter((item) => item.plaintext !== null)
      .map(kept)
      .sort((a, b) => a.metadata.name.localeCompare(b.metadata.name));
    assert.deepEqual(restored, original);
    assert.deepEqual(
      original.find((item) => item.metadata.name === "Bank login"),
      { ...kept({ ...KEPT[0], plaintext: KEPT[0].data, folder_id: null }), is_favorite: true },
    );
  });

  it("a lock partway through an import sends no further create and says how many items it made; a second file meanwhile starts nothing", async () => {
    const ROWS = 300;
    const AT_LOCK = 121;
    const manyNotes = join(app.home, "many-notes.csv");
    writeFileSync(manyNotes, `title,note\n${Array.from({ length: ROWS }, (_, i) => `Note ${i},text ${i}`).join("\n")}`);
    const otherNotes = join(app.home, "other-notes.csv");
    writeFileSync(otherNotes, "title,note\nSecond file,x");
    const path = `/api/organizations/${fay.organizations[0].public_id}/items`;
    const creates = async () => (await (await fetch(`${base}/__test/requests`)).json()).filter((r) => r.method === "POST" && r.path === path);
    const fault = (rule) => fetch(`${base}/__test/faults`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(rule) });
    await openSettings("fay@example.test");
    // This window's log holds the tests before this one too.
    const seen = appLog(app).length;
    const records = () => appLog(app).slice(seen);
    // The creates before it go through; this one's answer waits until the test lets it go.
    await fault({ method: "POST", path, times: AT_LOCK - 1 });
    await fault({ method: "POST", path, hold: true, times: 1 });

    const input = await app.find("[data-testid=import-file-input]");
    await app.type(input, manyNotes);
    await app.waitFor(async () => (await creates()).length === AT_LOCK);
    const row = () => app.script("return [...document.querySelectorAll('button')].find((b) => b.textContent.startsWith('Import Items'))?.textContent ?? null");
    await app.waitFor(async () => (await row()) === `Import ItemsImporting... ${AT_LOCK - 1} of ${ROWS} items`);
    assert.equal(await app.script("return document.querySelector('[data-testid=import-file-input]').disabled"), true);
    await app.script("document.querySelector('main > div').scrollTo(0, 1e6)");
    await shoot(app, "settings-import-running", ["dark"]);

    // The same chooser again, as a user who sees nothing happen would: nothing starts.
    await app.type(input, otherNotes);
    await app.waitFor(() => records().some((r) => r.event === "settings.import_items_busy" || r.event === "settings.import_items_requested" && r.fields.filename === "other-notes.csv"));
    assert.deepEqual(records().filter((r) => r.event === "settings.import_items_requested").map((r) => r.fields.filename), ["many-notes.csv"]);

    await app.click("[data-testid=lock-vault]");
    await waitRoute(app, "#/unlock");
    await fetch(`${base}/__test/faults`, { method: "DELETE" });
    await waitText(app, `Import stopped after ${AT_LOCK} of ${ROWS} items. The other ${ROWS - AT_LOCK} were not imported.`);
    assert.deepEqual(await app.script("return [...document.querySelectorAll('[data-toast-type]')].map((t) => t.dataset.toastType)"), ["warning"]);
    const stopped = await app.waitFor(() => records().find((r) => r.event === "settings.import_items_stopped"));
    assert.deepEqual(stopped.fields, {
      filename: "many-notes.csv",
      total_rows: ROWS,
      imported_rows: AT_LOCK,
      failed_rows: 0,
      not_tried_rows: ROWS - AT_LOCK,
      ended_by: "lock",
    });
    assert.equal(records().some((r) => r.event === "settings.import_items_completed"), false);
    // Exactly the items whose create went out before the lock, none of the second file.
    assert.equal((await creates()).length, AT_LOCK);
    const titles = vault.storedItems("fay@example.test").map((item) => item.metadata.name).sort();
    assert.deepEqual(titles, Array.from({ length: AT_LOCK }, (_, i) => `Note ${i}`).sort());
  });
});
