// The vault's own backup in the real window against the test server: a vault
// whose stored data holds fields that no screen shows goes out through the
// export and back into an empty account, and a hand-written cards CSV holds the
// expiries people type. Each test starts from the sign-in screen.
import assert from "node:assert/strict";
import { linkSync, lstatSync, mkdirSync, readFileSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { atSignIn, chooseFolder, endSession, openItem, openPage, press, signIn, startVault, waitText } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";

// Each item's stored data holds fields that its screens do not show, and the
// bank account's list name is not its bank's name.
const STORED = [
  {
    item_type: 3,
    metadata: { name: "Travel card", brand: "Visa" },
    is_favorite: true,
    data: {
      name: "Travel card",
      name_on_card: "Ann Example",
      card_type: "Visa",
      card_number: "4111111111111111",
      security_code: "123",
      exp_month: "05",
      exp_year: "2027",
      notes: "Backup card, kept at home",
    },
  },
  {
    item_type: 4,
    metadata: { name: "Joint savings" },
    data: {
      name: "Ann and Bo Example",
      first_name: "Ann",
      last_name: "Example",
      bank_name: "Tornvale Bank",
      account_type: "EUR",
      routing_number: "12345",
      account_number: "000123",
      iban_number: "DE89370400440532013000",
      pin: "9876",
      swift_code: "TORNDEFFXXX",
      branch_address: "1 Main St, Springfield",
      branch_phone: "+1 555 0100",
      notes: "Opened 2019",
    },
  },
  {
    item_type: 1,
    metadata: { name: "Mail", uri_hint: "mail.example.com" },
    reprompt: true,
    data: {
      name: "Mail",
      username: "ann",
      password: "=1+1 secret",
      notes: "",
      uris: [{ uri: "https://mail.example.com/login", match: 1 }],
      fields: [{ name: "PIN", value: "4321", type: 1 }],
      recovery_email: "ann@backup.example",
    },
  },
  // Decrypts, but to a list: no record this client could show or change.
  { item_type: 1, metadata: { name: "Other kind", uri_hint: "" }, data: ["not", "a", "record"] },
];

const EXPIRIES = ["052027", "05 / 27", "2027-05", "05/27", "5/27", "05/2027"];

/** What a restore must give back of a stored item: all but where and when it was stored. */
const kept = ({ item_type, metadata, plaintext, is_favorite, auto_fill, auto_login, reprompt }) => ({
  item_type, metadata, plaintext, is_favorite, auto_fill, auto_login, reprompt,
});
const byName = (a, b) => a.metadata.name.localeCompare(b.metadata.name);

describe("the vault's backup in the real window", () => {
  let vault;
  let base;
  let app;

  before(async () => {
    ({ vault, base } = await startVault([
      { email: "ann@example.test", password: PASSWORD, organizations: [{ name: "Personal", is_personal: true, items: STORED }] },
      { email: "bo@example.test", password: PASSWORD },
      { email: "cy@example.test", password: PASSWORD },
      { email: "dan@example.test", password: PASSWORD },
      { email: "eli@example.test", password: PASSWORD },
      { email: "fay@example.test", password: PASSWORD },
    ]));
  });
  beforeEach(async () => {
    app = await atSignIn(app, () => AppSession.start());
  });
  after(async () => {
    if (app) await endSession(app).catch(() => {});
    await app?.stop();
    await vault?.close();
  });

  it("restores every stored field and the list name into an empty account, and writes through no link", async () => {
    await signIn(app, { email: "ann@example.test", password: PASSWORD, server: base });

    // The item whose data is no record can be neither starred nor edited.
    await openItem(app, "Other kind");
    await press(app, "[data-testid=item-favorite]");
    await waitText(app, "This item could not be decrypted. It can be deleted, but not changed.");
    const odd = () => vault.storedItems("ann@example.test").find((item) => item.metadata.name === "Other kind");
    assert.deepEqual(odd().plaintext, STORED[3].data);
    assert.equal(odd().is_favorite, false);

    // Links in the chosen folder that bear the names of two export files.
    const out = join(app.home, "backup");
    mkdirSync(out);
    const outside = { sym: join(app.home, "notes.txt"), hard: join(app.home, "keep.txt") };
    for (const file of Object.values(outside)) writeFileSync(file, "not an export\n", { mode: 0o644 });
    symlinkSync(outside.sym, join(out, "tornvale-creditcards.csv"));
    linkSync(outside.hard, join(out, "tornvale-bankaccounts.csv"));

    await openPage(app, "#/settings");
    await app.clickElement(await app.button("Export VaultDownload all items as CSV files"));
    await chooseFolder(app, "Choose export folder", out);
    await waitText(app, `Exported 4 file(s) to ${out}. 1 item(s) could not be decrypted and are not in the files.`);
    for (const file of Object.values(outside)) {
      assert.equal(readFileSync(file, "utf8"), "not an export\n", file);
      assert.equal(statSync(file).mode & 0o777, 0o644, file);
      assert.equal(statSync(file).nlink, 1, file);
    }
    for (const name of ["tornvale-creditcards.csv", "tornvale-bankaccounts.csv"]) {
      const stat = lstatSync(join(out, name));
      assert.ok(stat.isFile(), name);
      assert.equal(stat.mode & 0o777, 0o600, name);
    }
    // The spreadsheets keep their columns: only what the screens show.
    assert.equal(
      readFileSync(join(out, "tornvale-bankaccounts.csv"), "utf8").split("\n")[0],
      "title,bank_code,account_name,account_number,iban,currency,password",
    );
    const backupName = `tornvale-vault-${new Date().toISOString().slice(0, 10)}.json`;

    await signIn(app, { email: "bo@example.test", password: PASSWORD, server: base });
    await openPage(app, "#/settings");
    await app.type(await app.find("[data-testid=import-file-input]"), join(out, backupName));
    await waitText(app, "Imported 3 of 3 items");

    // Item by item on the server, field by field: data, list name and flags.
    const original = vault.storedItems("ann@example.test").filter((item) => item.metadata.name !== "Other kind");
    const restored = vault.storedItems("bo@example.test");
    assert.deepEqual(restored.map(kept).sort(byName), original.map(kept).sort(byName));
    assert.deepEqual(
      restored.map(kept).sort(byName),
      STORED.slice(0, 3)
        .map(({ item_type, metadata, data, is_favorite, reprompt }) => ({
          item_type, metadata, plaintext: data, is_favorite: Boolean(is_favorite), auto_fill: false, auto_login: false, reprompt: Boolean(reprompt),
        }))
        .sort(byName),
    );
  });

  it("stores every written form of an expiry in a hand-written cards CSV as its month and year", async () => {
    await signIn(app, { email: "cy@example.test", password: PASSWORD, server: base });
    const csv = join(app.home, "my-cards.csv");
    const rows = EXPIRIES.map((expiry, i) => `Card ${i + 1},Cy,400000000000000${i},"${expiry}"`);
    writeFileSync(csv, ["title,cardholder_name,number,expiry_date", ...rows].join("\n"));

    await openPage(app, "#/settings");
    await app.type(await app.find("[data-testid=import-file-input]"), csv);
    await waitText(app, `Imported ${EXPIRIES.length} of ${EXPIRIES.length} items`);

    const stored = vault.storedItems("cy@example.test");
    assert.deepEqual(
      EXPIRIES.map((_, i) => stored.find((item) => item.metadata.name === `Card ${i + 1}`))
        .map(({ plaintext }) => [plaintext.exp_month, plaintext.exp_year]),
      EXPIRIES.map(() => ["05", "2027"]),
    );
  });

  it("stores no invented month for an expiry it cannot read, keeps the text with its card and says so", async () => {
    await signIn(app, { email: "dan@example.test", password: PASSWORD, server: base });
    const unread = ["13/27", "May 2027", "00/27"];
    const csv = join(app.home, "unread-cards.csv");
    writeFileSync(csv, ["title,expiry_date", ...unread.map((expiry, i) => `Card ${i + 1},${expiry}`), "Card 4,05/27"].join("\n"));

    await openPage(app, "#/settings");
    await app.type(await app.find("[data-testid=import-file-input]"), csv);
    await waitText(app, "Imported 4 of 4 items. 3 card expiry date(s) could not be read: they are kept as written and need a look.");
    assert.equal(await app.script("return document.querySelector('[data-toast-type]')?.dataset.toastType"), "success");

    const stored = vault.storedItems("dan@example.test");
    const card = (i) => stored.find((item) => item.metadata.name === `Card ${i + 1}`).plaintext;
    assert.deepEqual(
      unread.map((_, i) => [card(i).exp_month, card(i).exp_year, card(i).expiry_date]),
      unread.map((expiry) => ["", "", expiry]),
    );
    assert.deepEqual([card(3).exp_month, card(3).exp_year, card(3).expiry_date], ["05", "2027", undefined]);
    // The card's screen shows the text as written.
    await openPage(app, "#/credit-cards");
    await openItem(app, "Card 2");
    await app.waitFor(async () => (await app.script("return document.querySelector('[data-field=expiry_date]')?.value")) === "May 2027");
  });

  it("makes an item only of the real record among entries that are no records", async () => {
    await signIn(app, { email: "eli@example.test", password: PASSWORD, server: base });
    const file = join(app.home, "mixed.json");
    const real = { item_type: 1, name: "Mail", username: "eli", password: "pw" };
    writeFileSync(file, JSON.stringify(["garbage", 42, {}, [], real]));

    await openPage(app, "#/settings");
    await app.type(await app.find("[data-testid=import-file-input]"), file);
    await waitText(app, "Imported 1 of 1 items. 4 entry(ies) of the file hold no item and were skipped.");
    const stored = vault.storedItems("eli@example.test");
    assert.deepEqual(
      stored.map(({ metadata, plaintext }) => [metadata.name, plaintext.username, plaintext.password]),
      [["Mail", "eli", "pw"]],
    );
  });

  it("does not call an import whose every create the server refuses a success", async () => {
    await signIn(app, { email: "fay@example.test", password: PASSWORD, server: base });
    const csv = join(app.home, "refused-notes.csv");
    writeFileSync(csv, "title,notes\nA,a\nB,b\nC,c");
    await openPage(app, "#/settings");
    const fault = { method: "POST", path: "/api/organizations/*", status: 500 };
    await fetch(`${base}/__test/faults`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(fault) });
    try {
      await app.type(await app.find("[data-testid=import-file-input]"), csv);
      await waitText(app, "Imported 0 of 3 items. 3 item(s) could not be created.");
    } finally {
      await fetch(`${base}/__test/faults`, { method: "DELETE" });
    }
    assert.equal(await app.script("return document.querySelector('[data-toast-type]')?.dataset.toastType"), "error");
    assert.deepEqual(vault.storedItems("fay@example.test"), []);
  });
});
