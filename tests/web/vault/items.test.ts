import { describe, expect, it } from "vitest";
import {
  ItemType,
  expiryProblem,
  groupItemsForExport,
  mergeItemData,
  mergeItemMetadata,
  parseExpiry,
  toItemData,
  toItemMetadata,
  toItemView,
  type ItemView,
  type OrgItem,
} from "../../../web/src/vault/items";

const item = (item_type: number, metadata: Record<string, unknown> = { name: "" }): OrgItem =>
  ({ id: "i1", item_type, data: "2.x|y|z", metadata }) as OrgItem;

describe("card expiry", () => {
  it.each([
    ["5/27", "05", "2027", "05/27"],
    ["12/2030", "12", "2030", "12/30"],
    ["0527", "05", "2027", "05/27"],
    [" 7-29 ", "07", "2029", "07/29"],
    ["05 / 27", "05", "2027", "05/27"],
    ["5 /2030", "05", "2030", "05/30"],
    ["2027-05", "05", "2027", "05/27"],
    ["2027 / 5", "05", "2027", "05/27"],
    ["2027 05", "05", "2027", "05/27"],
    // Digits alone are a month and then a year, also six of them.
    ["052027", "05", "2027", "05/27"],
    ["122030", "12", "2030", "12/30"],
    ["2099-12", "12", "2099", "12/99"],
    ["01/2000", "01", "2000", "01/00"],
    ["", "", "", ""],
  ])("%j gives %j / %j, shown as %j", (input, month, year, shown) => {
    expect(parseExpiry(input)).toEqual({ exp_month: month, exp_year: year });
    const data = toItemData(ItemType.Card, { expiry_date: input });
    expect(data).not.toHaveProperty("expiry_date");
    expect(toItemView(item(ItemType.Card), data).expiry_date).toBe(shown);
  });

  // What an import hands over unchecked: no month or year that the rule did not
  // read is stored; the text stays as written, and the card shows it.
  it.each([
    "13/27",
    "00/27",
    "May 2027",
    "202705",
    "20301",
    "5/27/28",
    "\uFF10\uFF15/\uFF12\uFF17",
    "05/0000",
    "05/999",
    "12027",
    "120301",
    "no digits",
  ])("%j is stored as written, with no month or year", (input) => {
    expect(parseExpiry(input)).toEqual({ exp_month: "", exp_year: "" });
    const data = toItemData(ItemType.Card, { expiry_date: input });
    expect(data).toMatchObject({ exp_month: "", exp_year: "", expiry_date: input });
    expect(toItemView(item(ItemType.Card), data).expiry_date).toBe(input);
  });

  it.each([
    [{ exp_month: "05", exp_year: "2127" }, "05/2127"],
    [{ exp_month: "05", exp_year: "1999" }, "05/1999"],
    [{ exp_month: "05", exp_year: "2027" }, "05/27"],
    [{ exp_month: "5", exp_year: "27" }, "5/27"],
  ])("a stored %j is shown as %j, which reads back as the same year or not at all", (data, shown) => {
    expect(toItemView(item(ItemType.Card), data).expiry_date).toBe(shown);
    const back = parseExpiry(shown);
    if (back.exp_year !== "") expect(back.exp_year.slice(-2)).toBe(data.exp_year.slice(-2));
    if (data.exp_year.length === 4 && !data.exp_year.startsWith("20")) expect(expiryProblem(shown)).toBe("year");
  });
});

describe("an expiry the card editor refuses", () => {
  it.each([
    ["", undefined],
    ["05 / 27", undefined],
    ["2027-12", undefined],
    ["13/27", "month"],
    ["00/27", "month"],
    ["2027-13", "month"],
    ["052027", undefined],
    ["122030", undefined],
    ["202705", "month"],
    ["May 2027", "unreadable"],
    ["5", "unreadable"],
    ["5/27/28", "unreadable"],
    ["\uFF10\uFF15/\uFF12\uFF17", "unreadable"],
    ["05/999", "unreadable"],
    ["12027", "unreadable"],
    ["20301", "unreadable"],
    ["05/0000", "year"],
    ["120301", "year"],
    ["05/2127", "year"],
    ["1999-05", "year"],
  ])("%j: %s", (input, problem) => {
    expect(expiryProblem(input)).toBe(problem);
  });
});

