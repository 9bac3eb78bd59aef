// A fetch-compatible client over the window host's HTTP plug-in. Inside the desktop
// shell every server request goes out through the host (which checks its URL scope
// first); the answer is a real Response whose body streams in as the host reads it.
//
// Protocol (one resource id per request):
//   "plugin:http|fetch" {method, url, headers: [[name, value]], body: base64 | null, connectTimeout}
//                                   -> rid
//   "plugin:http|fetch_send" {rid}  -> {status, statusText, headers: [[name, value]], url, rid}
//   "plugin:http|fetch_read_body" {rid} -> {chunk: base64, done: false} ... then {chunk: "", done: true}
//   "plugin:http|fetch_cancel" {rid}, "plugin:http|fetch_cancel_body" {rid} -> null
//
// The host ends a request whose server has sent nothing for half a minute, and a
// body past MAX_RESPONSE_BYTES; the page holds to the same ceiling, and ends a
// step the host has not answered within REQUEST_IDLE_TIMEOUT_MS itself.

import { decodeBase64 } from "./base64";
import { invoke } from "./bridge";

interface ResponseHead {
  status: number;
  statusText: string;
  headers: [string, string][];
  url: string;
  rid: number;
}

interface BodyChunk {
  chunk: string;
  done: boolean;
}

export interface DesktopRequestInit extends RequestInit {
  /** Milliseconds until the response head must have arrived. */
  connectTimeout?: number;
  /** Milliseconds the page waits for each answer of the host; REQUEST_IDLE_TIMEOUT_MS when not given. */
  idleTimeout?: number;
  /** The most decoded bytes the body may have; MAX_RESPONSE_BYTES when not given. */
  maxResponseBytes?: number;
}

/**
 * What one answer may weigh once decoded, as the host counts it too: an
 * organization's full page of 5,000 items weighs about 4.5 MiB (11 MiB with a
 * kilobyte of notes in each), and a small gzip answer can inflate to gigabytes.
 */
export const MAX_RESPONSE_BYTES = 64 * 1024 * 1024;

/**
 * How long the page waits for the host's answer to one step of a request (its
 * head, or the next piece of its body). The host gives up on a server that
 * sends nothing for half a minute and says so; this is the page's own end for a
 * step the host never answers. A head may take three such silences that each
 * end in time (connecting, the TLS handshake, the wait for the answer).
 */
export const REQUEST_IDLE_TIMEOUT_MS = 90_000;

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304]);

export function encodeBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000;
  for (let i = 0; i < bytes.length; i += step) {
    binary += String.fromCharCode(...bytes.subarray(i, i + step));
  }
  return btoa(binary);
}

export { decodeBase64 };

function abortError(signal: AbortSignal | null | undefined): unknown {
  return signal?.reason ?? new DOMException("The operation was aborted.", "AbortError");
}

// The host answers failures with plain texts; fetch reports them as TypeErrors.
function networkError(error: unknown): TypeError {
  return new TypeError(typeof error === "string" ? error : error instanceof Error ? error.message : String(error));
}

// Error texts name the URL as the host's do: without user info, query and
// fragment, which may carry secrets or e-mail addresses (the page logs them).
function shownUrl(url: string): string {
  try {
    const parsed = new URL(url);
    return parsed.origin + parsed.pathname;
  } catch {
    return "";
  }
}

/** The page's own end of a request the host still holds: the page lets the host's side go. */
class PageRefusal extends Error {}

/** The host's answer to one step, or a rejection once it has not come within `ms`. */
function withinTime<T>(step: Promise<T>, ms: number, url: string): Promise<T> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, reject) => {
    timer = setTimeout(() => reject(new PageRefusal(`Request timed out: ${shownUrl(url)}`)), ms);
  });
  return Promise.race([step, late]).finally(() => clearTimeout(timer));
}

type HeaderList = [string, string][];

// The names travel in the caller's spelling and order (a Headers object would
// lower-case and sort them); only a Headers object given as such has lost them.
function headerList(given: HeadersInit | undefined): HeaderList {
  if (given === undefined) return [];
  if (given instanceof Headers) return [...given.entries()];
  if (Array.isArray(given)) return given.map(([name, value]) => [String(name), String(value)]);
  return Object.entries(given).map(([name, value]) => [name, String(value)]);
}

function hasHeader(headers: HeaderList, name: string): boolean {
  return headers.some(([given]) => given.toLowerCase() === name);
}

