// What may leave the page in a log record: values under sensitive names become a
// marker, credentials, signed tokens and e-mail addresses inside texts are
// replaced, and long texts are cut.

export const MAX_LOG_TEXT_LENGTH = 8000;
export const REDACTED = "[REDACTED]";

const SENSITIVE_KEY =
  /(access|refresh|protected)?_?token|authorization|bearer|password|master|user_?key|protected_?user_?key|secret|credential|card|cvv|iban|note|payload|private/i;

// Applied in this order; each replaces every occurrence.
const TEXT_PATTERNS: ReadonlyArray<readonly [RegExp, string]> = [
  [/Bearer\s+[A-Za-z0-9\-._~+/]+=*/gi, "Bearer [REDACTED]"],
  [/\beyJ[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\.[A-Za-z0-9_-]+\b/g, "[REDACTED_TOKEN]"],
  [/\b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b/gi, "[REDACTED_EMAIL]"],
];

export function isSensitiveKey(name: string): boolean {
  return SENSITIVE_KEY.test(name);
}

export function sanitizeLogText(text: string): string {
  let out = text;
  for (const [pattern, replacement] of TEXT_PATTERNS) out = out.replace(pattern, replacement);
  return out.slice(0, MAX_LOG_TEXT_LENGTH);
}

export type LogFields = Record<string, unknown>;

function isKeptAsIs(value: unknown): boolean {
  return value === null || typeof value === "boolean" || typeof value === "number";
}

function redactValue(name: string, value: unknown, ancestors: Set<object>): unknown {
  if (isSensitiveKey(name) && !isKeptAsIs(value)) return REDACTED;
  if (typeof value === "string") return sanitizeLogText(value);
  if (isKeptAsIs(value)) return value;
  if (typeof value === "bigint") return value.toString();
  if (typeof value !== "object" || value === null) return undefined; // functions and symbols have no JSON form
  if (ancestors.has(value)) return "[Circular]";
  ancestors.add(value);
  try {
    if (Array.isArray(value)) return value.map((element) => redactValue(name, element, ancestors) ?? null);
    const json = (value as { toJSON?: unknown }).toJSON;
    if (typeof json === "function") return redactValue(name, json.call(value), ancestors);
    return redactEntries(value as Record<string, unknown>, ancestors);
  } finally {
    ancestors.delete(value);
  }
}

function redactEntries(record: Record<string, unknown>, ancestors: Set<object>): LogFields {
  const out: LogFields = {};
  for (const [name, value] of Object.entries(record)) {
    if (value === undefined) continue;
    const redacted = redactValue(name, value, ancestors);
    if (redacted !== undefined) out[name] = redacted;
  }
  return out;
}

/** The caller's fields as they may be written: undefined entries dropped, secrets replaced. */
export function redactLogFields(fields: LogFields): LogFields {
  return redactEntries(fields, new Set([fields]));
}