describe("form to data and metadata", () => {
  it.each([
    { type: ItemType.Password, form: { url: "https://a.example.com/x" }, name: "Untitled", extra: { uri_hint: "a.example.com" } },
    { type: ItemType.Password, form: { title: "T", url: "b.example.com/path" }, name: "T", extra: { uri_hint: "b.example.com" } },
    { type: ItemType.Password, form: { name: "N", title: "T", url: "http://[bad" }, name: "N", extra: { uri_hint: "" } },
    { type: ItemType.Card, form: { title: "C", type: "Visa" }, name: "C", extra: { brand: "Visa" } },
    { type: ItemType.Note, form: {}, name: "Untitled", extra: {} },
  ])("metadata of $form", ({ type, form, name, extra }) => {
    expect(toItemMetadata(type, form)).toEqual({ name, ...extra });
  });

  it("a password form with a URL and no URI list stores one entry and no blank TOTP secret", () => {
    expect(toItemData(ItemType.Password, { title: "Site", url: "https://site.example", totp_secret: "   ", note: "n" })).toEqual({
      name: "Site",
      username: "",
      password: "",
      notes: "n",
      uris: [{ uri: "https://site.example", match: null }],
    });
    expect(toItemData(ItemType.Password, { totp_secret: " JBSWY3DP ", fields: [] })).toMatchObject({ totp_secret: " JBSWY3DP ", uris: [], fields: [] });
  });

  it("a bank form maps its view names onto the stored record", () => {
    expect(
      toItemData(ItemType.Bank, { title: "B", account_name: "Acc", currency: "EUR", bank_code: "BC", account_number: "1", iban: "I", password: "P" }),
    ).toEqual({
      name: "Acc",
      first_name: "",
      last_name: "",
      bank_name: "B",
      account_type: "EUR",
      routing_number: "BC",
      account_number: "1",
      iban_number: "I",
      pin: "P",
    });
  });

  it("another type stores the form as it is", () => {
    expect(toItemData(ItemType.Server, { host: "h", port: 22 })).toEqual({ host: "h", port: 22 });
  });
});

describe("decrypted data to view", () => {
  it.each([
    {
      name: "password: title falls back to the data name, note to an old note field",
      type: ItemType.Password,
      metadata: { name: "", uri_hint: "full.example" },
      data: { name: "Data name", uris: [{ uri: "https://full.example/x", match: null }], note: "old note", totp_secret: " " },
      view: { title: "Data name", url: "full.example", note: "old note", notes: "old note", username: "", password: "" },
      absent: ["totp_secret"],
    },
    {
      name: "card fields fall back to data stored under the view's names",
      type: ItemType.Card,
      metadata: { name: "M" },
      data: { cardholder_name: "Holder", number: "42", expiry_date: "01/30", notes: "n" },
      view: { title: "M", cardholder_name: "Holder", number: "42", expiry_date: "01/30" },
      absent: ["notes"],
    },
    {
      name: "bank title is the bank name, account name the data name",
      type: ItemType.Bank,
      metadata: { name: "M" },
      data: { bank_name: "Bank", name: "Holder", iban: "IBAN", account_number: "7" },
      view: { title: "Bank", account_name: "Holder", iban: "IBAN", account_number: "7", bank_code: "" },
      absent: ["notes"],
    },
    {
      name: "address joins its non-empty lines",
      type: ItemType.Address,
      metadata: { name: "M" },
      data: { address1: "1 Road", city: "Town", zip: "" },
      view: { title: "M", address: "1 Road, Town", attachments: [], phone: "" },
      absent: [],
    },
    {
      name: "an e-mail item carries every data field and the metadata name",
      type: ItemType.Email,
      metadata: { name: "Box", uri_hint: "" },
      data: { name: "ignored", login: "me", port: 993 },
      view: { title: "Box", login: "me", port: 993, url: "" },
      absent: [],
    },
  ])("$name", ({ type, metadata, data, view, absent }) => {
    const result = toItemView(item(type, metadata), data);
    expect(result).toMatchObject(view);
    for (const key of absent) expect(result).not.toHaveProperty(key);
  });
});

describe("a login's address", () => {
  // The server can rewrite the plain hint at will; the encrypted data decides.
  it.each([
    ["the first address's host, whatever the hint says", "bank-login.evil.example", [{ uri: "https://bank.example/login" }], "bank.example"],
    ["the first of several addresses", "b.example", [{ uri: "a.example/path" }, { uri: "https://b.example" }], "a.example"],
    ["the hint when the data holds no address", "seeded.example", [], "seeded.example"],
    ["the hint when every address is empty", "seeded.example", [{ uri: "" }, { match: 1 }], "seeded.example"],
    ["nothing for an emptied first address that others follow", "evil.example", [{ uri: "" }, { uri: "https://b.example" }], ""],
    ["an address without a host as stored", "evil.example", [{ uri: "http://[bad" }], "http://[bad"],
    ["nothing when neither has one", undefined, [], ""],
  ])("shows %s", (_, hint, uris, url) => {
    const metadata = hint === undefined ? { name: "Bank" } : { name: "Bank", uri_hint: hint };
    expect(toItemView(item(ItemType.Password, metadata), { name: "Bank", uris })).toMatchObject({ title: "Bank", url });
  });
});

