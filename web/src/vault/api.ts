// The front end's only road to the vault server. Every request carries its
// session and the bearer token of it; a 401 renews the token once through a
// refresh that all waiting requests of that sign-in share, and a session that
// cannot be renewed is ended by the auth-expired event (the user interface
// answers it with a logout). An answer that arrives for an ended session is
// dropped, whatever its status: it never refreshes, retries with, deletes or
// reports on the tokens of the session that came after.

import { isDesktopRuntime } from "../platform/bridge";
import { fetch as desktopFetch } from "../platform/http";
import { appLogger, newFlowId } from "../platform/logger";
import { deleteSessionSecret, getSessionSecret, setSessionSecret } from "../platform/sessionSecrets";
import { isSessionEnded, refuseIfEnded, SessionEndedError } from "../platform/sessionSignal";
import { currentSession, type Session, type SignIn } from "./session";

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

/** What a caller gives a request beside its body. */
export interface SendOptions {
  /** The session the request belongs to; the current one when not given. */
  session?: Session;
  /**
   * Handed a success answer that arrived for an ended session, before it is
   * dropped: the server session that a sign-in overtaken on its way was given.
   */
  whenDropped?: (answer: ApiResponse) => void;
}

interface RequestOptions {
  body?: unknown;
  retry?: boolean;
  /** The bearer token to send in place of the one in memory; null sends none. */
  token?: string | null;
  /**
   * The session (or sign-in) whose end drops the answer, and whose server the
   * request goes to; none for a request of no session.
   */
  owner?: { readonly signal: AbortSignal; readonly baseURL: string | null };
  /** The server of a sign-out sent after its session ended, in place of the owner's. */
  baseURL?: string;
  whenDropped?: (answer: ApiResponse) => void;
}

/** The tokens of one session and the server that issued them, for its sign-out after it has ended here. */
export interface SessionTokens {
  accessToken: string | null;
  refreshToken: string | null;
  baseURL: string;
}

/** One sign-in's renewal of its access token, shared by its requests that meet a 401 meanwhile. */
interface Renewal {
  readonly signIn: SignIn;
  readonly flowId: string;
  readonly token: Promise<string>;
  resolve(token: string): void;
  reject(error: unknown): void;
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

function isUnauthorized(error: unknown): error is ApiError {
  return error instanceof ApiError && error.response.status === 401;
}

function statusOf(error: unknown): number | undefined {
  return error instanceof ApiError ? error.response.status : undefined;
}

/** The renewed tokens of a refresh answer; the old refresh token stays when none came. */
function renewedTokens(answer: ApiResponse<{ access_token?: unknown; refresh_token?: unknown }>, refreshToken: string) {
  const access = answer.data?.access_token;
  if (typeof access !== "string" || !access) throw new Error("Refresh response did not contain an access token");
  const rotated = answer.data?.refresh_token;
  const carriesRefresh = typeof rotated === "string" && rotated !== "";
  return { access, refresh: carriesRefresh ? rotated : refreshToken, carriesRefresh };
}

export class ApiTransport {
  private baseURL = DEFAULT_SERVER_BASE_URL;
  private fetchOverride: FetchFunction | undefined;
  #renewal: Renewal | null = null;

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
    const { owner } = options;
    // Nothing goes out for an ended session: the token in memory may be the next one's.
    refuseIfEnded(owner?.signal, "request");
    // A sign-in's tokens go only to the server that issued them; the page's base
    // URL is that of the latest sign-in, and serves requests of no sign-in.
    const baseURL = options.baseURL ?? owner?.baseURL ?? this.baseURL;
    const url = baseURL + path;
    const requestId = newFlowId("req");
    const context = { request_id: requestId };
    const start = performance.now();
    const loggedPath = pathWithoutQuery(path);
    const baseOrigin = originOf(baseURL);
    const { send, name: fetchImpl } = this.fetchImpl();

    const headers: Record<string, string> = {
      "Content-Type": "application/json; charset=utf-8",
      Accept: "application/json, text/plain, */*",
    };
    const accessToken = "token" in options ? options.token : getSessionSecret("access_token");
    if (accessToken) headers.Authorization = `Bearer ${accessToken}`;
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
    const dropped = (status: number | null) => {
      void appLogger.info(
        "http.answer_dropped",
        "Answer for an ended session dropped",
        { method, path: loggedPath, status, duration_ms: elapsedMs(start) },
        context,
      );
      return new SessionEndedError("answer", status);
    };

