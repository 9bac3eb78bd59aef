// Which picture an item's icon shows: the site icon of its address's host, or a
// letter tile when there is no host (or the picture does not load).

/** The host name of an item's address; a bare host gets "https://" in front. Null when there is none. */
export function iconHost(url: string): string | null {
  if (!url) return null;
  try {
    const host = new URL(url.includes("://") ? url : `https://${url}`).hostname;
    return host || null;
  } catch {
    return null;
  }
}

/** The site icon's address at the favicon service. */
export function faviconUrl(origin: string, host: string): string {
  return `${origin}/ip3/${encodeURIComponent(host)}.ico`;
}

/** The letter of the tile: the name's first character in upper case, "?" without a name. */
export function iconLetter(name: string): string {
  // By code point, so a name that starts with an emoji or an astral letter keeps it whole.
  const first = Array.from(name)[0];
  return first === undefined ? "?" : first.toUpperCase();
}
