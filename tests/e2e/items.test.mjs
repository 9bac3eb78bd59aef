// The five item categories in the real window against the test vault server:
// each item is created, viewed, searched, edited, made a favourite and deleted
// through the screens, and what the server stored is read back by the server's
// own decryption; an edit of one field changes that field alone, and the card
// editor refuses an expiry that no card has. With TORNVALE_SCREENSHOTS=DIR the
// run keeps pictures of the pages there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { totp } from "../vault-server/crypto.mjs";
import { createVaultServer } from "../vault-server/server.mjs";
import { AppSession } from "./harness.mjs";
import { atSignIn, endSession, signIn, systemClipboard } from "./screens.mjs";

const EMAIL = "items@example.test";
const PASSWORD = "correct horse battery staple";
const TOTP_SECRET = "JBSWY3DPEHPK3PXP";
// WebDriver key codes: Control held until the null key, then Backspace.
const SELECT_ALL = "\uE009a\uE000";
const BACKSPACE = "\uE003";
// A line break in a text area is the Enter key, not the character.
const keys = (text) => text.replaceAll("\n", "\uE007");

const route = (app) => app.script("return location.hash");
const waitRoute = (app, test) =>
  app.waitFor(async () => {
    const hash = await route(app);
    return (typeof test === "string" ? hash === test : test.test(hash)) && hash;
  }, 30000);
const exists = (app, css) => app.script("return document.querySelector(arguments[0]) !== null", css);
const waitFor = (app, css) => app.waitFor(() => exists(app, css), 30000);
/** Clicks an element once the page has drawn it. */
const press = async (app, css) => {
  await waitFor(app, css);
  await app.click(css);
};
const textOf = (app, css) => app.script("return document.querySelector(arguments[0])?.textContent ?? null", css);

/** Label and value of every read-only field of the open detail, in order. */
const detailFields = (app) =>
  app.script(`return [...document.querySelectorAll("[data-testid=detail-fields] input")]
    .map((input) => [input.labels[0]?.textContent ?? "", input.value]);`);

/** Replaces a field's text as the keyboard would. */
async function retype(app, css, text) {
  const element = await app.find(css);
  await app.type(element, SELECT_ALL + BACKSPACE);
  if (text) await app.type(element, text);
}

/** The stored item with its data opened by the server's code; null once it is gone. */
async function stored(base, id) {
  const res = await fetch(`${base}/__test/items/${id}`);
  if (res.status === 404) return null;
  assert.equal(res.status, 200);
  return res.json();
}

// The web view's confirmation dialog, answered as the user would; gives its text.
async function prompt(app, answer) {
  const text = await app.waitFor(() => app.alertText());
  await (answer === "accept" ? app.acceptAlert() : app.dismissAlert());
  return text;
}

async function shoot(app, name) {
  const dir = process.env.TORNVALE_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  // Nothing focused, no toast left over from a copy or a save.
  await app.script(`document.activeElement?.blur();
    document.querySelectorAll("[data-toast-type] button").forEach((close) => close.click());`);
  // The first picture can show an older frame than the page holds; it is not kept.
  await app.screenshot();
  for (const theme of ["dark", "light"]) {
    await app.script("document.documentElement.classList.toggle('dark', arguments[0] === 'dark')", theme);
    await new Promise((r) => setTimeout(r, 400));
    writeFileSync(join(dir, `${name}-${theme}.png`), await app.screenshot());
  }
  await app.script("document.documentElement.classList.add('dark')");
}

const EMPTY_ADDRESS = {
  title: "", first_name: "", middle_name: "", last_name: "", company: "", address1: "", address2: "",
  city: "", state: "", zip: "", country: "", phone: "", email: "", notes: "",
};

