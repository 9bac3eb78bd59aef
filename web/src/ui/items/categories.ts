// The five item categories that have pages: where each lives, which items are
// its own, the label of its create button and the second line of its list rows
// (which the list also searches).

import type { TranslationKey } from "../../i18n";
import { ItemType, type ItemView } from "../../vault/items";
import type { SubtitleRule } from "../vault/itemListRules";

export interface Category {
  basePath: string;
  itemType: ItemType;
  createLabelKey: TranslationKey;
  renderSubtitle: SubtitleRule;
}

/** A view field as text: what the item holds there when it is text, else empty. */
export function textOf(item: ItemView | undefined, field: string): string {
  const value = item?.[field];
  return typeof value === "string" ? value : "";
}

/** The first non-empty of the item's fields, else empty. */
export function firstTextOf(item: ItemView | undefined, ...fields: string[]): string {
  for (const field of fields) {
    const value = textOf(item, field);
    if (value) return value;
  }
  return "";
}

// Counted in characters, not UTF-16 units, so a cut never splits an emoji.
const NOTE_SUBTITLE_LENGTH = 60;
const CARD_DIGITS_SHOWN = 4;

export const loginSubtitle: SubtitleRule = (item) => firstTextOf(item, "username", "url");

export const noteSubtitle: SubtitleRule = (item) =>
  Array.from(firstTextOf(item, "notes", "note")).slice(0, NOTE_SUBTITLE_LENGTH).join("");

export const addressSubtitle: SubtitleRule = (item) => textOf(item, "address");

/** Only the last digits: the list (and a search) never shows the whole card number. */
export const cardSubtitle: SubtitleRule = (item) => {
  const number = textOf(item, "number");
  return number ? `****${Array.from(number).slice(-CARD_DIGITS_SHOWN).join("")}` : "";
};

export const bankAccountSubtitle: SubtitleRule = (item) => textOf(item, "account_name");

export const PASSWORDS: Category = {
  basePath: "/passwords",
  itemType: ItemType.Password,
  createLabelKey: "New Password",
  renderSubtitle: loginSubtitle,
};

export const NOTES: Category = {
  basePath: "/notes",
  itemType: ItemType.Note,
  createLabelKey: "NewPrivateNote",
  renderSubtitle: noteSubtitle,
};

export const ADDRESSES: Category = {
  basePath: "/addresses",
  itemType: ItemType.Address,
  createLabelKey: "NewAddress",
  renderSubtitle: addressSubtitle,
};

export const CREDIT_CARDS: Category = {
  basePath: "/credit-cards",
  itemType: ItemType.Card,
  createLabelKey: "NewCreditCard",
  renderSubtitle: cardSubtitle,
};

export const BANK_ACCOUNTS: Category = {
  basePath: "/bank-accounts",
  itemType: ItemType.Bank,
  createLabelKey: "NewBankAccount",
  renderSubtitle: bankAccountSubtitle,
};

/** The page's items: those of its type, in store order. */
export function categoryItems(items: readonly ItemView[], category: Category): ItemView[] {
  return items.filter((item) => item.item_type === category.itemType);
}

/** The selected item: the first of the page's items whose id, as text, is the route's. */
export function selectedItem(items: readonly ItemView[], routeId: string | undefined): ItemView | undefined {
  return routeId === undefined ? undefined : items.find((item) => String(item.id) === routeId);
}

/** The create view is on for every path that ends in "/create", also one that fell to this page. */
export function isCreatePath(pathname: string): boolean {
  return pathname.endsWith("/create");
}
