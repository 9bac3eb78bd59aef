// What an item list shows: the items that pass the shared search, the count line
// and which row is the selected one. Order is the input's; nothing is sorted.

import type { ItemView } from "../../vault/items";

export type SubtitleRule = (item: ItemView) => string;

// The accents that compatibility decomposition splits off Latin, Greek and
// Cyrillic letters, the dot of the Turkish "İ" among them. Marks of other scripts
// (the vowel signs of Devanagari, for one) are letters' own parts and stay.
const ACCENTS = /[\u0300-\u036f\u1ab0-\u1aff\u1dc0-\u1dff\u20d0-\u20ff\ufe20-\ufe2f]/g;
// Lower case that still differs where case folding does not: the dotless "ı" (the
// lower case of "I" in Turkish), the final sigma, the sharp s.
const FOLDS: Readonly<Record<string, string>> = { ı: "i", ς: "σ", ß: "ss" };
const FOLDED = /[ıςß]/g;

/**
 * Text as the search compares it, the same in every language: compatibility
 * decomposition, accents dropped, lower case, and the letters that lower case
 * leaves apart made one. "İzmir", "IZMIR" and "izmir" all read "izmir".
 */
export function foldSearchText(text: string): string {
  return text
    .normalize("NFKD")
    .replace(ACCENTS, "")
    .toLowerCase()
    .replace(FOLDED, (letter) => FOLDS[letter]!);
}

// Items are replaced, never changed, when the store takes a new answer, so each
// one's folded texts are computed once in its life rather than at every letter
// typed: ten thousand items then filter like ten.
const foldedTitles = new WeakMap<ItemView, string>();
const foldedSubtitles = new WeakMap<SubtitleRule, WeakMap<ItemView, string>>();

function foldedTitle(item: ItemView): string {
  let folded = foldedTitles.get(item);
  if (folded === undefined) {
    folded = foldSearchText(typeof item.title === "string" ? item.title : "");
    foldedTitles.set(item, folded);
  }
  return folded;
}

function foldedSubtitle(item: ItemView, rule: SubtitleRule): string {
  let byItem = foldedSubtitles.get(rule);
  if (byItem === undefined) {
    byItem = new WeakMap();
    foldedSubtitles.set(rule, byItem);
  }
  let folded = byItem.get(item);
  if (folded === undefined) {
    folded = foldSearchText(rule(item));
    byItem.set(item, folded);
  }
  return folded;
}

/**
 * The items whose title (or subtitle, when the page gives one) contains the
 * query, both folded by `foldSearchText`. The query is deliberately not
 * trimmed: a leading blank is part of what the user typed.
 */
export function filterItems(items: readonly ItemView[], query: string, renderSubtitle?: SubtitleRule): readonly ItemView[] {
  if (!query) return items;
  const needle = foldSearchText(query);
  return items.filter(
    (item) =>
      foldedTitle(item).includes(needle) || (renderSubtitle !== undefined && foldedSubtitle(item, renderSubtitle).includes(needle)),
  );
}

/** The header line: the number of listed items and the "all items" text in lower case. */
export function countLine(count: number, allItemsText: string): string {
  return `${count} ${allItemsText.toLowerCase()}`;
}

/** Ids compare as text: a numeric id from the server matches the route's text id. */
export function isSelectedItem(itemId: ItemView["id"], routeId: string | undefined): boolean {
  return routeId !== undefined && String(itemId) === routeId;
}

export interface RowWindow {
  /** First row to draw. */
  start: number;
  /** One past the last row to draw. */
  end: number;
}

/**
 * The rows to draw for a scroll position: those in view plus `overscan` rows on
 * each side, so that a fast scroll does not show blank space for a frame.
 */
export function rowWindow(scrollTop: number, viewportHeight: number, rowHeight: number, count: number, overscan: number): RowWindow {
  if (count <= 0 || rowHeight <= 0) return { start: 0, end: 0 };
  const first = Math.floor(Math.max(0, scrollTop) / rowHeight);
  const inView = Math.ceil(Math.max(0, viewportHeight) / rowHeight) + 1;
  const start = Math.min(count, Math.max(0, first - overscan));
  const end = Math.min(count, first + inView + overscan);
  return { start, end: Math.max(start, end) };
}
