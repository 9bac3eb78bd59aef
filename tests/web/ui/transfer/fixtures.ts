// Items as the vault store hands them to the export (`exportItems`): decrypted
// views without the store's own fields.
import { vi } from "vitest";
import type { TransferDeps } from "../../../../web/src/ui/transfer/transferDeps";

const BOOKKEEPING = {
  organization_id: "org-1",
  item_key_enc: null,
  created_at: "2026-01-02T03:04:05.000Z",
  updated_at: "2026-01-03T03:04:05.000Z",
  folder_id: null,
  is_favorite: false,
  auto_fill: false,
  auto_login: false,
  reprompt: false,
};

export function login(id: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    item_type: 1,
    metadata: { name: `Login ${id}`, uri_hint: "mail.example.com" },
    ...BOOKKEEPING,
    name: `Login ${id}`,
    username: "ann",
    password: "hunter2",
    notes: "",
    uris: [{ uri: "https://mail.example.com/in", match: null }],
    title: `Login ${id}`,
    url: "mail.example.com",
    note: "",
    ...fields,
  };
}

export function note(id: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    item_type: 2,
    metadata: { name: `Note ${id}` },
    ...BOOKKEEPING,
    name: `Note ${id}`,
    notes: "text",
    attachments: [],
    title: `Note ${id}`,
    note: "text",
    ...fields,
  };
}

export function card(id: string, fields: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id,
    item_type: 3,
    metadata: { name: `Card ${id}`, brand: "Visa" },
    ...BOOKKEEPING,
    title: `Card ${id}`,
    cardholder_name: "Ann Example",
    type: "Visa",
    number: "4111111111111111",
    verification_number: "123",
    expiry_date: "05/27",
    ...fields,
  };
}

export function sshKey(id: string): Record<string, unknown> {
  return { id, item_type: 8, metadata: { name: `Key ${id}` }, ...BOOKKEEPING, title: `Key ${id}`, private_key: "k" };
}

// A session that no lock or logout ends.
const LIVE_SESSION = { signal: new AbortController().signal };

export interface DepsDouble {
  deps: TransferDeps;
  toasts: Array<[string, string]>;
  events: () => string[];
  logged: (event: string) => Record<string, unknown> | undefined;
}

export function transferDeps(overrides: Partial<TransferDeps> = {}, vault: Partial<TransferDeps["vault"]> = {}): DepsDouble {
  const toasts: Array<[string, string]> = [];
  const records: Array<{ event: string; fields?: Record<string, unknown> }> = [];
  const record = vi.fn(async (event: string, _message: string, fields?: Record<string, unknown>) => {
    records.push({ event, fields });
  });
  const deps: TransferDeps = {
    vault: {
      fetchItems: vi.fn(async () => ({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 0 })),
      exportItems: vi.fn(() => ({})),
      createItem: vi.fn(async () => null),
      ...vault,
    },
    chooseFolder: vi.fn(async () => "/home/ann/backup"),
    writeExportFiles: vi.fn(async (dir: string, files: Array<{ filename: string }>) => files.map((f) => `${dir}/${f.filename}`)),
    notify: (type, message) => {
      toasts.push([type, message]);
    },
    log: { info: record, warn: record, error: record },
    now: () => new Date("2026-01-31T09:05:00.000Z"),
    session: () => LIVE_SESSION,
    ...overrides,
  };
  return {
    deps,
    toasts,
    events: () => records.map((r) => r.event),
    logged: (event) => records.find((r) => r.event === event)?.fields,
  };
}
