// The item model: what the server stores (`OrgItem`), what an item's encrypted
// data holds per category (`ItemData`), and the decrypted `ItemView` the pages
// show. Everything here is a pure function over plain values.

export const ItemType = {
  Password: 1,
  Note: 2,
  Card: 3,
  Bank: 4,
  Email: 5,
  Server: 6,
  Identity: 7,
  SSHKey: 8,
  Address: 9,
  Custom: 99,
} as const;
export type ItemType = (typeof ItemType)[keyof typeof ItemType];

export interface ItemMetadata {
  name: string;
  uri_hint?: string;
  brand?: string;
  [key: string]: unknown;
}

export interface OrgItem {
  id: string | number;
  item_type: number;
  data: string;
  metadata: ItemMetadata;
  organization_id?: string;
  item_key_enc?: unknown;
  created_at?: string;
  updated_at?: string;
  folder_id?: string | null;
  is_favorite?: boolean;
  auto_fill?: boolean;
  auto_login?: boolean;
  reprompt?: boolean;
  [key: string]: unknown;
}

export interface ItemUri {
  uri: string;
  match: unknown;
  [key: string]: unknown;
}

export type ItemData = Record<string, unknown>;

/** What editors, the favourite switch and the import hand over; named like the view fields. */
export type ItemFormValues = Record<string, unknown>;

export interface ItemView extends OrgItem {
  title: string;
  _orgId?: string;
  _orgName?: string;
  _unreadable?: UnreadableReason;
  _storedData?: ItemData;
  [key: string]: unknown;
}

export const ADDRESS_TEXT_FIELDS = [
  "first_name",
  "middle_name",
  "last_name",
  "company",
  "address1",
  "address2",
  "city",
  "state",
  "zip",
  "country",
  "phone",
  "email",
  "notes",
] as const;

const ADDRESS_LINE_FIELDS = ["address1", "address2", "city", "state", "zip", "country"] as const;

