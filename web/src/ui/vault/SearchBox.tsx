import { Search } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useUiStore } from "../../platform/uiStore";

/** The header's search field; its text is shared by every item list and kept across pages. */
export function SearchBox() {
  const { t } = useTranslation();
  const searchQuery = useUiStore((state) => state.searchQuery);
  const setSearchQuery = useUiStore((state) => state.setSearchQuery);
  return (
    // The header around it is the window's drag region; a double click that
    // selects a word here must not also maximise the window.
    <div className="relative w-72" onMouseDown={(event) => event.stopPropagation()}>
      <Search size={16} className="pointer-events-none absolute left-2.5 top-1/2 -translate-y-1/2 text-text-muted" aria-hidden="true" />
      <input
        type="search"
        value={searchQuery}
        onChange={(event) => setSearchQuery(event.target.value)}
        placeholder={t("SearchPlaceholder")}
        aria-label={t("SearchPlaceholder")}
        spellCheck={false}
        autoComplete="off"
        className="w-full rounded-lg border border-border bg-surface-secondary py-1.5 pl-8 pr-2 text-[13px] text-text-primary placeholder:text-text-muted focus:border-primary focus:outline-none focus:ring-2 focus:ring-primary/50"
        data-testid="search-box"
      />
    </div>
  );
}
