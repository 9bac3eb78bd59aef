// The decrypted vault items of every organization, held in memory from one
// fetch to the next and emptied on lock and logout. Nothing is cached on disk.

import { create } from "zustand";
import { appLogger, errorLogFields } from "../platform/logger";
import { isSessionEnded, refuseIfEnded, type SessionEndedError } from "../platform/sessionSignal";
import { organizationKey, useAuthStore } from "./authStore";
import { decryptWithOrgKey, encryptWithOrgKey, type SymmetricKey } from "./crypto";
import {
  buildItemView,
  groupItemsForExport,
  isItemRecord,
  isUnreadable,
  mergeItemData,
  mergeItemMetadata,
  toItemData,
  toItemMetadata,
  unreadableItemView,
  type ExportGroups,
  type ItemData,
  type ItemFormValues,
  type ItemMetadata,
  type ItemView,
  type OrgItem,
} from "./items";
import { OrganizationApi, type ItemAnswer, type ItemQuery, type Organization, type UpdateItemBody } from "./services";
import { currentSession, onSessionEnd, type Session } from "./session";

export { toItemData, toItemMetadata, toItemView } from "./items";

export interface ItemFilter {
  type?: number;
  search?: string;
  is_favorite?: boolean;
  folder_id?: string;
  per_page?: number;
}

export interface VaultState {
  items: ItemView[];
  itemsLoading: boolean;
  /** Names of the organizations whose last full load filled a page: the list may lack items. */
  fullPageOrgs: string[];
}

/** What a load could not bring: organizations that failed or filled a page, and items not decrypted. */
export interface FetchReport {
  failedOrgs: string[];
  fullPageOrgs: string[];
  unreadableItems: number;
}

/** An item's data and metadata as a backup of this client keeps them, restored as they are. */
export interface StoredItem {
  data: ItemData;
  metadata: ItemMetadata;
}

export interface VaultActions {
  /** Resolves with what the load lacks; rejects only when every organization failed. */
  fetchItems(filter?: ItemFilter): Promise<FetchReport>;
  /** With `stored` the item's data and metadata are those; the form gives its flags. */
  createItem(args: { type: number; form: ItemFormValues; orgId?: string; stored?: StoredItem }): Promise<ItemView | null>;
  /**
   * `start` holds the values the form started from (an editor's own starting
   * values); without it the form is compared with the item as shown.
   */
  updateItem(args: { id: string | number; form: ItemFormValues; type?: number; start?: ItemFormValues }): Promise<ItemView | null>;
  deleteItem(id: string | number): Promise<void>;
  clearItems(): void;
  exportItems(): ExportGroups;
}

export type VaultStore = VaultState & VaultActions;

const DEFAULT_PER_PAGE = 5000;

/** The message of the refusal to change an item whose data this client cannot read. */
const UNREADABLE_ITEM_ERROR = "Item could not be decrypted and cannot be changed";

const NOTHING_MISSING: FetchReport = { failedOrgs: [], fullPageOrgs: [], unreadableItems: 0 };

// The server answers one page and has no way to ask for the next: an answer
// that fills the page may leave items out.
function fetchReport(organizations: readonly Organization[], results: readonly OrgResult[], perPage: number): FetchReport {
  const names = (pick: (result: OrgResult) => boolean) =>
    organizations.filter((_, index) => pick(results[index]!)).map((org) => org.name ?? org.id);
  return {
    failedOrgs: names((result) => result.failed !== undefined),
    fullPageOrgs: names((result) => result.views.length >= perPage),
    unreadableItems: results.reduce((sum, result) => sum + result.views.filter(isUnreadable).length, 0),
  };
}

function itemOf(answer: ItemAnswer): OrgItem | null {
  if (!answer || typeof answer !== "object") return null;
  const wrapped = (answer as { item?: OrgItem }).item;
  return wrapped && typeof wrapped === "object" ? wrapped : (answer as OrgItem);
}

/** A change whose answer was dropped reached the server all the same; one refused before it went out did not. */
function madeAnyway(error: unknown): error is SessionEndedError {
  return isSessionEnded(error) && error.refused === "answer";
}

/**
 * A create whose answer was dropped was made only when that answer said so: an
 * import counts it by its answer, and one refused by the server must not count.
 */
function createdAnyway(error: unknown): error is SessionEndedError {
  return madeAnyway(error) && error.status !== null && error.status >= 200 && error.status <= 299;
}

function hasId(item: OrgItem | null): item is OrgItem {
  return item !== null && item.id !== undefined && item.id !== null && item.id !== "";
}

/**
 * The item's data as this client stores it. Data that decrypts to something
 * else (a list, a text, null) is unknown here like data that does not decrypt:
 * shown as an empty item, a star or an edit would store an empty record.
 */
