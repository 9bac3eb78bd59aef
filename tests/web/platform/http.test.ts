import { afterEach, describe, expect, it } from "vitest";
import { decodeBase64, encodeBase64, fetch } from "../../../web/src/platform/http";

type Args = Record<string, unknown>;

interface FakeResponse {
  status?: number;
  statusText?: string;
  headers?: [string, string][];
  chunks?: string[];
  sendError?: string;
  fetchError?: string;
}

// The host's side of the HTTP protocol, answering from one prepared response.
function installHost(answer: FakeResponse) {
  const calls: { cmd: string; args: Args }[] = [];
  let chunks = [...(answer.chunks ?? [])];
  let sendRelease: (() => void) | undefined;
  const host = {
    calls,
    holdSend: false,
    // Reads that the host never answers.
    holdReads: false,
    releaseSend: () => sendRelease?.(),
    invoke: async (cmd: string, args: Args): Promise<unknown> => {
      calls.push({ cmd, args });
      switch (cmd) {
        case "plugin:http|fetch":
          if (answer.fetchError) throw answer.fetchError;
          return 7;
        case "plugin:http|fetch_send":
          if (host.holdSend) await new Promise<void>((r) => (sendRelease = r));
          if (answer.sendError) throw answer.sendError;
          return {
            status: answer.status ?? 200,
            statusText: answer.statusText ?? "OK",
            headers: answer.headers ?? [],
            url: String(calls[0]?.args.url),
            rid: 7,
          };
        case "plugin:http|fetch_read_body": {
          if (host.holdReads) return new Promise(() => {});
          const next = chunks.shift();
          return next === undefined ? { chunk: "", done: true } : { chunk: encodeBase64(new TextEncoder().encode(next)), done: false };
        }
        case "plugin:http|fetch_cancel":
        case "plugin:http|fetch_cancel_body":
          chunks = [];
          return null;
      }
      throw `command ${cmd} not found`;
    },
    transformCallback: () => 1,
    unregisterCallback: () => {},
    metadata: { windowLabel: "main" },
  };
  window.__TORNVALE_INTERNALS__ = host;
  return host;
}

const commands = (host: ReturnType<typeof installHost>) => host.calls.map((c) => c.cmd.replace("plugin:http|", ""));

