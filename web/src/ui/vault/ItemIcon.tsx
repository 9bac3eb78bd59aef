import { memo, useEffect, useState } from "react";
import { FAVICON_ORIGIN } from "./buildSettings";
import { faviconUrl, iconHost, iconLetter } from "./itemIconRules";

export interface ItemIconProps {
  url: string;
  name?: string;
  size?: number;
}

type IconState = "loading" | "loaded" | "failed";

// What each host's picture did in this page life, and the one load of a host whose
// answer is still out. Without a network every row of a long list would otherwise
// ask again, and flash its picture before the letter.
const hostStates = new Map<string, IconState>();
const pendingLoads = new Map<string, Promise<void>>();

// The picture is loaded off the page first and drawn only once it has arrived. A
// picture that fails inside the page is laid out and painted as the web view's
// broken-image box, whose first use loads the icon theme: the frame with a new
// search's rows would wait hundreds of milliseconds for it.
function loadIcon(host: string): Promise<void> {
  let pending = pendingLoads.get(host);
  if (!pending) {
    hostStates.set(host, "loading");
    pending = new Promise<void>((resolve) => {
      const probe = new Image();
      probe.referrerPolicy = "no-referrer";
      const settle = (state: IconState) => {
        hostStates.set(host, state);
        pendingLoads.delete(host);
        resolve();
      };
      probe.onload = () => settle("loaded");
      probe.onerror = () => settle("failed");
      probe.src = faviconUrl(FAVICON_ORIGIN, host);
    });
    pendingLoads.set(host, pending);
  }
  return pending;
}

/** The site icon of an item's address, or its letter tile. */
export const ItemIcon = memo(function ItemIcon({ url, name = "", size = 32 }: ItemIconProps) {
  const host = iconHost(url);
  const [, redraw] = useState(0);
  const state = host === null ? "failed" : (hostStates.get(host) ?? "loading");
  const box = { width: size, height: size };

  useEffect(() => {
    if (host === null || state !== "loading") return;
    let shown = true;
    void loadIcon(host).then(() => {
      if (shown) redraw((n) => n + 1);
    });
    return () => {
      shown = false;
    };
  }, [host, state]);

  if (state === "loading") {
    // As an image that is still loading: an empty box of the icon's size.
    return <div style={box} className="shrink-0" aria-hidden="true" data-testid="item-icon-loading" />;
  }
  if (state === "loaded" && host !== null) {
    return (
      <img
        src={faviconUrl(FAVICON_ORIGIN, host)}
        alt={name}
        style={box}
        className="shrink-0 rounded object-contain"
        decoding="async"
        referrerPolicy="no-referrer"
        draggable={false}
        onError={() => {
          // Gone from the cache and failing now: the letter from here on.
          hostStates.set(host, "failed");
          redraw((n) => n + 1);
        }}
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
    >
      {iconLetter(name)}
    </div>
  );
});
