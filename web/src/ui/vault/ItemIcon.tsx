import { memo, useCallback, useEffect, useSyncExternalStore } from "react";
import { FAVICON_ORIGIN } from "./buildSettings";
import { iconOutcome, markIconFailed, wantIcon, watchIcon } from "./iconLoads";
import { faviconUrl, iconHost, iconLetter } from "./itemIconRules";

export interface ItemIconProps {
  url: string;
  name?: string;
  size?: number;
}

const noWatch = () => () => {};

/** The site icon of an item's address once it has arrived; until then, and without one, its letter tile. */
export const ItemIcon = memo(function ItemIcon({ url, name = "", size = 32 }: ItemIconProps) {
  const host = iconHost(url);
  // Read from the shared outcome, so a row drawn at any moment, before or after
  // its host's load has settled, shows what every other row of that host shows.
  const watch = useCallback((onChange: () => void) => (host === null ? noWatch() : watchIcon(host, onChange)), [host]);
  const outcome = useSyncExternalStore(watch, () => (host === null ? "failed" : iconOutcome(host)));
  const box = { width: size, height: size };

  // Wanted while drawn: a row that scrolls out of view before its host's load
  // started takes its place in the queue with it.
  useEffect(() => (host === null ? undefined : wantIcon(host)), [host]);

  if (outcome === "loaded" && host !== null) {
    return (
      <img
        src={faviconUrl(FAVICON_ORIGIN, host)}
        alt={name}
        style={box}
        className="shrink-0 rounded object-contain"
        decoding="async"
        referrerPolicy="no-referrer"
        draggable={false}
        onError={() => markIconFailed(host)}
        data-testid="item-icon-image"
      />
    );
  }
  return (
    <div
      style={box}
      className="flex shrink-0 items-center justify-center rounded bg-primary/10 text-sm font-semibold text-primary"
      aria-hidden="true"
      data-testid="item-icon-letter"
      data-icon-outcome={outcome}
    >
      {iconLetter(name)}
    </div>
  );
});