describe("desktop fetch", () => {
  afterEach(() => {
    delete window.__TORNVALE_INTERNALS__;
  });

  it("sends method, headers and a base64 body, and implies the body's content type", async () => {
    const host = installHost({});
    await fetch("https://vault.example/auth/signin", {
      method: "post",
      headers: { Authorization: "Bearer abc", Accept: "application/json" },
      body: '{"email":"ü"}',
    });
    const sent = host.calls[0]!.args;
    expect(sent.method).toBe("POST");
    expect(sent.url).toBe("https://vault.example/auth/signin");
    // Names as given and in the given order; the implied type comes last.
    expect(sent.headers).toEqual([
      ["Authorization", "Bearer abc"],
      ["Accept", "application/json"],
      ["Content-Type", "text/plain;charset=UTF-8"],
    ]);
    expect(new TextDecoder().decode(decodeBase64(sent.body as string))).toBe('{"email":"ü"}');
  });

  it("keeps an explicit content type in any spelling and sends no body for GET", async () => {
    const host = installHost({});
    await fetch("https://vault.example/x", { method: "PUT", headers: [["content-TYPE", "application/json"], ["X-B", "2"]], body: "{}" });
    await fetch("https://vault.example/y", { headers: new Headers({ "X-A": "1" }) });
    expect(host.calls[0]!.args.headers).toEqual([["content-TYPE", "application/json"], ["X-B", "2"]]);
    // A Headers object knows its names only in lower case.
    expect(host.calls.find((c, i) => i > 0 && c.cmd === "plugin:http|fetch")!.args.headers).toEqual([["x-a", "1"]]);
    expect(host.calls.find((c, i) => i > 0 && c.cmd === "plugin:http|fetch")!.args.body).toBeNull();
  });

  it("answers a real Response whose body streams in chunk by chunk", async () => {
    installHost({
      status: 201,
      statusText: "Created",
      headers: [["Content-Type", "application/json"], ["Set-Cookie", "a=1"], ["X-Multi", "a"], ["X-Multi", "b"]],
      chunks: ['{"items":', "[1,2,", "3]}"],
    });
    const response = await fetch("https://vault.example/api/organizations");
    expect(response).toBeInstanceOf(Response);
    expect(response.status).toBe(201);
    expect(response.statusText).toBe("Created");
    expect(response.ok).toBe(true);
    expect(response.url).toBe("https://vault.example/api/organizations");
    expect(response.headers.get("x-multi")).toBe("a, b");

    const reader = response.body!.getReader();
    const first = await reader.read();
    expect(new TextDecoder().decode(first.value)).toBe('{"items":');
    reader.releaseLock();
    expect(await response.json().catch(() => "locked")).toBe("locked");
  });

  it("parses a whole streamed body and frees the host's resource at its end", async () => {
    const host = installHost({ chunks: ['{"a":', "1}"] });
    const response = await fetch("http://127.0.0.1:8080/x");
    expect(await response.json()).toEqual({ a: 1 });
    expect(commands(host)).toEqual(["fetch", "fetch_send", "fetch_read_body", "fetch_read_body", "fetch_read_body"]);
  });

  it("gives a null body for 204 and releases the host's body at once", async () => {
    const host = installHost({ status: 204, statusText: "No Content" });
    const response = await fetch("https://vault.example/api/org-items/1", { method: "DELETE" });
    expect(response.body).toBeNull();
    expect(commands(host)).toContain("fetch_cancel_body");
  });

  it.each([
    ["a URL outside the scope", { fetchError: "url not allowed on the configured scope: http://[::1]:8080/" }],
    ["a connection failure", { sendError: "error sending request (http://127.0.0.1:1/): Connection refused" }],
  ])("rejects with a TypeError carrying the host's text for %s", async (_, answer: FakeResponse) => {
    installHost(answer);
    const text = answer.fetchError ?? answer.sendError!;
    await expect(fetch("http://[::1]:8080/")).rejects.toThrow(new TypeError(text));
  });

  it("cancels the host's request when the signal aborts while waiting", async () => {
    const host = installHost({});
    host.holdSend = true;
    const controller = new AbortController();
    const pending = fetch("https://vault.example/slow", { signal: controller.signal });
    await new Promise((r) => setTimeout(r, 0));
    controller.abort();
    await expect(pending).rejects.toMatchObject({ name: "AbortError" });
    expect(commands(host)).toContain("fetch_cancel");
    host.releaseSend();
  });

  it("does not call the host for an already aborted signal", async () => {
    const host = installHost({});
    await expect(fetch("https://vault.example/", { signal: AbortSignal.abort() })).rejects.toMatchObject({
      name: "AbortError",
    });
    expect(host.calls).toEqual([]);
  });

  it.each([
    ["its head", "holdSend", "fetch_cancel"],
    ["the next piece of its body", "holdReads", "fetch_cancel_body"],
  ] as const)("gives up on a host that does not answer %s in time, and lets the host's request go", async (_, hold, release) => {
    const host = installHost({ chunks: ["never read"] });
    host[hold] = true;
    const text = fetch("https://vault.example/auth/prelogin?email=a%40b.example", { idleTimeout: 20 }).then((r) => r.text());
    await expect(text).rejects.toThrow(new TypeError("Request timed out: https://vault.example/auth/prelogin"));
    expect(commands(host)).toContain(release);
    host.releaseSend();
  });

  it("refuses a body that decodes to more than the ceiling, and accepts one of exactly its size", async () => {
    const half = "x".repeat(512 * 1024);
    const whole = installHost({ chunks: [half, half] });
    expect((await (await fetch("https://vault.example/items", { maxResponseBytes: 1024 * 1024 })).text()).length).toBe(1024 * 1024);
    expect(commands(whole)).not.toContain("fetch_cancel_body");

    const over = installHost({ chunks: [half, half, "x", half] });
    const response = await fetch("https://vault.example/items?q=1", { maxResponseBytes: 1024 * 1024 });
    await expect(response.text()).rejects.toThrow(new TypeError("Response too large: more than 1 MiB (https://vault.example/items)"));
    expect(commands(over)).toContain("fetch_cancel_body");
    expect(commands(over).filter((c) => c === "fetch_read_body")).toHaveLength(3);
  });

  it("cancelling the body stream releases the host's body", async () => {
    const host = installHost({ chunks: ["a", "b", "c"] });
    const response = await fetch("https://vault.example/big");
    await response.body!.cancel();
    expect(commands(host)).toContain("fetch_cancel_body");
  });
});

describe("base64 chunk encoding", () => {
  it("round-trips every byte value and large buffers", () => {
    const bytes = new Uint8Array(70_000).map((_, i) => (i * 31) % 256);
    expect(decodeBase64(encodeBase64(bytes))).toEqual(bytes);
    expect(encodeBase64(new Uint8Array([0, 255, 128]))).toBe("AP+A");
  });
});
