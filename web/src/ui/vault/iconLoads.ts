import { FAVICON_ORIGIN } from "./buildSettings";
import { faviconUrl } from "./itemIconRules";

// The one load of each host's site icon in this page life, made off the page: a
// picture that fails inside the page is laid out as the web view's broken-image
// box, whose first use loads the icon theme and holds the next frame back by
// hundreds of milliseconds. The rows draw their letter meanwhile, and the picture
// only once it has arrived.
//
// Every icon comes from the one favicon origin, to which the web view opens at
// most six connections over HTTP/1.1 and queues the rest of its requests. A list
// that shows many hosts at once would leave most of them in that queue, with
// their timeouts running and their rows perhaps long gone. So the loads wait in
// a queue of their own, start no more than the web view serves at once, and a
// host leaves the queue when the last row that wants it is no longer drawn.

/** "pending" until the picture has arrived ("loaded") or will not ("failed"). */
export type IconOutcome = "pending" | "loaded" | "failed";

/**
 * How long a picture may take from the moment its request starts. Without a
 * network, or on one that drops packets, a load can hang far longer; one that has
 * not answered by then counts as failed for the rest of the page life.
 */
export const ICON_LOAD_TIMEOUT_MS = 5000;

/** Loads running at once: what the web view opens to one host over HTTP/1.1. */
export const ICON_LOADS_AT_ONCE = 6;

/** Hosts whose load has started, with its outcome so far. */
const outcomes = new Map<string, IconOutcome>();
/** Hosts waiting for a free load, in the order they were first wanted, with the number of rows that want them. */
const waiting = new Map<string, number>();
const watchers = new Map<string, Set<() => void>>();
let running = 0;

export function iconOutcome(host: string): IconOutcome {
  return outcomes.get(host) ?? "pending";
}

function settle(host: string, outcome: IconOutcome): void {
  if (outcomes.get(host) === outcome) return;
  outcomes.set(host, outcome);
  for (const watcher of watchers.get(host) ?? []) watcher();
}

function startWaiting(): void {
  for (const [host] of waiting) {
    if (running >= ICON_LOADS_AT_ONCE) return;
    waiting.delete(host);
    start(host);
  }
}

function start(host: string): void {
  outcomes.set(host, "pending");
  running += 1;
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
    running -= 1;
    settle(host, outcome);
    startWaiting();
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

/**
 * A drawn row wants the host's icon: its load joins the queue, once per page life
 * (a host whose load has started or settled is not loaded again). Answers the
 * row's release, to be called when the row is no longer drawn: a host that no
 * drawn row wants any more leaves the queue if its load has not started.
 */
export function wantIcon(host: string): () => void {
  if (outcomes.has(host)) return () => {};
  waiting.set(host, (waiting.get(host) ?? 0) + 1);
  startWaiting();
  let released = false;
  return () => {
    if (released) return;
    released = true;
    const rows = waiting.get(host);
    if (rows === undefined) return;
    if (rows > 1) waiting.set(host, rows - 1);
    else waiting.delete(host);
  };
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
