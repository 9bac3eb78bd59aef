// The front end's only road to the vault server. Every request carries the
// bearer token of the session; a 401 renews the token once through a refresh
// that all waiting requests share, and a session that cannot be renewed is
// ended by the auth-expired event (the user interface answers it with a logout).

import { isDesktopRuntime } from "../platform/bridge";
import { fetch as desktopFetch } from "../platform/http";
import { appLogger, newFlowId } from "../platform/logger";
import { deleteSessionSecret, getSessionSecret, setSessionSecret } from "../platform/sessionSecrets";

export const DEFAULT_SERVER_BASE_URL: string =
  (import.meta.env?.VITE_TORNVALE_SERVER_URL as string | undefined) || "https://vault.tornvale.io";

export const AUTH_EXPIRED_EVENT = "tornvale:auth-expired";

export interface AuthExpiredDetail {
  reason: "refresh_missing_token" | "refresh_failed";
  method: string;
  path: string;
  triggering_status: number;
  refresh_status?: number;
}

export interface ApiResponse<T = unknown> {
  status: number;
  data: T;
  headers: Record<string, string>;
}

export class ApiError extends Error {
  readonly response: ApiResponse;

  constructor(response: ApiResponse) {
    super(`Request failed with status ${response.status}`);
    this.name = "ApiError";
    this.response = response;
  }
}

export type FetchFunction = (input: string, init: RequestInit) => Promise<Response>;

interface RequestOptions {
  body?: unknown;
  retry?: boolean;
  headers?: Record<string, string>;
}

interface QueuedRequest {
  resume(accessToken: string): void;
  fail(error: unknown): void;
}

// Only the requests of signing in and out and the organization list are logged
// when they succeed; item traffic would drown the log.
const LOGGED_PATHS = new Set(["/auth/prelogin", "/auth/signin", "/auth/refresh", "/api/signout", "/api/organizations"]);

export function normalizeBaseUrl(input: string | null | undefined): string {
  const trimmed = (input ?? "").trim();
  if (!trimmed) return DEFAULT_SERVER_BASE_URL;
  return trimmed.replace(/\/+$/, "");
}

function originOf(url: string): string {
  try {
    return new URL(url).origin;
  } catch {
    return "invalid";
  }
}

function pathWithoutQuery(path: string): string {
  const cut = path.indexOf("?");
  return cut < 0 ? path : path.slice(0, cut);
}

function errorCategory(error: unknown): string {
  return error instanceof Error ? error.name : typeof error;
}

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

function elapsedMs(start: number): number {
  return Math.round(performance.now() - start);
}