    let response: Response;
    let text: string;
    try {
      // A read ends with its session. A change runs on to its answer (which is then
      // dropped): cancelled on its way, it might or might not have been made.
      response = await send(url, { method, headers, body, signal: method === "GET" ? owner?.signal : undefined });
      text = await response.text();
    } catch (error) {
      if (owner?.signal.aborted) throw dropped(null);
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
    const success = response.status >= 200 && response.status <= 299;

    if (owner?.signal.aborted) {
      const error = dropped(response.status);
      if (success) options.whenDropped?.(answer as ApiResponse);
      throw error;
    }
    if (success) {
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

  /** One request of a session with the refresh logic: a 401 renews its sign-in's token once and retries. */
  async send<T = unknown>(method: string, path: string, body?: unknown, options: SendOptions = {}): Promise<ApiResponse<T>> {
    const session = options.session ?? currentSession();
    const request: RequestOptions = { body, owner: session, whenDropped: options.whenDropped };
    try {
      return await this.request<T>(method, path, request);
    } catch (error) {
      if (!isUnauthorized(error) || path.includes("/auth/refresh")) throw error;
      const running = this.#renewal;
      if (running?.signIn === session.signIn) {
        return this.request<T>(method, path, { ...request, retry: true, token: await running.token });
      }
      return this.renewAndRetry<T>(method, path, request, session.signIn, error);
    }
  }

  private async renewAndRetry<T>(
    method: string,
    path: string,
    request: RequestOptions,
    signIn: SignIn,
    unauthorized: ApiError,
  ): Promise<ApiResponse<T>> {
    let resolve!: (token: string) => void;
    let reject!: (error: unknown) => void;
    const token = new Promise<string>((res, rej) => ((resolve = res), (reject = rej)));
    token.catch(() => undefined);
    const renewal: Renewal = { signIn, flowId: newFlowId("refresh"), token, resolve, reject };
    this.#renewal = renewal;
    const loggedPath = pathWithoutQuery(path);
    try {
      const accessToken = await this.refresh(renewal, method, loggedPath, unauthorized);
      renewal.resolve(accessToken);
      try {
        return await this.request<T>(method, path, { ...request, retry: true, token: accessToken });
      } catch (error) {
        // Only a renewed token that is refused again ends the session; any other
        // failure of the retried request is that request's own answer.
        if (isUnauthorized(error)) await this.failRenewal(renewal, method, loggedPath, error);
        throw error;
      }
    } catch (error) {
      renewal.reject(error);
      throw error;
    } finally {
      if (this.#renewal === renewal) this.#renewal = null;
    }
  }

  /** The renewed access token of the sign-in, stored with its refresh token. */
  private async refresh(renewal: Renewal, method: string, path: string, unauthorized: ApiError): Promise<string> {
    const { signIn, flowId } = renewal;
    refuseIfEnded(signIn.signal, "request");
    const refreshToken = getSessionSecret("refresh_token");
    if (!refreshToken) {
      void appLogger.warn("auth.refresh_missing_token", "Refresh token is missing", { method, path, status: 401 });
      this.emitAuthExpired(signIn, { reason: "refresh_missing_token", method, path, triggering_status: 401 });
      throw unauthorized;
    }
    void appLogger.info(
      "auth.refresh_start",
      "Refreshing access token",
      { triggering_method: method, triggering_path: path },
      { flow_id: flowId },
    );
    let tokens: ReturnType<typeof renewedTokens>;
    try {
      const answer = await this.request<{ access_token?: unknown; refresh_token?: unknown }>("POST", "/auth/refresh", {
        body: { refresh_token: refreshToken },
        owner: signIn,
      });
      tokens = renewedTokens(answer, refreshToken);
    } catch (error) {
      if (!isSessionEnded(error)) await this.failRenewal(renewal, method, path, error);
      throw error;
    }
    try {
      await setSessionSecret("access_token", tokens.access, signIn.signal);
      await setSessionSecret("refresh_token", tokens.refresh, signIn.signal);
    } catch (error) {
      // A logout while the answer was on its way: the tokens went with the sign-in.
      if (isSessionEnded(error)) {
        void appLogger.info("auth.refresh_discarded", "Tokens refreshed for an ended session were not stored", undefined, { flow_id: flowId });
      }
      throw error;
    }
    void appLogger.info("auth.refresh_success", "Access token refreshed", { has_new_refresh_token: tokens.carriesRefresh }, { flow_id: flowId });
    return tokens.access;
  }

  /** A refresh, or the retry with its token, failed: the sign-in's tokens go, and the user interface is told. */
  private async failRenewal(renewal: Renewal, method: string, path: string, error: unknown): Promise<void> {
    renewal.reject(error);
    const { signIn } = renewal;
    try {
      await deleteSessionSecret("access_token", signIn.signal);
      await deleteSessionSecret("refresh_token", signIn.signal);
    } catch (refused) {
      // The sign-in ended meanwhile: nothing of it is left to delete or to report.
      if (isSessionEnded(refused)) return;
      throw refused;
    }
    const refreshStatus = statusOf(error);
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
      { flow_id: renewal.flowId },
    );
    this.emitAuthExpired(signIn, {
      reason: "refresh_failed",
      method,
      path,
      triggering_status: 401,
      ...(refreshStatus !== undefined ? { refresh_status: refreshStatus } : {}),
    });
  }

  /**
   * The sign-out of a session that has already ended here, with that session's own
   * tokens, at its own server: the tokens in memory and the page's server may be the
   * next session's by the time it answers. A 401 renews them once with its own
   * refresh token; nothing is stored, deleted or reported, so that no second logout
   * follows.
   */
  async signOut(tokens: SessionTokens): Promise<void> {
    try {
      await this.request("POST", "/api/signout", { token: tokens.accessToken, baseURL: tokens.baseURL });
      return;
    } catch (error) {
      if (!isUnauthorized(error)) throw error;
      if (!tokens.refreshToken) {
        void appLogger.warn("auth.refresh_missing_token", "Refresh token is missing", { method: "POST", path: "/api/signout", status: 401 });
        throw error;
      }
    }
    const flowId = newFlowId("refresh");
    const trigger = { triggering_method: "POST", triggering_path: "/api/signout" };
    void appLogger.info("auth.refresh_start", "Refreshing access token", trigger, { flow_id: flowId });
    let renewed: ReturnType<typeof renewedTokens>;
    try {
      const answer = await this.request<{ access_token?: unknown; refresh_token?: unknown }>("POST", "/auth/refresh", {
        body: { refresh_token: tokens.refreshToken },
        token: tokens.accessToken,
        baseURL: tokens.baseURL,
      });
      renewed = renewedTokens(answer, tokens.refreshToken);
    } catch (error) {
      void appLogger.error(
        "auth.refresh_failed",
        "Token refresh failed",
        { ...trigger, triggering_status: 401, refresh_status: statusOf(error) ?? null, error_category: errorCategory(error), error: errorMessage(error) },
        { flow_id: flowId },
      );
      throw error;
    }
    void appLogger.info("auth.refresh_success", "Access token refreshed", { has_new_refresh_token: renewed.carriesRefresh }, { flow_id: flowId });
    await this.request("POST", "/api/signout", { retry: true, token: renewed.access, baseURL: tokens.baseURL });
  }

  /** Only while the sign-in lasts: an ended one is no longer the user interface's concern. */
  private emitAuthExpired(signIn: SignIn, detail: AuthExpiredDetail): void {
    if (signIn.signal.aborted) return;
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

  get<T = unknown>(path: string, options?: SendOptions): Promise<ApiResponse<T>> {
    return this.transport.send<T>("GET", path, undefined, options);
  }

  post<T = unknown>(path: string, body?: unknown, options?: SendOptions): Promise<ApiResponse<T>> {
    return this.transport.send<T>("POST", path, body, options);
  }

  put<T = unknown>(path: string, body: unknown, options?: SendOptions): Promise<ApiResponse<T>> {
    return this.transport.send<T>("PUT", path, body, options);
  }

  delete<T = unknown>(path: string, options?: SendOptions): Promise<ApiResponse<T>> {
    return this.transport.send<T>("DELETE", path, undefined, options);
  }

  setBaseURL(input: string | null | undefined): void {
    this.transport.setBaseURL(input);
  }

  getBaseURL(): string {
    return this.transport.getBaseURL();
  }
}

export const apiClient = new ApiClient();
