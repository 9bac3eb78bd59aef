import { describe, expect, it } from "vitest";
import type { ItemView } from "../../../../web/src/vault/items";
import {
  ADDRESSES,
  BANK_ACCOUNTS,
  categoryItems,
  CREDIT_CARDS,
  isCreatePath,
  NOTES,
  PASSWORDS,
  selectedItem,
  type Category,
} from "../../../../web/src/ui/items/categories";
import { startValues } from "../../../../web/src/ui/items/editorLayout";
import { LOGIN_PASSWORD_ALPHABET, loginPasswordFrom } from "../../../../web/src/ui/items/loginPassword";
import { PASSWORD_EDITOR } from "../../../../web/src/ui/items/PasswordItemForm";
import { NOTE_EDITOR } from "../../../../web/src/ui/items/NoteItemForm";
import { CARD_EDITOR } from "../../../../web/src/ui/items/CardItemForm";
import { filterItems } from "../../../../web/src/ui/vault/itemListRules";

const view = (item_type: number, fields: Record<string, unknown>, id: string | number = 1) =>
  ({ id, item_type, data: "", metadata: { name: "" }, title: "", ...fields }) as ItemView;

const longNote = `${"a".repeat(59)}Z-beyond-the-cut`;

describe("list subtitles", () => {
  it.each<[string, Category, Record<string, unknown>, string]>([
    ["login with username and url", PASSWORDS, { username: "alice", url: "mail.example.com" }, "alice"],
    ["login without username", PASSWORDS, { url: "mail.example.com" }, "mail.example.com"],
    ["login with neither", PASSWORDS, {}, ""],
    ["note: notes cut at 60 characters", NOTES, { notes: longNote, note: "other" }, `${"a".repeat(59)}Z`],
    ["note: the older note field", NOTES, { note: "kept here" }, "kept here"],
    ["note cut by characters, not code units", NOTES, { notes: "😀".repeat(61) }, "😀".repeat(60)],
    ["address", ADDRESSES, { address: "1 Main St, Springfield" }, "1 Main St, Springfield"],
    ["card number", CREDIT_CARDS, { number: "4111111111111234" }, "****1234"],
    ["short card number", CREDIT_CARDS, { number: "12" }, "****12"],
    ["card without number", CREDIT_CARDS, { number: "" }, ""],
    ["bank account", BANK_ACCOUNTS, { account_name: "Alice Example", iban: "DE00" }, "Alice Example"],
    ["bank account without name", BANK_ACCOUNTS, { iban: "DE00" }, ""],
    ["a field that is not text", BANK_ACCOUNTS, { account_name: 42 }, ""],
  ])("%s", (_name, category, fields, subtitle) => {
    expect(category.renderSubtitle(view(category.itemType, fields))).toBe(subtitle);
  });
});

describe("list search through the subtitle", () => {
  it.each<[string, Category, Record<string, unknown>, string, boolean]>([
    ["login by its username", PASSWORDS, { username: "alice", url: "mail.example.com" }, "ALI", true],
    ["not by its url while it has a username", PASSWORDS, { username: "alice", url: "mail.example.com" }, "mail", false],
    ["by its url without username", PASSWORDS, { url: "mail.example.com" }, "mail", true],
    ["note within the first 60 characters", NOTES, { notes: longNote }, "aZ", true],
    ["not beyond them", NOTES, { notes: longNote }, "beyond", false],
    ["note by its whole title", NOTES, { title: `${"t".repeat(70)}end`, notes: "" }, "end", true],
    ["card by its last four digits", CREDIT_CARDS, { number: "4111111111111234" }, "1234", true],
    ["not by the whole number", CREDIT_CARDS, { number: "4111111111111234" }, "4111", false],
    ["bank account by its account name", BANK_ACCOUNTS, { account_name: "Joint" }, "joint", true],
    ["address by a part of it", ADDRESSES, { address: "Berlin, Germany" }, "germ", true],
  ])("%s", (_name, category, fields, query, found) => {
    const items = [view(category.itemType, fields)];
    expect(filterItems(items, query, category.renderSubtitle).length).toBe(found ? 1 : 0);
  });
});

describe("page selection", () => {
  const items = [view(1, {}, 7), view(2, {}, "n1"), view(1, {}, "a"), view(1, {}, 7)];

  it("keeps only the page's type, in store order", () => {
    expect(categoryItems(items, PASSWORDS).map((item) => item.id)).toEqual([7, "a", 7]);
  });

  it.each<[string | undefined, unknown]>([
    ["7", items[0]],
    ["a", items[2]],
    ["n1", undefined],
    [undefined, undefined],
  ])("route id %s", (routeId, expected) => {
    expect(selectedItem(categoryItems(items, PASSWORDS), routeId)).toBe(expected);
  });

  it.each([
    ["/passwords/create", true],
    ["/no-such-page/create", true],
    ["/passwords/created", false],
    ["/passwords", false],
  ])("%s is a create view: %s", (path, create) => {
    expect(isCreatePath(path)).toBe(create);
  });
});

describe("editor starting values", () => {
  it.each([
    ["a new login", PASSWORD_EDITOR, undefined, { title: "", username: "", password: "", url: "", totp_secret: "", notes: "" }],
    [
      "a login: title else name, the stored address, notes else note",
      PASSWORD_EDITOR,
      view(1, { name: "Mail", username: "al", url: "mail.example.com", uris: [{ uri: "https://mail.example.com/in", match: null }], note: "old" }),
      { title: "Mail", username: "al", password: "", url: "https://mail.example.com/in", totp_secret: "", notes: "old" },
    ],
    ["a login without addresses", PASSWORD_EDITOR, view(1, { title: "T", url: "host.example" }), { title: "T", username: "", password: "", url: "host.example", totp_secret: "", notes: "" }],
    ["a note", NOTE_EDITOR, view(2, { title: "", name: "Wi-Fi", notes: "", note: "ssid" }), { title: "Wi-Fi", notes: "ssid" }],
    [
      "a card",
      CARD_EDITOR,
      view(3, { title: "Visa", cardholder_name: "A", type: "Visa", number: "4111", expiry_date: "05/27", verification_number: 123 }),
      { title: "Visa", cardholder_name: "A", type: "Visa", number: "4111", expiry_date: "05/27", verification_number: "" },
    ],
  ])("%s", (_name, layout, initial, expected) => {
    expect(startValues(layout, initial)).toEqual(expected);
  });
});

describe("login editor's generated password", () => {
  it("draws from 76 characters", () => expect(LOGIN_PASSWORD_ALPHABET.length).toBe(76));

  it.each([
    ["each value modulo 76", [0, 25, 26, 75, 76, 151], "AZa=A="],
    ["the largest 32-bit value", [0xffffffff], LOGIN_PASSWORD_ALPHABET[0xffffffff % 76]],
  ])("%s", (_name, values, expected) => {
    expect(loginPasswordFrom(values)).toBe(expected);
  });
});