// Per category: what is typed into its editor, what the server then holds, what
// the detail shows, a search on its subtitle, and one edit.
const CATEGORIES = [
  {
    name: "login",
    base: "/passwords",
    typed: {
      "input[name=title]": "Mail",
      "input[name=username]": "alice@example.test",
      "input[name=password]": "first-secret",
      "input[name=url]": "https://mail.example.com/login",
      "input[name=totp_secret]": TOTP_SECRET,
      "textarea[name=notes]": "line one\nline two",
    },
    data: {
      name: "Mail",
      username: "alice@example.test",
      password: "first-secret",
      totp_secret: TOTP_SECRET,
      notes: "line one\nline two",
      uris: [{ uri: "https://mail.example.com/login", match: null }],
    },
    metadata: { name: "Mail", uri_hint: "mail.example.com" },
    detail: [["Name", "Mail"], ["Username", "alice@example.test"], ["Password", "first-secret"], ["URL", "mail.example.com"]],
    search: "ALICE@",
    edit: ["input[name=username]", "alice.new@example.test"],
    edited: { username: "alice.new@example.test", uris: [{ uri: "https://mail.example.com/login", match: null }] },
  },
  {
    name: "note",
    base: "/notes",
    typed: { "input[name=title]": "Wi-Fi", "textarea[name=notes]": "ssid tornvale\npassphrase in the drawer" },
    data: { name: "Wi-Fi", notes: "ssid tornvale\npassphrase in the drawer", attachments: [] },
    metadata: { name: "Wi-Fi" },
    search: "tornvale",
    edit: ["textarea[name=notes]", "ssid tornvale-5g"],
    edited: { notes: "ssid tornvale-5g" },
  },
  {
    name: "address",
    base: "/addresses",
    typed: {
      "input[name=title]": "Office",
      "input[name=first_name]": "Ana",
      "input[name=last_name]": "Lima",
      "input[name=address1]": "1 Example Street",
      "input[name=city]": "Lisbon",
      "input[name=country]": "Portugal",
      "textarea[name=notes]": "ring twice",
    },
    data: {
      ...EMPTY_ADDRESS,
      title: "Office",
      first_name: "Ana",
      last_name: "Lima",
      address1: "1 Example Street",
      city: "Lisbon",
      country: "Portugal",
      notes: "ring twice",
      attachments: [],
    },
    metadata: { name: "Office" },
    detail: [["First Name", "Ana"], ["Last Name", "Lima"], ["Address Line 1", "1 Example Street"], ["City", "Lisbon"], ["Country", "Portugal"]],
    search: "lisbon",
    edit: ["input[name=city]", "Porto"],
    edited: { city: "Porto" },
  },
  {
    name: "card",
    base: "/credit-cards",
    typed: {
      "input[name=title]": "Travel card",
      "input[name=cardholder_name]": "Ana Lima",
      "input[name=type]": "Visa",
      "input[name=number]": "4111111111114242",
      "input[name=expiry_date]": "5/27",
      "input[name=verification_number]": "321",
    },
    data: {
      name: "Travel card",
      name_on_card: "Ana Lima",
      card_type: "Visa",
      card_number: "4111111111114242",
      security_code: "321",
      exp_month: "05",
      exp_year: "2027",
    },
    metadata: { name: "Travel card", brand: "Visa" },
    detail: [["Cardholder Name", "Ana Lima"], ["Type", "Visa"], ["Number", "4111111111114242"], ["Expiry Date", "05/27"], ["Verification Number", "321"]],
    search: "4242",
    edit: ["input[name=expiry_date]", "12/2030"],
    edited: { exp_month: "12", exp_year: "2030" },
  },
  {
    name: "bank account",
    base: "/bank-accounts",
    typed: {
      "input[name=title]": "Example Bank",
      "input[name=account_name]": "Joint savings",
      "input[name=account_number]": "0001234567",
      "input[name=iban]": "DE00 0000 0000 0001 2345 67",
      "input[name=currency]": "EUR",
      "input[name=password]": "9876",
    },
    data: {
      name: "Joint savings",
      first_name: "",
      last_name: "",
      bank_name: "Example Bank",
      account_type: "EUR",
      routing_number: "",
      account_number: "0001234567",
      iban_number: "DE00 0000 0000 0001 2345 67",
      pin: "9876",
    },
    metadata: { name: "Example Bank" },
    detail: [["Account Name", "Joint savings"], ["Account Number", "0001234567"], ["IBAN", "DE00 0000 0000 0001 2345 67"], ["Currency", "EUR"], ["Password", "9876"]],
    search: "joint",
    edit: ["input[name=bank_code]", "EXAMPLEX"],
    edited: { routing_number: "EXAMPLEX" },
  },
];