function parseJson(text: string): unknown {
  if (!text) return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

export class ApiTransport {
  private baseURL = DEFAULT_SERVER_BASE_URL;
  private refreshing = false;
  private queue: QueuedRequest[] = [];
  private fetchOverride: FetchFunction | undefined;

  /** Replaces the fetch for every request (a host with a fetch of its own, or tests). */
  useFetch(fetchFunction: FetchFunction | undefined): void {
    this.fetchOverride = fetchFunction;
  }

  setBaseURL(input: string | null | undefined): void {
    this.baseURL = normalizeBaseUrl(input);
    void appLogger.info("http.base_url_set", "HTTP base URL updated", {
      input_empty: (input ?? "").trim() === "",
      base_origin: originOf(this.baseURL),
      browser_dev_mode: false,
      desktop_runtime: isDesktopRuntime(),
    });
  }

  getBaseURL(): string {
    return this.baseURL;
  }

  private fetchImpl(): { send: FetchFunction; name: "native" | "browser" } {
    const name = isDesktopRuntime() ? "native" : "browser";
    if (this.fetchOverride) return { send: this.fetchOverride, name };
    // Inside the desktop shell requests go through the host's HTTP plug-in, whose
    // scope decides which servers the page may reach.
    if (name === "native") return { send: (input, init) => desktopFetch(input, init), name };
    return { send: (input, init) => globalThis.fetch(input, init), name };
  }

  /** One request without the refresh logic. */
  async request<T = unknown>(method: string, path: string, options: RequestOptions = {}): Promise<ApiResponse<T>> {
    const url = this.baseURL + path;
    const requestId = newFlowId("req");
    const context = { request_id: requestId };
    const start = performance.now();
    const loggedPath = pathWithoutQuery(path);
    const baseOrigin = originOf(this.baseURL);
    const { send, name: fetchImpl } = this.fetchImpl();

    const headers: Record<string, string> = {
      "Content-Type": "application/json; charset=utf-8",
      Accept: "application/json, text/plain, */*",
    };
    const accessToken = getSessionSecret("access_token");
    if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
    Object.assign(headers, options.headers);
    const hasAuthHeader = Boolean(headers.Authorization);
    const logged = LOGGED_PATHS.has(loggedPath);

    if (logged) {
      void appLogger.info(
        "http.request_start",
        "HTTP request started",
        { method, path: loggedPath, base_origin: baseOrigin, fetch_impl: fetchImpl, has_auth_header: hasAuthHeader },
        context,
      );
    }

    let body: string | undefined;
    if (options.body !== undefined && options.body !== null) {
      body = typeof options.body === "string" ? options.body : JSON.stringify(options.body);
    }

    let response: Response;
    let text: string;
    try {
      response = await send(url, { method, headers, body });
      text = await response.text();
    } catch (error) {
      void appLogger.error(
        "http.request_failed",
        "HTTP request failed before a response was received",
        {
          method,
          path: loggedPath,
          base_origin: baseOrigin,
          duration_ms: elapsedMs(start),
          fetch_impl: fetchImpl,
          has_auth_header: hasAuthHeader,
          error_category: errorCategory(error),
          error: errorMessage(error),
        },
        context,
      );
      throw error;
    }

    const answerHeaders: Record<string, string> = {};
    response.headers.forEach((value, key) => {
      answerHeaders[key] = value;
    });
    const answer: ApiResponse<T> = { status: response.status, data: parseJson(text) as T, headers: answerHeaders };

    if (response.status >= 200 && response.status <= 299) {
      if (logged) {
        void appLogger.info(
          "http.response_success",
          "HTTP request completed successfully",
          {
            method,
            path: loggedPath,
            base_origin: baseOrigin,
            status: response.status,
            duration_ms: elapsedMs(start),
            fetch_impl: fetchImpl,
            has_auth_header: hasAuthHeader,
            retry: Boolean(options.retry),
          },
          context,
        );
      }
      return answer;
    }
    void appLogger.warn(
      "http.response_non_2xx",
      "HTTP request returned a non-success status",
      { method, path: loggedPath, base_origin: baseOrigin, status: response.status, duration_ms: elapsedMs(start), fetch_impl: fetchImpl },
      context,
    );
    throw new ApiError(answer as ApiResponse);
  }

  /** One request with the refresh logic: a 401 renews the token once and retries. */
  async send<T = unknown>(method: string, path: string, body?: unknown): Promise<ApiResponse<T>> {
    try {
      return await this.request<T>(method, path, { body });
    } catch (error) {
      if (!(error instanceof ApiError) || error.response.status !== 401 || path.includes("/auth/refresh")) throw error;
      return this.recoverFrom401<T>(method, path, body, error);
    }
  }

  private retry<T>(method: string, path: string, body: unknown, accessToken: string): Promise<ApiResponse<T>> {
    return this.request<T>(method, path, { body, retry: true, headers: { Authorization: `Bearer ${accessToken}` } });
  }

  private async recoverFrom401<T>(method: string, path: string, body: unknown, unauthorized: ApiError): Promise<ApiResponse<T>> {
    const loggedPath = pathWithoutQuery(path);
    // A sign-out that cannot be renewed goes back to the logout that sent it:
    // raising the event would start a second logout.
    const raisesEvent = !(method === "POST" && loggedPath === "/api/signout");

    if (this.refreshing) {
      const accessToken = await new Promise<string>((resume, fail) => this.queue.push({ resume, fail }));
      return this.retry<T>(method, path, body, accessToken);
    }

    this.refreshing = true;
    let outcome: { token: string } | { error: unknown } = { error: unauthorized };
    try {
      const refreshToken = getSessionSecret("refresh_token");
      if (!refreshToken) {
        void appLogger.warn("auth.refresh_missing_token", "Refresh token is missing", { method, path: loggedPath, status: 401 });
        if (raisesEvent) {
          this.emitAuthExpired({ reason: "refresh_missing_token", method, path: loggedPath, triggering_status: 401 });
        }
        throw unauthorized;
      }

      const flowId = newFlowId("refresh");
      void appLogger.info(
        "auth.refresh_start",
        "Refreshing access token",
        { triggering_method: method, triggering_path: loggedPath },
        { flow_id: flowId },
      );
      let accessToken: string;
      try {
        const answer = await this.request<{ access_token?: unknown; refresh_token?: unknown }>("POST", "/auth/refresh", {
          body: { refresh_token: refreshToken },
        });
        const issued = answer.data?.access_token;
        if (typeof issued !== "string" || !issued) throw new Error("Refresh response did not contain an access token");
        accessToken = issued;
        const rotated = answer.data?.refresh_token;
        const carriesRefresh = typeof rotated === "string" && rotated !== "";
        const nextRefresh = carriesRefresh ? rotated : refreshToken;
        // A logout while the refresh was on its way has cleared the tokens: the
        // new ones still serve the requests that wait for them, but they are not
        // written back into the secret store. A lock keeps the tokens, so a
        // refresh across a lock is kept.
        const sessionKept = () => getSessionSecret("refresh_token") === refreshToken;
        if (sessionKept()) await setSessionSecret("access_token", accessToken);
        if (sessionKept()) {
          await setSessionSecret("refresh_token", nextRefresh);
          void appLogger.info(
            "auth.refresh_success",
            "Access token refreshed",
            { has_new_refresh_token: carriesRefresh },
            { flow_id: flowId },
          );
        } else {
          void appLogger.info("auth.refresh_discarded", "Tokens refreshed for an ended session were not stored", undefined, { flow_id: flowId });
        }
      } catch (error) {
        outcome = { error };
        return await this.failRefresh(method, loggedPath, flowId, raisesEvent, error);
      }
      outcome = { token: accessToken };
      this.releaseQueue(outcome);
      try {
        return await this.retry<T>(method, path, body, accessToken);
      } catch (error) {
        // Only a renewed token that is refused again ends the session; any other
        // failure of the retried request is that request's own answer.
        if (error instanceof ApiError && error.response.status === 401) {
          outcome = { error };
          return await this.failRefresh(method, loggedPath, flowId, raisesEvent, error);
        }
        throw error;
      }
    } finally {
      this.refreshing = false;
      // Requests that met a 401 while the secrets were being written or the
      // retry was on its way must not wait forever.
      this.releaseQueue(outcome);
    }
  }

  private async failRefresh(method: string, path: string, flowId: string, raisesEvent: boolean, error: unknown): Promise<never> {
    this.releaseQueue({ error });
    const refreshStatus = error instanceof ApiError ? error.response.status : undefined;
    await deleteSessionSecret("access_token");
    await deleteSessionSecret("refresh_token");
    void appLogger.error(
      "auth.refresh_failed",
      "Token refresh failed",
      {
        triggering_method: method,
        triggering_path: path,
        triggering_status: 401,
        refresh_status: refreshStatus ?? null,
        error_category: errorCategory(error),
        error: errorMessage(error),
      },
      { flow_id: flowId },
    );
    if (raisesEvent) {
      this.emitAuthExpired({
        reason: "refresh_failed",
        method,
        path,
        triggering_status: 401,
        ...(refreshStatus !== undefined ? { refresh_status: refreshStatus } : {}),
      });
    }
    throw error;
  }

  private releaseQueue(outcome: { token: string } | { error: unknown }): void {
    const waiting = this.queue;
    this.queue = [];
    for (const request of waiting) {
      if ("token" in outcome) request.resume(outcome.token);
      else request.fail(outcome.error);
    }
  }

  private emitAuthExpired(detail: AuthExpiredDetail): void {
    void appLogger.warn("auth.expired_event_emitted", "Auth expired event emitted", {
      ...detail,
      has_access_token: Boolean(getSessionSecret("access_token")),
      has_refresh_token: Boolean(getSessionSecret("refresh_token")),
    });
    window.dispatchEvent(new CustomEvent<AuthExpiredDetail>(AUTH_EXPIRED_EVENT, { detail }));
  }
}

export class ApiClient {
  constructor(readonly transport: ApiTransport = new ApiTransport()) {}

  get<T = unknown>(path: string): Promise<ApiResponse<T>> {
    return this.transport.send<T>("GET", path);
  }

  post<T = unknown>(path: string, body?: unknown): Promise<ApiResponse<T>> {
    return this.transport.send<T>("POST", path, body);
  }

  put<T = unknown>(path: string, body: unknown): Promise<ApiResponse<T>> {
    return this.transport.send<T>("PUT", path, body);
  }

  delete<T = unknown>(path: string): Promise<ApiResponse<T>> {
    return this.transport.send<T>("DELETE", path);
  }

  setBaseURL(input: string | null | undefined): void {
    this.transport.setBaseURL(input);
  }

  getBaseURL(): string {
    return this.transport.getBaseURL();
  }
}

export const apiClient = new ApiClient();
