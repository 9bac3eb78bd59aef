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
}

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

  let head: ResponseHead;
  try {
    head = await Promise.race([invoke<ResponseHead>("plugin:http|fetch_send", { rid }), aborted]);
  } catch (error) {
    if (onAbort) signal?.removeEventListener("abort", onAbort);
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
    stream = new ReadableStream<Uint8Array>({
      async pull(controller) {
        try {
          const next = await Promise.race([invoke<BodyChunk>("plugin:http|fetch_read_body", { rid }), aborted]);
          if (next.done) {
            finished = true;
            if (onAbort) signal?.removeEventListener("abort", onAbort);
            controller.close();
          } else {
            controller.enqueue(decodeBase64(next.chunk));
          }
        } catch (error) {
          finished = true;
          if (onAbort) signal?.removeEventListener("abort", onAbort);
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
