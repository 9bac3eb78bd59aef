// What an item list shows: the items that pass the shared search, the count line
// and which row is the selected one. Order is the input's; nothing is sorted.

import type { ItemView } from "../../vault/items";

export type SubtitleRule = (item: ItemView) => string;

/**
 * The items whose title (or subtitle, when the page gives one) contains the
 * query, compared in lower case. The query is deliberately not trimmed: a
 * leading blank is part of what the user typed.
 */
export function filterItems(items: readonly ItemView[], query: string, renderSubtitle?: SubtitleRule): readonly ItemView[] {
  if (!query) return items;
  const needle = query.toLowerCase();
  return items.filter(
    (item) =>
      (item.title ?? "").toLowerCase().includes(needle) ||
      (renderSubtitle !== undefined && renderSubtitle(item).toLowerCase().includes(needle)),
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
