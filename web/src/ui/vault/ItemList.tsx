import { Plus } from "lucide-react";
import { memo, useCallback, useLayoutEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router-dom";
import { UNTRANSLATED } from "../../i18n";
import { useUiStore } from "../../platform/uiStore";
import type { ItemView } from "../../vault/items";
import { IncompleteListNotice } from "./IncompleteListNotice";
import { ItemIcon } from "./ItemIcon";
import { countLine, filterItems, isSelectedItem, rowWindow, type SubtitleRule } from "./itemListRules";

export interface ItemListProps {
  /** The items of one category, already chosen by the page, in store order. */
  items: readonly ItemView[];
  loading: boolean;
  /** The category's path, such as "/passwords". */
  basePath: string;
  /** Tooltip of the create button. */
  createLabel: string;
  /** The second line of a row, and a second text the search looks in. */
  renderSubtitle?: SubtitleRule;
}

// Rows have one fixed height so that only the rows in view need to exist: a
// vault of ten thousand items scrolls as lightly as one of ten.
const ROW_HEIGHT = 48;
const ROW_HEIGHT_WITH_SUBTITLE = 56;
const OVERSCAN_ROWS = 8;
// Until the body has been measured, draw a screenful.
const UNMEASURED_VIEWPORT = 900;

/** The searchable list column of one category. */
export function ItemList({ items, loading, basePath, createLabel, renderSubtitle }: ItemListProps) {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { id: routeId } = useParams();
  const searchQuery = useUiStore((state) => state.searchQuery);
  const shown = useMemo(() => filterItems(items, searchQuery, renderSubtitle), [items, searchQuery, renderSubtitle]);

  const openItem = useCallback((id: string) => void navigate(`${basePath}/${id}`), [navigate, basePath]);

  return (
    <div className="flex h-full w-72 shrink-0 flex-col border-r border-border bg-surface" data-testid="item-list">
      <div className="flex shrink-0 items-center justify-between px-4 py-3">
        <span className="text-xs font-medium text-text-secondary" data-testid="item-count">
          {countLine(shown.length, t("AllItems"))}
        </span>
        <button
          type="button"
          title={createLabel}
          aria-label={createLabel}
          className="rounded-md p-1 text-primary transition-colors hover:bg-primary/10"
          onClick={() => void navigate(`${basePath}/create`)}
          data-testid="item-create"
        >
          <Plus size={18} aria-hidden="true" />
        </button>
      </div>
      <IncompleteListNotice />
      {loading ? (
        <div className="flex flex-1 items-start justify-center pt-8" role="status" aria-busy="true" data-testid="item-list-loading">
          <div className="h-6 w-6 animate-spin rounded-full border-2 border-primary border-t-transparent" />
        </div>
      ) : shown.length === 0 ? (
        <p className="px-4 py-6 text-center text-sm text-text-muted" data-testid="item-list-empty">
          {t("NothingHere")}
        </p>
      ) : (
        <WindowedRows items={shown} routeId={routeId} renderSubtitle={renderSubtitle} onOpen={openItem} />
      )}
    </div>
  );
}

interface WindowedRowsProps {
  items: readonly ItemView[];
  routeId: string | undefined;
  renderSubtitle?: SubtitleRule;
  onOpen(id: string): void;
}

/** The scrolling body: a spacer as tall as every row, and only the rows in view inside it. */
function WindowedRows({ items, routeId, renderSubtitle, onOpen }: WindowedRowsProps) {
  const bodyRef = useRef<HTMLDivElement>(null);
  const rowHeight = renderSubtitle ? ROW_HEIGHT_WITH_SUBTITLE : ROW_HEIGHT;
  // Only the first row in view is state: scrolling within one row draws nothing anew.
  const [firstRow, setFirstRow] = useState(0);
  const [viewport, setViewport] = useState(UNMEASURED_VIEWPORT);

  const measure = useCallback(() => {
    const body = bodyRef.current;
    if (!body) return;
    setFirstRow(Math.floor(body.scrollTop / rowHeight));
    if (body.clientHeight > 0) setViewport(body.clientHeight);
  }, [rowHeight]);

  // A shorter list (a new search letter) pulls the scroll position back; read it again.
  useLayoutEffect(measure, [measure, items.length]);
  useLayoutEffect(() => {
    const body = bodyRef.current;
    if (!body || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(body);
    return () => observer.disconnect();
  }, [measure]);

  const { start, end } = rowWindow(firstRow * rowHeight, viewport, rowHeight, items.length, OVERSCAN_ROWS);
  const rows = [];
  for (let index = start; index < end; index += 1) {
    const item = items[index]!;
    rows.push(
      <ItemRow
        key={String(item.id)}
        item={item}
        top={index * rowHeight}
        height={rowHeight}
        selected={isSelectedItem(item.id, routeId)}
        subtitle={renderSubtitle?.(item)}
        onOpen={onOpen}
      />,
    );
  }

  return (
    <div ref={bodyRef} className="min-h-0 flex-1 overflow-y-auto" onScroll={measure} data-testid="item-list-body">
      <div className="relative w-full" style={{ height: items.length * rowHeight }} role="list">
        {rows}
      </div>
    </div>
  );
}

interface ItemRowProps {
  item: ItemView;
  top: number;
  height: number;
  selected: boolean;
  subtitle: string | undefined;
  onOpen(id: string): void;
}

const ItemRow = memo(function ItemRow({ item, top, height, selected, subtitle, onOpen }: ItemRowProps) {
  const title = typeof item.title === "string" ? item.title : "";
  const url = typeof item.url === "string" ? item.url : "";
  return (
    <button
      type="button"
      role="listitem"
      style={{ top, height }}
      className={`absolute left-0 flex w-full items-center gap-3 border-l-2 px-4 text-left transition-colors ${
        selected ? "border-primary bg-primary/5" : "border-transparent hover:bg-surface-secondary"
      }`}
      aria-current={selected ? "true" : undefined}
      onClick={() => onOpen(String(item.id))}
      data-testid="item-row"
      data-item-id={String(item.id)}
    >
      <ItemIcon url={url} name={title} size={28} />
      <span className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-sm font-medium text-text-primary">{title || UNTRANSLATED.untitledItem}</span>
        {subtitle !== undefined && <span className="truncate text-xs text-text-muted">{subtitle}</span>}
      </span>
      {item.is_favorite === true && (
        <span className="shrink-0 text-warning" aria-hidden="true">
          ★
        </span>
      )}
    </button>
  );
});
