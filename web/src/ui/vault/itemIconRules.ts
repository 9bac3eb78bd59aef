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

/** What a tile shows for a title without a letter or a digit. */
export const NEUTRAL_ICON_GLYPH = "?";

// A letter or a decimal digit with the combining marks that follow it. Blanks,
// zero-width and direction marks, a leading combining mark, punctuation and
// pictographs before it are passed over: drawn first, they would leave the tile
// blank or hold a stray sign.
const FIRST_LETTER = /[\p{L}\p{Nd}]\p{M}*/u;

/** The letter of the tile: the title's first letter or digit in upper case, the neutral glyph without one. */
export function iconLetter(name: string): string {
  const first = FIRST_LETTER.exec(name.normalize("NFC"))?.[0];
  return first === undefined ? NEUTRAL_ICON_GLYPH : first.toUpperCase().normalize("NFC");
}
