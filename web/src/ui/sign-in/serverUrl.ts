// The server address typed on the sign-in form, turned into the base address the
// vault client talks to. Plain HTTP is only for a server on this machine.

const SCHEME_PREFIX = /^[a-zA-Z][a-zA-Z0-9+.-]*:\/\//;
const LOOPBACK_HOSTS = new Set(["localhost", "127.0.0.1", "::1", "[::1]"]);

/** The base address to sign in to, "" for the default server, or null when the text is not acceptable. */
export function normalizeServerUrl(text: string): string | null {
  const trimmed = text.trim();
  if (!trimmed) return "";
  const candidate = SCHEME_PREFIX.test(trimmed) ? trimmed : `https://${trimmed}`;
  let url: URL;
  try {
    url = new URL(candidate);
  } catch {
    return null;
  }
  const loopback = LOOPBACK_HOSTS.has(url.hostname);
  if (url.protocol !== "https:" && !(url.protocol === "http:" && loopback)) return null;
  url.pathname = "";
  url.search = "";
  url.hash = "";
  const serialized = url.href;
  return serialized.endsWith("/") ? serialized.slice(0, -1) : serialized;
}