// A login as another program left it: its list name differs from its stored name,
// its metadata holds a key this app does not own, and its data has no attachments.
const LISTED_LOGIN = {
  item_type: 1,
  metadata: { name: "Listed as", uri_hint: "listed.example", icon: "https://listed.example/icon.png" },
  data: {
    name: "Stored as",
    username: "old-user",
    password: "listed-pass",
    notes: "",
    uris: [{ uri: "https://listed.example/start?from=elsewhere", match: null }],
  },
};
// A card whose year is beyond what the editor takes.
const FAR_CARD = {
  item_type: 3,
  metadata: { name: "Far card", brand: "Visa" },
  data: {
    name: "Far card",
    name_on_card: "Cy Far",
    card_type: "Visa",
    card_number: "4000000000000002",
    security_code: "123",
    exp_month: "05",
    exp_year: "2127",
  },
};

/** The toasts shown, as [type, text]. */
const toasts = (app) =>
  app.script(`return [...document.querySelectorAll("[data-toast-type]")].map((toast) => [toast.dataset.toastType, toast.textContent]);`);
async function closeToasts(app) {
  await app.script(`document.querySelectorAll("[data-toast-type] button").forEach((close) => close.click());`);
  await app.waitFor(async () => (await toasts(app)).length === 0);
}