async function decryptedRecord(item: OrgItem, key: SymmetricKey): Promise<ItemData> {
  const decrypted = await decryptWithOrgKey(item.data, key);
  if (!isItemRecord(decrypted)) throw new TypeError("Item data is not a record");
  return decrypted;
}

async function decryptedView(item: OrgItem, key: SymmetricKey, orgId: string): Promise<ItemView> {
  try {
    return buildItemView(item, await decryptedRecord(item, key), orgId);
  } catch {
    return unreadableItemView(item, "[Encrypted]", orgId);
  }
}

interface OrgResult {
  views: ItemView[];
  failed: unknown;
  withoutKey: boolean;
  decryptFailures: number;
}

async function fetchOrganization(
  session: Session,
  org: Organization,
  query: ItemQuery,
  snapshotKeys: Record<string, SymmetricKey>,
  userKey: SymmetricKey | null,
): Promise<OrgResult> {
  let items: OrgItem[];
  try {
    const answer = await OrganizationApi.listItems(org.public_id, query, session);
    const listed = Array.isArray(answer) ? answer : answer?.items;
    items = Array.isArray(listed) ? listed : [];
  } catch (error) {
    if (isSessionEnded(error)) throw error;
    void appLogger.warn("vault.fetch_org_items_failed", "Organization item fetch failed", { org_id: org.id, ...errorLogFields(error) });
    return { views: [], failed: error, withoutKey: false, decryptFailures: 0 };
  }
  const key = await organizationKey(org, snapshotKeys, userKey, session);
  if (!key) {
    return { views: items.map((item) => unreadableItemView(item, "[Encrypted]", org.id, org.name)), failed: undefined, withoutKey: true, decryptFailures: 0 };
  }
  let decryptFailures = 0;
  const views = await Promise.all(
    items.map(async (item) => {
      try {
        return buildItemView(item, await decryptedRecord(item, key), org.id, org.name);
      } catch {
        decryptFailures += 1;
        return unreadableItemView(item, "[Decryption Failed]", org.id, org.name);
      }
    }),
  );
  return { views, failed: undefined, withoutKey: false, decryptFailures };
}

/** A change of the items of `session`, refused once a lock or logout has ended it. */
function write(session: Session, state: Partial<VaultState>): void {
  refuseIfEnded(session.signal, "state");
  useVaultStore.setState(state);
}