async function requestBody(body: BodyInit | null | undefined, headers: HeaderList): Promise<string | null> {
  if (body === null || body === undefined) return null;
  // Response knows how to serialise every BodyInit, and which Content-Type it implies.
  const serialised = new Response(body);
  const implied = serialised.headers.get("content-type");
  if (implied && !hasHeader(headers, "content-type")) headers.push(["Content-Type", implied]);
  return encodeBase64(new Uint8Array(await serialised.arrayBuffer()));
}

/** Sends a request through the host's HTTP plug-in; behaves like window.fetch. */
export async function fetch(input: RequestInfo | URL, init: DesktopRequestInit = {}): Promise<Response> {
  const isRequest = typeof Request !== "undefined" && input instanceof Request;
  const url = isRequest ? (input as Request).url : String(input);
  const method = (init.method ?? (isRequest ? (input as Request).method : "GET")).toUpperCase();
  const headers = headerList(init.headers ?? (isRequest ? (input as Request).headers : undefined));
  const signal = init.signal ?? (isRequest ? (input as Request).signal : undefined);
  const source = init.body !== undefined ? init.body : isRequest ? await (input as Request).arrayBuffer() : null;
  if (signal?.aborted) throw abortError(signal);

  const body = method === "GET" || method === "HEAD" ? null : await requestBody(source, headers);
  let rid: number;
  try {
    rid = await invoke<number>("plugin:http|fetch", {
      method,
      url,
      headers,
      body,
      connectTimeout: init.connectTimeout ?? null,
    });
  } catch (error) {
    throw networkError(error);
  }

  let finished = false;
  const cancel = (command: "fetch_cancel" | "fetch_cancel_body") => {
    if (finished) return;
    finished = true;
    invoke(`plugin:http|${command}`, { rid }).catch(() => {
      // Already gone on the host's side: nothing is left to release.
    });
  };

  let onAbort: (() => void) | undefined;
  const aborted = new Promise<never>((_, reject) => {
    onAbort = () => {
      cancel("fetch_cancel");
      reject(abortError(signal));
    };
    signal?.addEventListener("abort", onAbort, { once: true });
  });
  aborted.catch(() => {});

  const idleTimeout = init.idleTimeout ?? REQUEST_IDLE_TIMEOUT_MS;
  const maxResponseBytes = init.maxResponseBytes ?? MAX_RESPONSE_BYTES;
  let head: ResponseHead;
  try {
    head = await withinTime(Promise.race([invoke<ResponseHead>("plugin:http|fetch_send", { rid }), aborted]), idleTimeout, url);
  } catch (error) {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
    if (error instanceof PageRefusal) cancel("fetch_cancel");
    finished = true;
    if (signal?.aborted) throw abortError(signal);
    throw networkError(error);
  }

  const responseHeaders = new Headers();
  for (const [name, value] of head.headers) responseHeaders.append(name, value);

  let stream: ReadableStream<Uint8Array> | null = null;
  if (NULL_BODY_STATUSES.has(head.status) || method === "HEAD") {
    cancel("fetch_cancel_body");
    if (onAbort) signal?.removeEventListener("abort", onAbort);
  } else {
    let received = 0;
    stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const read = Promise.race([invoke<BodyChunk>("plugin:http|fetch_read_body", { rid }), aborted]);
          const next = await withinTime(read, idleTimeout, url);
          if (next.done) {
            finished = true;
            if (onAbort) signal?.removeEventListener("abort", onAbort);
            controller.close();
            return;
          }
          const bytes = decodeBase64(next.chunk);
          received += bytes.length;
          if (received > maxResponseBytes) {
            throw new PageRefusal(`Response too large: more than ${Math.floor(maxResponseBytes / (1024 * 1024))} MiB (${shownUrl(url)})`);
          }
          controller.enqueue(bytes);
        } catch (error) {
          if (onAbort) signal?.removeEventListener("abort", onAbort);
          if (error instanceof PageRefusal) cancel("fetch_cancel_body");
          finished = true;
          controller.error(signal?.aborted ? abortError(signal) : networkError(error));
        }
      },
      cancel() {
        if (onAbort) signal?.removeEventListener("abort", onAbort);
        cancel("fetch_cancel_body");
      },
    });
  }

  const response = new Response(stream, {
    status: head.status,
    statusText: head.statusText,
    headers: responseHeaders,
  });
  Object.defineProperty(response, "url", { value: head.url });
  return response;
}