describe("keeping stored data on update", () => {
  const storedPassword = {
    name: "P",
    username: "u",
    password: "p",
    totp_secret: "SECRET",
    notes: "keep",
    uris: [{ uri: "https://one", match: 2 }, { uri: "https://two", match: null }],
    fields: [{ name: "f", value: "v" }],
  };

  it.each([
    {
      name: "a URL-only form replaces the first URI and keeps its match",
      form: { title: "P", url: "https://new" },
      expected: { ...storedPassword, uris: [{ uri: "https://new", match: 2 }, storedPassword.uris[1]] },
    },
    {
      name: "an emptied URL stays empty in its place, so the next URI does not take it, and loses its match rule",
      form: { title: "P", url: "" },
      expected: { ...storedPassword, uris: [{ uri: "", match: null }, storedPassword.uris[1]] },
      view: { url: "" },
    },
    {
      name: "an emptied only URL leaves no URI",
      form: { title: "P", url: "" },
      stored: { ...storedPassword, uris: [storedPassword.uris[0]] },
      expected: { ...storedPassword, uris: [] },
      view: { url: "" },
    },
    {
      name: "a blank TOTP secret removes it, given lists replace the stored ones",
      form: { title: "P", totp_secret: " ", uris: [], fields: [] },
      expected: { name: "P", username: "u", password: "p", notes: "keep", uris: [], fields: [] },
    },
  ])("password: $name", ({ form, expected, stored = storedPassword, view }: { form: Record<string, unknown>; expected: unknown; stored?: unknown; view?: Record<string, unknown> }) => {
    const built = toItemData(ItemType.Password, form);
    const merged = mergeItemData(ItemType.Password, stored, built, form);
    expect(merged).toEqual(expected);
    if (view) expect(toItemView(item(ItemType.Password, toItemMetadata(ItemType.Password, form)), merged)).toMatchObject(view);
  });

  it("keeps a bank account's names that no editor carries, and anything unknown", () => {
    const stored = { name: "N", first_name: "F", last_name: "L", swift_code: "S", pin: "1" };
    const form = { account_name: "N2", password: "2" };
    expect(mergeItemData(ItemType.Bank, stored, toItemData(ItemType.Bank, form), form)).toMatchObject({
      name: "N2",
      first_name: "F",
      last_name: "L",
      swift_code: "S",
      pin: "2",
    });
  });

  it.each([
    {
      name: "card fields stored under the view's names",
      type: ItemType.Card,
      stored: { name: "V", number: "4111", cardholder_name: "Alice", card_type: "Visa", notes: "keep" },
      form: { title: "V", number: "", cardholder_name: "", type: "Visa" },
      expected: { name: "V", card_number: "", name_on_card: "", card_type: "Visa", notes: "keep" },
      view: { number: "", cardholder_name: "", type: "Visa" },
    },
    {
      name: "a note kept under the older name",
      type: ItemType.Note,
      stored: { name: "N", note: "old text", attachments: [] },
      form: { title: "N", note: "", notes: "" },
      expected: { name: "N", notes: "", attachments: [] },
      view: { note: "", notes: "" },
    },
    {
      name: "a password's older note",
      type: ItemType.Password,
      stored: { name: "P", username: "u", password: "p", note: "old", uris: [] },
      form: { title: "P", notes: "" },
      expected: { name: "P", username: "u", password: "p", notes: "", uris: [] },
      view: { note: "", notes: "" },
    },
    {
      name: "bank fields stored under the view's names",
      type: ItemType.Bank,
      stored: { bank_name: "B", iban: "DE1", password: "0000", currency: "EUR", bank_code: "X", account_name: "A", swift_code: "S" },
      form: { title: "B", iban: "", password: "", currency: "", bank_code: "", account_name: "" },
      expected: { bank_name: "B", iban_number: "", pin: "", account_type: "", routing_number: "", name: "", swift_code: "S" },
      view: { iban: "", password: "", currency: "", bank_code: "" },
    },
  ])("a field the form clears stays cleared: $name", ({ type, stored, form, expected, view }) => {
    const merged = mergeItemData(type, stored, toItemData(type, form), form);
    expect(merged).toMatchObject(expected);
    for (const [key, value] of Object.entries(stored)) if (!(key in expected)) expect(merged[key], key).not.toBe(value);
    expect(toItemView(item(type), merged)).toMatchObject(view);
  });

  it.each([
    { name: "an emptied account name reads back empty", data: { bank_name: "Bank", name: "" }, shown: "" },
    { name: "one under the view's own name too", data: { bank_name: "Bank", account_name: "" }, shown: "" },
    { name: "data without any account name shows the metadata name", data: { bank_name: "Bank" }, shown: "Meta" },
  ])("bank: $name", ({ data, shown }) => {
    const view = toItemView(item(ItemType.Bank, { name: "Meta" }), data);
    expect(view.account_name).toBe(shown);
    // The next unchanged save writes back what was shown.
    const form = { ...view };
    expect(mergeItemData(ItemType.Bank, data, toItemData(ItemType.Bank, form), form).name).toBe(shown);
  });

  // The star sends the whole view back; an editor sends every field it shows.
  it.each([
    { name: "a card's six-digit expiry", type: ItemType.Card, data: { name: "V", card_number: "4111", expiry_date: "052027" } },
    { name: "a card's expiry in words", type: ItemType.Card, data: { name: "V", expiry_date: "May 2027", notes: "n" } },
    { name: "a card's month and year as typed", type: ItemType.Card, data: { name: "V", exp_month: "5", exp_year: "27" } },
    {
      name: "a bank account's fields that no view shows",
      type: ItemType.Bank,
      data: { bank_name: "B", name: "Holder", swift_code: "S", branch_address: "1 Road", first_name: "F", notes: "n", iban: "DE1" },
    },
    {
      name: "a login's older note and match rules",
      type: ItemType.Password,
      data: { name: "P", username: "u", password: "p", note: "old", uris: [{ uri: "https://a", match: 3 }] },
    },
    { name: "a note without attachments", type: ItemType.Note, data: { name: "N", notes: "text" } },
  ])("a form that changes nothing keeps $name as stored", ({ type, data }) => {
    const metadata = { name: "List name", brand: "Stored brand" };
    const shown = { ...item(type, metadata), ...toItemView(item(type, metadata), data) };
    const star = { ...shown, is_favorite: true };
    expect(mergeItemData(type, data, toItemData(type, star), star, shown)).toEqual(data);
    expect(mergeItemMetadata(type, metadata, star, shown)).toBe(metadata);
  });

  it("an edit writes only the field it changed", () => {
    const data = { name: "V", card_number: "4111", expiry_date: "052027", notes: "n" };
    const shown = toItemView(item(ItemType.Card, { name: "V" }), data);
    const form = { ...shown, number: "5500" };
    expect(mergeItemData(ItemType.Card, data, toItemData(ItemType.Card, form), form, shown)).toEqual({ ...data, card_number: "5500" });
    // A bank account's list name stays until its bank name is changed.
    const bank = { bank_name: "Bank", name: "Holder" };
    const bankShown = toItemView(item(ItemType.Bank, { name: "Savings" }), bank);
    expect(mergeItemMetadata(ItemType.Bank, { name: "Savings" }, { ...bankShown, account_number: "9" }, bankShown)).toEqual({ name: "Savings" });
    expect(mergeItemMetadata(ItemType.Bank, { name: "Savings" }, { ...bankShown, title: "New Bank" }, bankShown)).toEqual({ name: "New Bank" });
  });

  it("uses what the form built when nothing readable was stored", () => {
    const built = toItemData(ItemType.Note, { title: "T" });
    expect(mergeItemData(ItemType.Note, undefined, built, { title: "T" })).toBe(built);
  });
});

describe("export groups", () => {
  it("groups in order of first appearance without the store's own fields", () => {
    const view = (id: string, item_type: number): ItemView =>
      ({ id, item_type, data: "2.a|b|c", metadata: { name: id }, title: id, _orgId: "o", _orgName: "O" }) as ItemView;
    const groups = groupItemsForExport([view("c1", 3), view("p1", 1), view("x1", 6), view("c2", 3), view("b1", 4)]);
    expect(Object.keys(groups)).toEqual(["CreditCards", "Passwords", "Other", "BankAccounts"]);
    expect(groups.CreditCards?.map((i) => i.id)).toEqual(["c1", "c2"]);
    expect(groups.Passwords?.[0]).toEqual({ id: "p1", item_type: 1, metadata: { name: "p1" }, title: "p1" });
    expect(groupItemsForExport([view("p", 1)])).toEqual({ Passwords: [expect.objectContaining({ id: "p" })] });
  });
});
