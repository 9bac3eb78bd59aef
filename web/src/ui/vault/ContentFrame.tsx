import type { ReactNode } from "react";
import { NotificationToasts } from "../components/NotificationToasts";
import { SearchBox } from "./SearchBox";

/** The header bar with the search field, the page area, and the vault's one toast stack. */
export function ContentFrame({ children }: { children: ReactNode }) {
  return (
    <div className="flex h-full min-w-0 flex-1 flex-col bg-surface">
      {/* A double click on the bar toggles maximised size; the window moves by its system title bar. */}
      <header className="flex h-12 shrink-0 items-center border-b border-border bg-header-bg px-4" data-tornvale-drag-region="" data-testid="content-header">
        <SearchBox />
      </header>
      {/* Pages scroll inside themselves. */}
      <main className="flex min-h-0 flex-1 overflow-hidden">{children}</main>
      <NotificationToasts />
    </div>
  );
}
