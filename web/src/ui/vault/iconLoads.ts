import { FAVICON_ORIGIN } from "./buildSettings";
import { faviconUrl } from "./itemIconRules";

// The one load of each host's site icon in this page life, made off the page: a
// picture that fails inside the page is laid out as the web view's broken-image
// box, whose first use loads the icon theme and holds the next frame back by
// hundreds of milliseconds. The rows draw their letter meanwhile, and the picture
// only once it has arrived.

/** "pending" until the picture has arrived ("loaded") or will not ("failed"). */
export type IconOutcome = "pending" | "loaded" | "failed";

/**
 * How long a picture may take. Without a network, or on one that drops packets,
 * a load can hang far longer; one that has not answered by then counts as failed
 * for the rest of the page life.
 */
export const ICON_LOAD_TIMEOUT_MS = 5000;

const outcomes = new Map<string, IconOutcome>();
const watchers = new Map<string, Set<() => void>>();

export function iconOutcome(host: string): IconOutcome {
  return outcomes.get(host) ?? "pending";
}

function settle(host: string, outcome: IconOutcome): void {
  if (outcomes.get(host) === outcome) return;
  outcomes.set(host, outcome);
  for (const watcher of watchers.get(host) ?? []) watcher();
}

/** Starts the host's load, once per page life: every later call, settled or not, does nothing. */
export function loadIcon(host: string): void {
  if (outcomes.has(host)) return;
  outcomes.set(host, "pending");
  const probe = new Image();
  probe.referrerPolicy = "no-referrer";
  let finished = false;
  // The first outcome holds: an answer after the timeout is not shown.
  const finish = (outcome: "loaded" | "failed") => {
    if (finished) return;
    finished = true;
    clearTimeout(timer);
    probe.onload = null;
    probe.onerror = null;
    settle(host, outcome);
  };
  const timer = setTimeout(() => {
    finish("failed");
    probe.removeAttribute("src");
  }, ICON_LOAD_TIMEOUT_MS);
  // Decoded before it counts as arrived: a row that swaps its letter for it has nothing left to wait for.
  probe.onload = () => void probe.decode().then(() => finish("loaded"), () => finish("failed"));
  probe.onerror = () => finish("failed");
  probe.src = faviconUrl(FAVICON_ORIGIN, host);
}

/** A picture that had arrived failed after all (gone from the cache): the letter from now on. */
export function markIconFailed(host: string): void {
  settle(host, "failed");
}

/** Calls `onChange` whenever the host's outcome changes; answers the unsubscription. */
export function watchIcon(host: string, onChange: () => void): () => void {
  const set = watchers.get(host) ?? new Set();
  watchers.set(host, set);
  set.add(onChange);
  return () => {
    set.delete(onChange);
    if (set.size === 0 && watchers.get(host) === set) watchers.delete(host);
  };
}
