// The front end's one structured logger. Inside the desktop shell every record
// goes to the application log through `append_app_log`, strictly one after the
// other; in a plain browser it goes to the console. It never throws and its
// promises never reject: losing a record must not break what was being logged.

import { invoke, isDesktopRuntime } from "./bridge";
import { save } from "./dialog";
import { redactLogFields, sanitizeLogText, type LogFields } from "./redaction";

export { isDesktopRuntime } from "./bridge";
export type { LogFields } from "./redaction";

export type LogLevel = "debug" | "info" | "warn" | "error";

export interface LogContext {
  session_id: string;
  request_id?: string;
  flow_id?: string;
  [key: string]: unknown;
}

/** The argument `entry` of `append_app_log`. The front end never sets `source`. */
export interface AppLogEntry {
  level: LogLevel;
  event: string;
  message: string;
  fields?: LogFields;
  context: LogContext;
}

type LogMethod = (event: string, message: string, fields?: LogFields, context?: Partial<LogContext>) => Promise<void>;

export interface AppLogger {
  debug: LogMethod;
  info: LogMethod;
  warn: LogMethod;
  error: LogMethod;
}

const SESSION_ID_KEY = "tornvale_log_session_id";

function randomBase36(): string {
  return Math.random().toString(36).slice(2);
}

function randomUuid(): string | undefined {
  const source = globalThis.crypto as Crypto | undefined;
  if (typeof source?.randomUUID !== "function") return undefined;
  try {
    return source.randomUUID();
  } catch {
    return undefined;
  }
}

/** A new id for one server request or authentication flow: prefix, "-", random UUID. */
export function newFlowId(prefix: string): string {
  return `${prefix}-${randomUuid() ?? `${Date.now()}-${randomBase36()}`}`;
}

let sessionId: string | undefined;

// Session storage keeps the id across a reload of the page and forgets it when
// the application starts again.
function logSessionId(): string {
  if (sessionId !== undefined) return sessionId;
  try {
    const stored = window.sessionStorage.getItem(SESSION_ID_KEY);
    if (stored) return (sessionId = stored);
  } catch {
    // storage refused: the id lives in memory only
  }
  sessionId = randomUuid() ?? `session-${Date.now()}-${randomBase36()}`;
  try {
    window.sessionStorage.setItem(SESSION_ID_KEY, sessionId);
  } catch {
    // as above
  }
  return sessionId;
}

/** Text form of any value: an error with its name, message and stack; JSON for the rest. */
export function errorText(value: unknown): string {
  if (value instanceof Error) {
    const head = `${value.name}: ${value.message}`;
    return value.stack ? `${head}\n${value.stack}` : head;
  }
  if (typeof value === "string") return value;
  try {
    const json = JSON.stringify(value);
    if (typeof json === "string") return json;
  } catch {
    // a cycle or a BigInt: fall back to the plain conversion
  }
  return String(value);
}

export function errorLogFields(error: unknown): LogFields {
  if (error instanceof Error) {
    return { error_name: error.name, error_message: error.message, error_stack: error.stack };
  }
  return { error_message: errorText(error) };
}

let chain: Promise<void> = Promise.resolve();

function consoleMethod(level: LogLevel): (...args: unknown[]) => void {
  if (level === "error") return console.error;
  if (level === "warn") return console.warn;
  return console.info;
}

function write(
  level: LogLevel,
  event: string,
  message: string,
  fields?: LogFields,
  context?: Partial<LogContext>,
): Promise<void> {
  try {
    const fullContext: LogContext = { session_id: logSessionId(), ...context };
    const redacted = fields === undefined ? undefined : redactLogFields(fields);
    const text = sanitizeLogText(String(message));

    if (!isDesktopRuntime()) {
      const args: unknown[] = [`[${event}] ${text}`];
      if (redacted !== undefined) args.push(redacted);
      consoleMethod(level).apply(console, args);
      return Promise.resolve();
    }

    const entry: AppLogEntry = { level, event, message: text, context: fullContext };
    if (redacted !== undefined) entry.fields = redacted;
    // A failed append is dropped without a trace: reporting it through the
    // console would come back here through the error capture.
    const step = chain.then(() => invoke<null>("append_app_log", { entry })).then(
      () => undefined,
      () => undefined,
    );
    chain = step;
    return step;
  } catch {
    return Promise.resolve();
  }
}

/** Settles once every record written so far has been handed to the host (the window may close then). */
export function appLogWritten(): Promise<void> {
  return chain;
}

export const appLogger: AppLogger = {
  debug: (event, message, fields, context) => write("debug", event, message, fields, context),
  info: (event, message, fields, context) => write("info", event, message, fields, context),
  warn: (event, message, fields, context) => write("warn", event, message, fields, context),
  error: (event, message, fields, context) => write("error", event, message, fields, context),
};

let captureInstalled = false;

/** Sends console errors, uncaught errors and unhandled rejections to the log; once per page life. */
export function installErrorCapture(): void {
  if (captureInstalled || !isDesktopRuntime()) return;
  captureInstalled = true;

  const originalError = console.error;
  console.error = (...args: unknown[]) => {
    originalError.apply(console, args);
    const [first, ...rest] = args;
    void appLogger.error("runtime.console_error", errorText(first), {
      source: "console.error",
      details: rest.length > 0 ? rest.map(errorText).join("\n") : undefined,
    });
  };

  window.addEventListener("error", (event: ErrorEvent) => {
    void appLogger.error("runtime.window_error", event.message || "Unhandled window error", {
      source: "window.error",
      ...errorLogFields(event.error),
      location: [event.filename, event.lineno, event.colno].join(":"),
    });
  });

  window.addEventListener("unhandledrejection", (event: PromiseRejectionEvent) => {
    void appLogger.error("runtime.unhandled_rejection", "Unhandled promise rejection", {
      source: "window.unhandledrejection",
      ...errorLogFields(event.reason),
    });
  });
}

/** The first record of a page life, written before the user interface is drawn. */
export function logStartup(): Promise<void> {
  return appLogger.info("app.startup", "Tornvale Desktop frontend started", {
    href: window.location.href,
    origin: window.location.origin,
    is_dev: import.meta.env.DEV,
    is_desktop_runtime: isDesktopRuntime(),
  });
}

function twoDigits(value: number): string {
  return String(value).padStart(2, "0");
}

/** "tornvale-desktop-logs-YYYYMMDD-HHMMSS.ndjson" in local time. */
export function defaultLogExportName(now: Date = new Date()): string {
  const date = `${now.getFullYear()}${twoDigits(now.getMonth() + 1)}${twoDigits(now.getDate())}`;
  const time = `${twoDigits(now.getHours())}${twoDigits(now.getMinutes())}${twoDigits(now.getSeconds())}`;
  return `tornvale-desktop-logs-${date}-${time}.ndjson`;
}

/** Asks where to save the application log and writes it there; false when cancelled. */
export async function exportAppLogs(): Promise<boolean> {
  const targetPath = await save({
    defaultPath: defaultLogExportName(),
    filters: [{ name: "Log File", extensions: ["ndjson", "log", "txt"] }],
  });
  if (!targetPath) return false;
  await invoke<null>("export_app_logs_to_path", { targetPath });
  return true;
}

export function getAppLogPath(): Promise<string> {
  return invoke<string>("get_app_log_path");
}