describe("item pages in the real window", () => {
  let vault;
  let base;
  let app;
  const screenshots = process.env.TORNVALE_SCREENSHOTS;

  before(async () => {
    vault = createVaultServer();
    ({ url: base } = await vault.listen(0));
    await vault.addAccount({
      email: EMAIL,
      password: PASSWORD,
      organizations: [
        {
          name: "Personal",
          is_personal: true,
          items: [
            {
              item_type: 1,
              metadata: { name: "Seeded login", uri_hint: "seeded.example" },
              data: { name: "Seeded login", username: "seed-user", password: "seed-pass", notes: "", uris: [] },
            },
            LISTED_LOGIN,
            FAR_CARD,
          ],
        },
      ],
    });
  });
  beforeEach(async () => {
    app = await atSignIn(app, () => AppSession.start());
    await signIn(app, { email: EMAIL, password: PASSWORD, server: base });
  });
  // The secret store outlives this window: sign out, so that the next test file's
  // window starts signed out, as it expects.
  after(async () => {
    try {
      if (app) await endSession(app);
    } finally {
      await app?.stop();
      await vault?.close();
    }
  });

  for (const category of CATEGORIES) {
    it(`${category.name}: create, view, search, edit, favourite and delete`, async () => {
      await press(app, `a[data-testid=nav-category][href="#${category.base}"]`);
      await waitRoute(app, `#${category.base}`);
      await press(app, "[data-testid=item-create]");
      await waitRoute(app, `#${category.base}/create`);
      for (const [css, text] of Object.entries(category.typed)) await app.type(await app.find(css), keys(text));
      await press(app, "[data-testid=item-save]");

      const created = await waitRoute(app, new RegExp(`^#${category.base}/(?!create$)[^/]+$`));
      const id = created.slice(`#${category.base}/`.length);
      const first = await stored(base, id);
      assert.deepEqual(first.plaintext, category.data);
      assert.deepEqual(first.metadata, category.metadata);
      assert.equal(first.is_favorite, false);
      // A new item leads its list.
      assert.equal(await app.script("return document.querySelector('[data-testid=item-row]').dataset.itemId"), id);

      await waitFor(app, "[data-testid=item-detail][data-mode=view]");
      if (category.detail) assert.deepEqual(await detailFields(app), category.detail);
      else {
        assert.equal(await textOf(app, "[data-testid=detail-note-title]"), category.typed["input[name=title]"]);
        assert.equal(await textOf(app, "[data-testid=detail-note]"), category.data.notes);
      }

      // The search finds it by its subtitle and leaves out what does not match.
      const search = await app.find("[data-testid=search-box]");
      await app.type(search, category.search);
      await app.waitFor(async () => (await textOf(app, "[data-testid=item-count]")) === "1 all items");
      assert.equal(await app.script("return document.querySelector('[data-testid=item-row]').dataset.itemId"), id);
      if (category.name === "login") await shoot(app, "passwords-search");
      await app.type(search, "-nothing-like-it");
      await app.waitFor(() => exists(app, "[data-testid=item-list-empty]"));
      await retype(app, "[data-testid=search-box]", "");
      await app.waitFor(async () => (await textOf(app, "[data-testid=item-count]")) !== "0 all items");

      await press(app, "[data-testid=item-edit]");
      await waitFor(app, "[data-testid=item-detail][data-mode=edit]");
      const [editCss, editText] = category.edit;
      await retype(app, editCss, editText);
      await press(app, "[data-testid=item-save]");
      await waitFor(app, "[data-testid=item-detail][data-mode=view]");
      await app.waitFor(async () => {
        const now = await stored(base, id);
        return Object.entries(category.edited).every(([key, value]) => JSON.stringify(now.plaintext[key]) === JSON.stringify(value));
      });
      assert.equal(await route(app), created);

      await press(app, "[data-testid=item-favorite]");
      await app.waitFor(async () => (await stored(base, id)).is_favorite === true);
      const row = `[data-testid=item-row][data-item-id="${id}"]`;
      await app.waitFor(() => app.script("return document.querySelector(arguments[0])?.textContent.includes('★')", row));
      // The favourite switch sends the item as shown, so nothing else changes.
      assert.deepEqual((await stored(base, id)).plaintext, { ...category.data, ...category.edited });

      if (category.name === "login") await loginExtras(id);
      await shoot(app, category.base.slice(1));

      await press(app, "[data-testid=item-delete]");
      assert.equal(await prompt(app, "dismiss"), "Delete?");
      assert.notEqual(await stored(base, id), null);
      assert.equal(await route(app), created);
      assert.ok(await exists(app, "[data-testid=item-detail]"));

      await press(app, "[data-testid=item-delete]");
      await prompt(app, "accept");
      await waitRoute(app, `#${category.base}`);
      await app.waitFor(async () => (await stored(base, id)) === null);
      assert.equal(await exists(app, row), false);
    });
  }

  // The login's one-time code, its copied password, and a second item's editor.
  async function loginExtras(id) {
    await app.waitFor(async () => /^\d{3} \d{3}$/.test((await textOf(app, "[data-testid=totp-code]")) ?? ""));
    const before = totp(TOTP_SECRET);
    const shown = (await textOf(app, "[data-testid=totp-code]")).replace(" ", "");
    const afterwards = totp(TOTP_SECRET);
    assert.ok([before, afterwards].includes(shown), `shown ${shown}, computed ${before}/${afterwards}`);

    await press(app, "input[data-field=password] ~ div button[aria-label=Copy]");
    await app.waitFor(() => systemClipboard() === "first-secret");

    await press(app, "[data-testid=item-edit]");
    await retype(app, "textarea[name=notes]", "typed but not saved");
    const seeded = await app.script(
      "return [...document.querySelectorAll('[data-testid=item-row]')].find((row) => row.dataset.itemId !== arguments[0]).dataset.itemId",
      id,
    );
    await press(app, `[data-testid=item-row][data-item-id="${seeded}"]`);
    await waitFor(app, "[data-testid=item-detail][data-mode=view]");
    await press(app, "[data-testid=item-edit]");
    const values = await app.script(
      "return ['title', 'username', 'password'].map((name) => document.querySelector(`input[name=${name}]`).value)",
    );
    assert.deepEqual(values, ["Seeded login", "seed-user", "seed-pass"]);
    await press(app, "[data-testid=item-edit-cancel]");
    await press(app, `[data-testid=item-row][data-item-id="${id}"]`);
    await waitFor(app, "[data-testid=item-detail][data-mode=view]");
    await app.waitFor(async () => /^\d{3} \d{3}$/.test((await textOf(app, "[data-testid=totp-code]")) ?? ""));
  }

  /** Opens a seeded item of a category page and waits for its detail. */
  async function openSeeded(category, title) {
    await press(app, `a[data-testid=nav-category][href="#${category}"]`);
    await waitRoute(app, `#${category}`);
    const id = await app.waitFor(() =>
      app.script(
        `return [...document.querySelectorAll("[data-testid=item-row]")].find((row) => row.textContent.includes(arguments[0]))?.dataset.itemId`,
        title,
      ),
    );
    await press(app, `[data-testid=item-row][data-item-id="${id}"]`);
    await waitFor(app, "[data-testid=item-detail][data-mode=view]");
    await app.waitFor(async () => (await textOf(app, "[data-testid=item-detail-title]")) === title);
    return id;
  }

  it("an edit of one field writes that field alone: the stored name, unknown metadata and the address stay", async () => {
    const id = await openSeeded("/passwords", "Listed as");
    await press(app, "[data-testid=item-edit]");
    await waitFor(app, "[data-testid=item-detail][data-mode=edit]");
    await retype(app, "input[name=username]", "new-user");
    await press(app, "[data-testid=item-save]");
    await waitFor(app, "[data-testid=item-detail][data-mode=view]");
    await app.waitFor(async () => (await stored(base, id)).plaintext.username === "new-user");
    const now = await stored(base, id);
    assert.deepEqual(now.plaintext, { ...LISTED_LOGIN.data, username: "new-user" });
    assert.deepEqual(now.metadata, LISTED_LOGIN.metadata);
  });

  it("a card shows a far year in full, and its editor refuses years no card has", async () => {
    const id = await openSeeded("/credit-cards", "Far card");
    assert.deepEqual((await detailFields(app)).find(([label]) => label === "Expiry Date"), ["Expiry Date", "05/2127"]);

    await press(app, "[data-testid=item-edit]");
    await waitFor(app, "[data-testid=item-detail][data-mode=edit]");
    assert.equal(await app.script("return document.querySelector('input[name=expiry_date]').value"), "05/2127");
    const unreadable = "The expiry date could not be read. Enter it as MM/YY, for example 05/27.";
    for (const [typed, refusal] of [
      ["05/0000", "The expiry year must be between 2000 and 2099, written as YY or YYYY."],
      ["05/999", unreadable],
      ["12027", unreadable],
    ]) {
      await closeToasts(app);
      await retype(app, "input[name=expiry_date]", typed);
      await press(app, "[data-testid=item-save]");
      await app.waitFor(async () => (await toasts(app)).length > 0);
      assert.deepEqual(await toasts(app), [["warning", refusal]], typed);
      assert.ok(await exists(app, "[data-testid=item-detail][data-mode=edit]"), typed);
    }
    // Nothing of the refused attempts reached the server.
    assert.deepEqual((await stored(base, id)).plaintext, FAR_CARD.data);
    await press(app, "[data-testid=item-edit-cancel]");
  });

  it("shows the password generator", { skip: !screenshots }, async () => {
    await press(app, 'a[data-testid=nav-tool][href="#/password-generator"]');
    await waitFor(app, "[data-testid=generated-password]");
    await shoot(app, "password-generator");
  });
});
