import { memo, useState } from "react";
import { FAVICON_ORIGIN } from "./buildSettings";
import { faviconUrl, iconHost, iconLetter } from "./itemIconRules";

export interface ItemIconProps {
  url: string;
  name?: string;
  size?: number;
}

// Hosts whose icon failed in this page life. Without a network every row of a
// long list would otherwise ask again, and flash its picture before the letter.
const failedHosts = new Set<string>();

/** The site icon of an item's address, or its letter tile. */
export const ItemIcon = memo(function ItemIcon({ url, name = "", size = 32 }: ItemIconProps) {
  const host = iconHost(url);
  // Remembers the host whose picture failed, so a new address gets a new try.
  const [failedHost, setFailedHost] = useState<string | null>(null);
  const box = { width: size, height: size };

  if (host !== null && failedHost !== host && !failedHosts.has(host)) {
    return (
      <img
        src={faviconUrl(FAVICON_ORIGIN, host)}
        alt={name}
        style={box}
        className="shrink-0 rounded object-contain"
        loading="lazy"
        decoding="async"
        referrerPolicy="no-referrer"
        draggable={false}
        onError={() => {
          failedHosts.add(host);
          setFailedHost(host);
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