export const useVaultStore = create<VaultStore>()((set, get) => ({
  items: [],
  itemsLoading: false,
  fullPageOrgs: [],

  async fetchItems(filter = {}) {
    const started = performance.now();
    const session = currentSession();
    const auth = useAuthStore.getState();
    const { organizations, orgKeys, userKey } = auth;
    try {
      write(session, { itemsLoading: true });
      if (organizations.length === 0) {
        write(session, { items: [], itemsLoading: false });
        void appLogger.info("vault.fetch_items_skipped", "Vault item fetch skipped", {
          reason: "no_organizations",
          authenticated: auth.authenticated,
          locked: auth.locked,
          has_user_key: userKey !== null,
        });
        return NOTHING_MISSING;
      }
      const query: ItemQuery = { per_page: filter.per_page ?? DEFAULT_PER_PAGE };
      if (filter.type !== undefined && filter.type !== null) query.type = filter.type;
      if (filter.search) query.search = filter.search;
      if (filter.folder_id) query.folder_id = filter.folder_id;
      if (filter.is_favorite !== undefined && filter.is_favorite !== null) query.is_favorite = filter.is_favorite;
      void appLogger.info("vault.fetch_items_start", "Vault item fetch started", {
        organizations_count: organizations.length,
        filter_type: query.type ?? null,
        has_search: Boolean(query.search),
        is_favorite: query.is_favorite ?? null,
        has_folder_id: Boolean(query.folder_id),
        per_page: query.per_page,
      });

      const results = await Promise.all(organizations.map((org) => fetchOrganization(session, org, query, orgKeys, userKey)));
      const failures = results.filter((result) => result.failed !== undefined);
      if (failures.length === organizations.length) throw failures[0]?.failed;

      const fetched = results.flatMap((result) => result.views);
      const report = fetchReport(organizations, results, query.per_page ?? DEFAULT_PER_PAGE);
      const items =
        query.type !== undefined ? [...get().items.filter((item) => item.item_type !== query.type), ...fetched] : fetched;
      // A load of one type cannot tell whether the whole list fits.
      write(session, { items, itemsLoading: false, ...(query.type === undefined ? { fullPageOrgs: report.fullPageOrgs } : {}) });
      void appLogger.info("vault.fetch_items_success", "Vault item fetch completed", {
        organizations_count: organizations.length,
        org_errors_count: failures.length,
        orgs_without_keys: results.filter((result) => result.withoutKey).length,
        decrypt_failures: results.reduce((sum, result) => sum + result.decryptFailures, 0),
        items_count: fetched.length,
        full_page_orgs_count: report.fullPageOrgs.length,
        duration_ms: Math.round(performance.now() - started),
      });
      return report;
    } catch (error) {
      // Decrypted items of a session that was locked or ended meanwhile must not
      // come back; the store was emptied when it ended.
      if (isSessionEnded(error)) {
        void appLogger.info("vault.fetch_items_discarded", "Vault items loaded for an ended session were dropped", {
          duration_ms: Math.round(performance.now() - started),
        });
        return NOTHING_MISSING;
      }
      if (!session.ended) set({ itemsLoading: false });
      void appLogger.error("vault.fetch_items_failed", "Vault item fetch failed", {
        ...errorLogFields(error),
        duration_ms: Math.round(performance.now() - started),
      });
      throw error;
    }
  },

  async createItem({ type, form, orgId, stored }) {
    const session = currentSession();
    const { organizations, defaultOrgId, orgKeys } = useAuthStore.getState();
    const targetId = orgId ?? defaultOrgId ?? organizations[0]?.id;
    if (!targetId) throw new Error("No organization available");
    const key = orgKeys[targetId];
    if (!key) throw new Error("Organization key not available");
    const metadata = stored?.metadata ?? toItemMetadata(type, form);
    const data = await encryptWithOrgKey(JSON.stringify(stored?.data ?? toItemData(type, form)), key);
    const publicId = organizations.find((org) => org.id === targetId)?.public_id;
    if (!publicId) throw new Error(`No public_id for org ${targetId}`);

    const folderId = typeof form.folder_id === "string" && form.folder_id ? form.folder_id : undefined;
    const body = {
      item_type: type,
      data,
      metadata,
      ...(folderId ? { folder_id: folderId } : {}),
      is_favorite: form.is_favorite === true,
      auto_fill: form.auto_fill === true,
      auto_login: form.auto_login === true,
      reprompt: form.reprompt === true,
    };
    let created: OrgItem | null;
    try {
      created = itemOf(await OrganizationApi.createItem(publicId, body, session));
    } catch (error) {
      if (createdAnyway(error)) return null;
      throw error;
    }
    if (!hasId(created)) {
      await get().fetchItems({ type });
      return null;
    }
    const view = await decryptedView(created, key, targetId);
    if (session.ended) return null;
    set({ items: [view, ...get().items] });
    return view;
  },

  async updateItem({ id, form, type, start }) {
    const session = currentSession();
    const existing = get().items.find((item) => String(item.id) === String(id));
    if (!existing) throw new Error("Item not found");
    // Its data is unknown here: whatever the form holds would replace it.
    if (isUnreadable(existing)) throw new Error(UNREADABLE_ITEM_ERROR);
    const orgId = existing._orgId ?? existing.organization_id;
    const key = orgId ? useAuthStore.getState().orgKeys[orgId] : undefined;
    if (!orgId || !key) throw new Error("Organization key not available");
    const itemType = type ?? existing.item_type;

    // Editors show only part of what an item can hold; keep the rest as stored.
    let stored: ItemData;
    try {
      stored = await decryptedRecord(existing, key);
    } catch {
      throw new Error(UNREADABLE_ITEM_ERROR);
    }
    // Only what the form changes against its starting values is written.
    const from = start ?? existing;
    const merged = mergeItemData(itemType, stored, toItemData(itemType, form), form, from);
    const body: UpdateItemBody = {
      data: await encryptWithOrgKey(JSON.stringify(merged), key),
      metadata: mergeItemMetadata(itemType, existing.metadata, form, from),
    };
    for (const field of ["folder_id", "is_favorite", "auto_fill", "auto_login", "reprompt"] as const) {
      if (form[field] !== undefined) (body as unknown as Record<string, unknown>)[field] = form[field];
    }

    let changed: OrgItem | null;
    try {
      changed = itemOf(await OrganizationApi.updateItem(id, body, session));
    } catch (error) {
      if (madeAnyway(error)) return null;
      throw error;
    }
    if (!hasId(changed)) {
      await get().fetchItems({ type: itemType });
      return get().items.find((item) => String(item.id) === String(id)) ?? null;
    }
    const view = await decryptedView(changed, key, orgId);
    if (session.ended) return null;
    set({ items: get().items.map((item) => (String(item.id) === String(changed.id) ? view : item)) });
    return view;
  },

  async deleteItem(id) {
    const session = currentSession();
    try {
      await OrganizationApi.deleteItem(id, session);
    } catch (error) {
      if (madeAnyway(error)) return;
      throw error;
    }
    if (!session.ended) set({ items: get().items.filter((item) => item.id !== id) });
  },

  clearItems() {
    set({ items: [], itemsLoading: false, fullPageOrgs: [] });
  },

  exportItems() {
    return groupItemsForExport(get().items);
  },
}));

onSessionEnd(() => useVaultStore.getState().clearItems());

/** The store itself; pages subscribe to single fields through `useVaultStore`. */
export const vaultStore = useVaultStore;