/** Item data as this client stores it: a JSON object. A list, a text or null is data of another kind. */
export function isItemRecord(value: unknown): value is ItemData {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function text(value: unknown): string {
  return typeof value === "string" ? value : "";
}

function firstText(...values: unknown[]): string {
  for (const value of values) if (typeof value === "string" && value !== "") return value;
  return "";
}

function hasText(data: ItemData, ...keys: string[]): boolean {
  return keys.some((key) => typeof data[key] === "string");
}

function list(value: unknown): unknown[] | undefined {
  return Array.isArray(value) ? value : undefined;
}

function isBlank(value: unknown): boolean {
  return typeof value !== "string" || value.trim() === "";
}

// The view's own name of a card's and a bank account's data fields: forms carry
// these names, and a view shows data stored under them when its field is empty.
const CARD_VIEW_NAMES = {
  name_on_card: "cardholder_name",
  card_type: "type",
  card_number: "number",
  security_code: "verification_number",
  exp_month: "expiry_date",
  exp_year: "expiry_date",
} as const;
const BANK_VIEW_NAMES = {
  name: "account_name",
  account_type: "currency",
  routing_number: "bank_code",
  iban_number: "iban",
  pin: "password",
} as const;

function viewNamesAsSources(names: Record<string, string>): Record<string, readonly string[]> {
  return Object.fromEntries(Object.entries(names).map(([key, name]) => [key, [name]]));
}

// Each category's data fields and the form fields they are built from, in the
// order the record is written.
const FORM_SOURCES: Partial<Record<number, Record<string, readonly string[]>>> = {
  [ItemType.Password]: {
    name: ["name", "title"],
    username: ["username"],
    password: ["password"],
    totp_secret: ["totp_secret"],
    notes: ["notes", "note", "extra"],
    uris: ["uris", "url"],
    fields: ["fields"],
  },
  [ItemType.Note]: { name: ["title"], notes: ["note", "notes"], attachments: ["attachments"] },
  [ItemType.Card]: { name: ["title"], ...viewNamesAsSources(CARD_VIEW_NAMES), expiry_date: ["expiry_date"] },
  [ItemType.Bank]: {
    ...viewNamesAsSources(BANK_VIEW_NAMES),
    first_name: [],
    last_name: [],
    bank_name: ["title"],
    account_number: ["account_number"],
  },
  [ItemType.Address]: {
    title: ["title"],
    ...Object.fromEntries(ADDRESS_TEXT_FIELDS.map((field) => [field, [field]])),
    attachments: ["attachments"],
  },
};

// Data stored under other names that a view falls back to when the field itself
// is empty (data written under the view's own names, an older "note"). A form
// that carries the field replaces these too, or a cleared field would come back.
const FALLBACK_NAMES: Partial<Record<number, Record<string, readonly string[]>>> = {
  [ItemType.Password]: { notes: ["note"] },
  [ItemType.Note]: { notes: ["note"] },
  [ItemType.Card]: viewNamesAsSources(CARD_VIEW_NAMES),
  [ItemType.Bank]: viewNamesAsSources(BANK_VIEW_NAMES),
};

/** The stored field, else the first non-empty data field it falls back to. */
function storedText(type: number, data: ItemData, key: string): string {
  return firstText(data[key], ...(FALLBACK_NAMES[type]?.[key] ?? []).map((name) => data[name]));
}

// One rule for every expiry, typed or imported: a month 01 to 12 and a year
// 2000 to 2099, two-digit years read as 20yy. A year written first ("2027-05",
// "2027 / 5", "2027 05"): four digits, a separator or blanks, then the month.
const YEAR_FIRST_EXPIRY = /^(\d{4})(?:\s*[^\d\s]\s*|\s+)(\d{1,2})$/;
// Month first with a separator or blanks ("5/27", "05 / 27", "12/2030", "05 27").
const MONTH_FIRST_EXPIRY = /^(\d{1,2})(?:\s*[^\d\s]\s*|\s+)(\d{2}|\d{4})$/;
// Digits alone are a month and then a year: "527", "0527", "052027". Five
// digits are refused: "12027" could be 1/2027 or month 12 of a year "027".
const DIGITS_ONLY_EXPIRY: Readonly<Record<number, RegExp>> = {
  3: /^(\d)(\d{2})$/,
  4: /^(\d{2})(\d{2})$/,
  6: /^(\d{2})(\d{4})$/,
};

export type ExpiryProblem = "unreadable" | "month" | "year";

type ReadExpiry = { exp_month: string; exp_year: string } | { problem: ExpiryProblem };

function readExpiry(input: unknown): ReadExpiry | null {
  const trimmed = text(input).trim();
  if (!trimmed) return null;
  const yearFirst = YEAR_FIRST_EXPIRY.exec(trimmed);
  const monthFirst = yearFirst ? null : (/^\d+$/.test(trimmed) ? DIGITS_ONLY_EXPIRY[trimmed.length] : MONTH_FIRST_EXPIRY)?.exec(trimmed);
  const month = yearFirst ? yearFirst[2]! : monthFirst?.[1];
  const year = yearFirst ? yearFirst[1]! : monthFirst?.[2];
  if (month === undefined || year === undefined) return { problem: "unreadable" };
  const monthNumber = Number(month);
  if (monthNumber < 1 || monthNumber > 12) return { problem: "month" };
  const fullYear = year.length === 2 ? `20${year}` : year;
  if (!fullYear.startsWith("20")) return { problem: "year" };
  return { exp_month: month.padStart(2, "0"), exp_year: fullYear };
}

/**
 * Month and four-digit year from an expiry ("5/27", "05 / 27", "12/2030",
 * "2027-05"); both empty for an empty text and for one the rule does not read,
 * so that nothing invented is ever stored.
 */
export function parseExpiry(input: unknown): { exp_month: string; exp_year: string } {
  const read = readExpiry(input);
  return read && !("problem" in read) ? read : { exp_month: "", exp_year: "" };
}

/**
 * Why an expiry cannot be stored as a month and a year: it is not an expiry
 * and nothing else ("May 2027" would be read as month 20), its month is not 01
 * to 12, or its year not 2000 to 2099. Empty is fine.
 */
export function expiryProblem(input: unknown): ExpiryProblem | undefined {
  const read = readExpiry(input);
  return read && "problem" in read ? read.problem : undefined;
}

// The year is shortened only where reading it back gives the same year.
function formatExpiry(month: string, year: string): string {
  if (!month || !year) return "";
  return `${month}/${/^20\d\d$/.test(year) ? year.slice(2) : year}`;
}

/**
 * A card's stored expiry. One the rule does not read (an imported "13/27") is
 * kept as written under the view's own name, which the card's screen shows and
 * the editor starts from, so the next save asks for a valid one.
 */
function cardExpiry(input: unknown): ItemData {
  const read = readExpiry(input);
  if (read === null) return { exp_month: "", exp_year: "" };
  return "problem" in read ? { exp_month: "", exp_year: "", expiry_date: text(input) } : read;
}

/** The data record an item's form is encrypted as. */
export function toItemData(type: number, form: ItemFormValues): ItemData {
  switch (type) {
    case ItemType.Password: {
      const data: ItemData = {
        name: typeof form.name === "string" ? form.name : text(form.title),
        username: text(form.username),
        password: text(form.password),
      };
      if (!isBlank(form.totp_secret)) data.totp_secret = form.totp_secret;
      data.notes = firstText(form.notes, form.note, form.extra);
      const url = text(form.url);
      data.uris = list(form.uris) ?? (url ? [{ uri: url, match: null }] : []);
      if (Array.isArray(form.fields)) data.fields = form.fields;
      return data;
    }
    case ItemType.Note:
      return { name: text(form.title), notes: firstText(form.note, form.notes), attachments: list(form.attachments) ?? [] };
    case ItemType.Card:
      return {
        name: text(form.title),
        name_on_card: text(form.cardholder_name),
        card_type: text(form.type),
        card_number: text(form.number),
        security_code: text(form.verification_number),
        ...cardExpiry(form.expiry_date),
      };
    case ItemType.Bank:
      return {
        name: text(form.account_name),
        first_name: "",
        last_name: "",
        bank_name: text(form.title),
        account_type: text(form.currency),
        routing_number: text(form.bank_code),
        account_number: text(form.account_number),
        iban_number: text(form.iban),
        pin: text(form.password),
      };
    case ItemType.Address: {
      const data: ItemData = { title: text(form.title) };
      for (const field of ADDRESS_TEXT_FIELDS) data[field] = text(form[field]);
      data.attachments = list(form.attachments) ?? [];
      return data;
    }
    default:
      return { ...form };
  }
}

function hostName(url: string): string {
  if (!url) return "";
  try {
    return new URL(url.includes("://") ? url : `https://${url}`).hostname;
  } catch {
    return "";
  }
}

/** The plain metadata the server can read: a name, and a host or card brand. */
export function toItemMetadata(type: number, form: ItemFormValues): ItemMetadata {
  const metadata: ItemMetadata = { name: firstText(form.name, form.title) || "Untitled" };
  if (type === ItemType.Password) metadata.uri_hint = hostName(text(form.url));
  if (type === ItemType.Card) metadata.brand = text(form.type);
  return metadata;
}

function sameValue(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  return typeof a === "object" && a !== null && typeof b === "object" && b !== null && JSON.stringify(a) === JSON.stringify(b);
}

/**
 * Whether the form changes its field: it carries it and, when the values the
 * form started from are given, holds another value. An editor starts from
 * values of its own (a login's name from the list name, its address from the
 * first stored URI), a star from the whole view; comparing with anything else
 * would rewrite stored data that nobody changed.
 */
function changes(form: ItemFormValues, start: Record<string, unknown> | undefined, field: string): boolean {
  return form[field] !== undefined && (start === undefined || !sameValue(form[field], start[field]));
}

/**
 * The data to store when an existing item is changed: what the form changed,
 * over the stored record, so that every stored field the form does not change
 * stays as it was (a card's notes, a bank account's SWIFT code and branch,
 * further URIs, custom fields, an expiry stored in another form, fields no
 * editor carries). `start` holds the values the form started from.
 */
export function mergeItemData(
  type: number,
  stored: unknown,
  built: ItemData,
  form: ItemFormValues,
  start?: Record<string, unknown>,
): ItemData {
  if (!isItemRecord(stored)) return built;
  const previous = stored;
  const sources = FORM_SOURCES[type];
  if (!sources) return { ...previous, ...built };
  const changed = (field: string) => changes(form, start, field);
  const merged: ItemData = { ...previous };
  for (const [key, keySources] of Object.entries(sources)) {
    if (!keySources.some(changed)) continue;
    if (key in built) merged[key] = built[key];
    else delete merged[key]; // changed to nothing (a blank TOTP secret, a readable expiry)
    for (const name of FALLBACK_NAMES[type]?.[key] ?? []) if (!(name in sources)) delete merged[name];
  }
  // A form that carries only a URL changes the first URI and keeps the others.
  // A cleared URL keeps its place, empty, while others follow: the view shows
  // the first URI, and the next stored address must not take its place. An
  // empty address keeps no match rule: with "starts with" or a pattern it
  // could match any site in another client.
  if (type === ItemType.Password && !Array.isArray(form.uris) && changed("url") && Array.isArray(previous.uris)) {
    const [first, ...rest] = previous.uris as unknown[];
    const url = text(form.url);
    const kept: Record<string, unknown> = isItemRecord(first) ? first : { match: null };
    const head = url ? [{ ...kept, uri: url }] : rest.length > 0 ? [{ ...kept, uri: "", match: null }] : [];
    merged.uris = [...head, ...rest];
  }
  return merged;
}

/** The metadata keys that `toItemMetadata` builds, and the form fields each is built from. */
const METADATA_SOURCES: Readonly<Record<string, readonly string[]>> = {
  name: ["name", "title"],
  uri_hint: ["url"],
  brand: ["type"],
};

/**
 * The metadata to store when an existing item is changed: the stored one, with
 * only the keys whose form fields changed built anew, so that a star or an
 * edit of another field keeps the list name (a bank account's, which its view
 * does not show), the card brand and keys of other clients as they are.
 */
export function mergeItemMetadata(type: number, stored: unknown, form: ItemFormValues, start: Record<string, unknown>): ItemMetadata {
  if (!isItemRecord(stored)) return toItemMetadata(type, form);
  const built = toItemMetadata(type, form);
  const rebuilt = Object.keys(built).filter((key) => (METADATA_SOURCES[key] ?? []).some((field) => changes(form, start, field)));
  if (rebuilt.length === 0) return stored as ItemMetadata;
  const merged = { ...stored } as ItemMetadata;
  for (const key of rebuilt) merged[key] = built[key];
  return merged;
}

/**
 * The address a login shows and copies: the host of its first stored address,
 * read from the encrypted data. The server can rewrite the plain metadata at
 * will, so its hint stands in only for data that holds no address at all; an
 * address without a host shows as stored.
 */
function loginAddress(uris: readonly unknown[], hint: unknown): string {
  const stored = uris.map((entry) => (isItemRecord(entry) ? text(entry.uri) : ""));
  if (!stored.some(Boolean)) return text(hint);
  const first = stored[0] ?? "";
  return hostName(first) || first;
}

function normalizePassword(data: ItemData): ItemData {
  const out: ItemData = { name: text(data.name), username: text(data.username), password: text(data.password) };
  if (!isBlank(data.totp_secret)) out.totp_secret = data.totp_secret;
  if (typeof data.notes === "string") out.notes = data.notes;
  if (Array.isArray(data.uris)) out.uris = data.uris;
  if (Array.isArray(data.fields)) out.fields = data.fields;
  return out;
}


/** The view fields of a decrypted item. */
export function toItemView(item: OrgItem, decrypted: unknown): Record<string, unknown> {
  const data: ItemData = isItemRecord(decrypted) ? decrypted : {};
  const metadata = item.metadata ?? { name: "" };
  const metaName = text(metadata.name);
  switch (item.item_type) {
    case ItemType.Password: {
      const normalized = normalizePassword(data);
      const notes = storedText(item.item_type, data, "notes");
      return {
        ...normalized,
        title: firstText(metaName, data.name),
        url: loginAddress(list(normalized.uris) ?? [], metadata.uri_hint),
        note: notes,
        notes,
      };
    }
    case ItemType.Card:
      return {
        title: firstText(metaName, data.name),
        cardholder_name: storedText(ItemType.Card, data, "name_on_card"),
        type: storedText(ItemType.Card, data, "card_type"),
        number: storedText(ItemType.Card, data, "card_number"),
        verification_number: storedText(ItemType.Card, data, "security_code"),
        expiry_date: formatExpiry(text(data.exp_month), text(data.exp_year)) || text(data.expiry_date),
      };
    case ItemType.Bank:
      return {
        title: firstText(data.bank_name, metaName),
        bank_code: storedText(ItemType.Bank, data, "routing_number"),
        // An emptied account name stays empty; only data without any falls back.
        account_name: hasText(data, "name", "account_name") ? storedText(ItemType.Bank, data, "name") : metaName,
        account_number: text(data.account_number),
        iban: storedText(ItemType.Bank, data, "iban_number"),
        currency: storedText(ItemType.Bank, data, "account_type"),
        password: storedText(ItemType.Bank, data, "pin"),
      };
    case ItemType.Note: {
      const notes = storedText(ItemType.Note, data, "notes");
      return {
        title: firstText(data.name, metaName),
        note: notes,
        notes,
        attachments: list(data.attachments) ?? [],
      };
    }
    case ItemType.Address: {
      const view: Record<string, unknown> = { title: firstText(data.title, metaName) };
      for (const field of ADDRESS_TEXT_FIELDS) view[field] = text(data[field]);
      view.attachments = list(data.attachments) ?? [];
      view.address = ADDRESS_LINE_FIELDS.map((field) => text(data[field])).filter(Boolean).join(", ");
      return view;
    }
    default:
      return { ...data, title: firstText(metaName, data.name), url: firstText(metadata.uri_hint) };
  }
}

/**
 * A decrypted item as the store keeps it; the server's own fields win over data
 * of the same name. `_storedData` keeps the decrypted record whole for the
 * backup, which must give back the fields that no view shows.
 */
export function buildItemView(item: OrgItem, decrypted: ItemData, orgId: string, orgName?: string): ItemView {
  const view = { ...item, ...toItemView(item, decrypted), id: item.id, item_type: item.item_type, _orgId: orgId } as ItemView;
  if (orgName !== undefined) view._orgName = orgName;
  view._storedData = decrypted;
  return view;
}

export type UnreadableReason = "[Decryption Failed]" | "[Encrypted]";

/**
 * An item that cannot be shown decrypted: its server fields and a marker title.
 * `_unreadable` names the reason, since the title may be the metadata's name.
 */
export function unreadableItemView(item: OrgItem, marker: UnreadableReason, orgId: string, orgName?: string): ItemView {
  const view = {
    ...item,
    title: firstText(item.metadata?.name) || marker,
    url: firstText(item.metadata?.uri_hint),
    _orgId: orgId,
    _unreadable: marker,
  } as ItemView;
  if (orgName !== undefined) view._orgName = orgName;
  return view;
}

/**
 * Whether the item's data is unknown to this client. Such an item can be deleted
 * but not changed: any change would replace its stored data with the empty view.
 */
export function isUnreadable(item: Record<string, unknown>): boolean {
  return item._unreadable !== undefined;
}

export type ExportGroupName = "Passwords" | "Notes" | "Addresses" | "CreditCards" | "BankAccounts" | "Other";
export type ExportGroups = Partial<Record<ExportGroupName, Record<string, unknown>[]>>;

function exportGroupOf(type: number): ExportGroupName {
  switch (type) {
    case ItemType.Password:
      return "Passwords";
    case ItemType.Note:
      return "Notes";
    case ItemType.Address:
      return "Addresses";
    case ItemType.Card:
      return "CreditCards";
    case ItemType.Bank:
      return "BankAccounts";
    default:
      return "Other";
  }
}

/** Items grouped for export, groups in order of first appearance, without store-only fields. */
export function groupItemsForExport(items: readonly ItemView[]): ExportGroups {
  const groups: ExportGroups = {};
  for (const item of items) {
    const { _orgId: _org, _orgName: _name, data: _data, ...rest } = item;
    const group = exportGroupOf(item.item_type);
    (groups[group] ??= []).push(rest);
  }
  return groups;
}
