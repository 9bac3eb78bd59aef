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
  [ItemType.Card]: { name: ["title"], ...viewNamesAsSources(CARD_VIEW_NAMES) },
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

// A year written first ("2027-05", "2027 / 5", "2027 05"): four digits, a
// separator or blanks, then the month, and nothing else. Digits alone are read
// month first: "052027" is May 2027 like "0527", never month 27 of year 0520.
const YEAR_FIRST_EXPIRY = /^(\d{4})(?:\s*[^\d\s]\s*|\s+)(\d{1,2})$/;
// Month first ("5/27", "05 / 27", "12/2030", "0527", "052027"): the first such run.
const MONTH_FIRST_EXPIRY = /(\d{1,2})\s*(?:[^\d\s]\s*)?(\d{2,4})/;

function readExpiry(input: unknown): { month: string; year: string; whole: boolean } | null {
  const trimmed = text(input).trim();
  if (!trimmed) return null;
  const yearFirst = YEAR_FIRST_EXPIRY.exec(trimmed);
  if (yearFirst) return { month: yearFirst[2] ?? "", year: yearFirst[1] ?? "", whole: true };
  const monthFirst = MONTH_FIRST_EXPIRY.exec(trimmed);
  if (!monthFirst) return null;
  return { month: monthFirst[1] ?? "", year: monthFirst[2] ?? "", whole: monthFirst[0] === trimmed };
}

/** Month and four-digit year from what the user typed ("5/27", "05 / 27", "12/2030", "2027-05"). */
export function parseExpiry(input: unknown): { exp_month: string; exp_year: string } {
  const read = readExpiry(input);
  if (!read) return { exp_month: "", exp_year: "" };
  return { exp_month: read.month.padStart(2, "0"), exp_year: read.year.length === 2 ? `20${read.year}` : read.year };
}

/**
 * Why a typed expiry cannot be saved: it is not an expiry and nothing else
 * ("May 2027" would be read as month 20), or its month is not 01 to 12. Empty is fine.
 */
export function expiryProblem(input: unknown): "unreadable" | "month" | undefined {
  if (!text(input).trim()) return undefined;
  const read = readExpiry(input);
  if (!read?.whole) return "unreadable";
  const month = Number(read.month);
  return month >= 1 && month <= 12 ? undefined : "month";
}

function formatExpiry(month: string, year: string): string {
  if (!month || !year) return "";
  return `${month}/${year.length === 4 ? year.slice(2) : year}`;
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
        ...parseExpiry(form.expiry_date),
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
 * Whether the form changes its field: it carries it and, when the item's view
 * as shown is given, holds another value. A star sends the whole view back, and
 * re-reading a shown value (an expiry, a name the view fell back to) would
 * rewrite stored data that nobody changed.
 */
function changes(form: ItemFormValues, shown: Record<string, unknown> | undefined, field: string): boolean {
  return form[field] !== undefined && (shown === undefined || !sameValue(form[field], shown[field]));
}

/**
 * The data to store when an existing item is changed: what the form changed,
 * over the stored record, so that every stored field the form does not change
 * stays as it was (a card's notes, a bank account's SWIFT code and branch,
 * further URIs, custom fields, an expiry stored in another form). `shown` is the
 * item's view that the form started from.
 */
export function mergeItemData(
  type: number,
  stored: unknown,
  built: ItemData,
  form: ItemFormValues,
  shown?: Record<string, unknown>,
): ItemData {
  if (!isItemRecord(stored)) return built;
  const previous = stored;
  const sources = FORM_SOURCES[type];
  if (!sources) return { ...previous, ...built };
  const changed = (field: string) => changes(form, shown, field);
  const merged: ItemData = { ...previous };
  for (const [key, keySources] of Object.entries(sources)) {
    if (keySources.some(changed)) {
      if (key in built) merged[key] = built[key];
      else delete merged[key]; // changed to nothing (a blank TOTP secret)
      for (const name of FALLBACK_NAMES[type]?.[key] ?? []) if (!(name in sources)) delete merged[name];
    } else if (keySources.length > 0 && !keySources.some((source) => form[source] !== undefined) && !(key in previous) && key in built) {
      // A form of only some fields gives the record the others, empty; a field
      // no form carries (a bank account's names) is never touched here.
      merged[key] = built[key];
    }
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

/** The form fields that `toItemMetadata` reads. */
const METADATA_SOURCES = ["name", "title", "url", "type"] as const;

/**
 * The metadata to store when an existing item is changed: the stored one while
 * the form changes none of the fields it is built from, so that a star or an
 * edit of another field keeps the list name (a bank account's, which its view
 * does not show) and the card brand as they are.
 */
export function mergeItemMetadata(type: number, stored: unknown, form: ItemFormValues, shown: Record<string, unknown>): ItemMetadata {
  if (!isItemRecord(stored) || METADATA_SOURCES.some((field) => changes(form, shown, field))) return toItemMetadata(type, form);
  return stored as ItemMetadata;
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
