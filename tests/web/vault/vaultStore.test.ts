import { describe, expect, it } from "vitest";
import { ADDRESS_EDITOR } from "../../../web/src/ui/items/AddressItemForm";
import { formOf, startValues, type EditorLayout } from "../../../web/src/ui/items/editorLayout";
import { PASSWORD_EDITOR } from "../../../web/src/ui/items/PasswordItemForm";
import { SAMPLE_ITEMS, settleLogs, startVaultServer, useVaultSuite, type AccountSeed, type SeededAccount } from "./harness";

const suite = useVaultSuite("vault");
const PASSWORD = "vault store password";

async function signedIn(organizations: AccountSeed["organizations"]): Promise<SeededAccount> {
  const email = suite.uniqueEmail();
  const seeded = await suite.server.addAccount({ email, password: PASSWORD, organizations });
  await suite.page.auth.authStore.getState().login({ email, master_password: PASSWORD, server: suite.server.url });
  return seeded;
}

const store = () => suite.page.vault.vaultStore.getState();
const stored = (id: string | number) =>
  suite.server.control<{ plaintext: Record<string, unknown>; metadata: Record<string, unknown>; is_favorite: boolean }>(
    "GET",
    `/__test/items/${id}`,
  );
const logFields = (event: string) => suite.page.logEntries().find((e) => e.event === event)?.fields;

describe("fetching", () => {
  it("decrypts the items of two organizations and names where each came from", async () => {
    const seeded = await signedIn([
      { name: "Personal", is_personal: true, items: [SAMPLE_ITEMS.password, SAMPLE_ITEMS.card] },
      { name: "Team", items: [SAMPLE_ITEMS.bank, SAMPLE_ITEMS.note] },
    ]);
    await store().fetchItems();
    const items = store().items;
    expect(items.map((i) => [i.title, i._orgName])).toEqual([
      ["Mail", "Personal"],
      ["Visa", "Personal"],
      ["Example Bank", "Team"],
      ["Wi-Fi", "Team"],
    ]);
    expect(items[0]).toMatchObject({ username: "alice", password: "pa55word", url: "mail.example.com", _orgId: seeded.organizations[0]!.id });
    expect(items[1]).toMatchObject({ cardholder_name: "Alice Example", number: "4111111111111111", expiry_date: "05/27" });
    expect(items[2]).toMatchObject({ account_name: "Alice Example", iban: "DE00 0001", currency: "EUR", password: "9876" });
    expect(store().itemsLoading).toBe(false);
  });

  it("goes on without an organization that fails, and fails only when all do", async () => {
    const seeded = await signedIn([
      { name: "Good", is_personal: true, items: [SAMPLE_ITEMS.note] },
      { name: "Broken", items: [SAMPLE_ITEMS.password] },
    ]);
    const [good, broken] = seeded.organizations;
    await suite.server.fault({ path: `/api/organizations/${broken!.public_id}/items`, status: 500, times: 1 });
    await store().fetchItems();
    expect(store().items.map((i) => i.title)).toEqual(["Wi-Fi"]);
    await settleLogs();
    expect(logFields("vault.fetch_items_success")).toMatchObject({ organizations_count: 2, org_errors_count: 1, items_count: 1 });
    expect(logFields("vault.fetch_org_items_failed")).toMatchObject({ org_id: broken!.id });

    await suite.server.fault({ path: `/api/organizations/${good!.public_id}/items`, status: 503, times: 1 });
    await suite.server.fault({ path: `/api/organizations/${broken!.public_id}/items`, status: 500, times: 1 });
    await expect(store().fetchItems()).rejects.toMatchObject({ response: { status: 503 } });
    expect(store().itemsLoading).toBe(false);
    expect(store().items.map((i) => i.title)).toEqual(["Wi-Fi"]); // the list of the last good fetch stays
  });

  it("marks items of an organization without a usable key, and items that do not decrypt", async () => {
    await signedIn([
      { name: "Mine", is_personal: true, items: [SAMPLE_ITEMS.note, { item_type: 1, metadata: { name: "" }, data: "2.AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=" }] },
      { name: "No key", key: "missing", items: [SAMPLE_ITEMS.card, { item_type: 2, metadata: { name: "" } }] },
      { name: "Wrong key", key: "corrupt", items: [SAMPLE_ITEMS.bank] },
    ]);
    await store().fetchItems();
    expect(store().items.map((i) => i.title)).toEqual(["Wi-Fi", "[Decryption Failed]", "Visa", "[Encrypted]", "Savings"]);
    // Organizations whose key is missing or does not unwrap stay listed, without a key.
    expect(suite.page.auth.authStore.getState().organizations).toHaveLength(3);
    expect(Object.keys(suite.page.auth.authStore.getState().orgKeys)).toHaveLength(1);
    await settleLogs();
    expect(logFields("vault.fetch_items_success")).toMatchObject({ orgs_without_keys: 2, decrypt_failures: 1, org_errors_count: 0 });
  });

  it("reports what the load lacks: failed organizations, full pages and items that did not decrypt", async () => {
    const seeded = await signedIn([
      { name: "Full", is_personal: true, items: [SAMPLE_ITEMS.note, SAMPLE_ITEMS.card] },
      { name: "Broken", items: [SAMPLE_ITEMS.password] },
      { name: "No key", key: "missing", items: [SAMPLE_ITEMS.bank] },
    ]);
    await suite.server.fault({ path: `/api/organizations/${seeded.organizations[1]!.public_id}/items`, status: 500, times: 1 });
    // A page of two: the first organization's answer fills it.
    await expect(store().fetchItems({ per_page: 2 })).resolves.toEqual({ failedOrgs: ["Broken"], fullPageOrgs: ["Full"], unreadableItems: 1 });
    expect(store().fullPageOrgs).toEqual(["Full"]);
    await settleLogs();
    expect(logFields("vault.fetch_items_success")).toMatchObject({ full_page_orgs_count: 1 });

    await expect(store().fetchItems()).resolves.toEqual({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 1 });
    expect(store().fullPageOrgs).toEqual([]);
    store().clearItems();
    expect(store().fullPageOrgs).toEqual([]);
  });

  it("with a type filter replaces only the items of that type", async () => {
    await signedIn([{ is_personal: true, items: [SAMPLE_ITEMS.password, SAMPLE_ITEMS.note] }]);
    await store().fetchItems();
    // Had the server not filtered by the query, "Mail" would now be there twice.
    await store().fetchItems({ type: 2, search: "wi" });
    expect(store().items.map((i) => i.title)).toEqual(["Mail", "Wi-Fi"]);
  });

  it("skips the fetch without organizations", async () => {
    await signedIn([]);
    await store().fetchItems();
    expect(store().items).toEqual([]);
    await settleLogs();
    expect(logFields("vault.fetch_items_skipped")).toMatchObject({ reason: "no_organizations", authenticated: true });
  });
});

describe("a lock or logout while a load is under way", () => {
  const pause = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));
  const auth = () => suite.page.auth.authStore.getState();

  it.each([
    { load: "items", ending: "lock" },
    { load: "items", ending: "logout" },
    { load: "an organization key", ending: "lock" },
    { load: "an organization key", ending: "logout" },
    { load: "organizations", ending: "lock" },
    { load: "organizations", ending: "logout" },
  ] as const)("drops the $load that arrive after a $ending", async ({ load, ending }) => {
    const seeded = await signedIn([{ is_personal: true, items: [SAMPLE_ITEMS.password] }]);
    const org = seeded.organizations[0]!;
    // Keys not yet unwrapped: the item load unwraps the organization's key itself.
    if (load === "an organization key") suite.page.auth.authStore.setState({ orgKeys: {} });
    const slowPath = load === "organizations" ? "/api/organizations" : `/api/organizations/${org.public_id}/items`;
    await suite.server.fault({ method: "GET", path: slowPath, delay_ms: 300, times: 1 });

    const loading = load === "organizations" ? auth().fetchOrganizations() : store().fetchItems();
    await pause(50);
    await (ending === "lock" ? auth().lock() : auth().logout("sidebar"));
    await loading.catch(() => {});

    expect(auth()).toMatchObject({ locked: ending === "lock", userKey: null, orgKeys: {} });
    expect(store().items).toEqual([]);
    if (ending === "logout") {
      expect(auth().organizations).toEqual([]);
      expect(window.localStorage.getItem("organizations")).toBeNull();
    }
  });
});

describe("a create whose answer comes after a lock", () => {
  const auth = () => suite.page.auth.authStore.getState();

  it.each([
    { answer: "made", fault: {}, outcome: "resolves", storedCount: 1 },
    { answer: "refused", fault: { status: 500 }, outcome: "rejects", storedCount: 0 },
  ] as const)("counts by its answer when that answer is $answer", async ({ fault, outcome, storedCount }) => {
    const seeded = await signedIn([{ is_personal: true }]);
    const path = `/api/organizations/${seeded.organizations[0]!.public_id}/items`;
    await suite.server.fault({ method: "POST", path, hold: true, times: 1, ...fault });
    const creating = store().createItem({ type: 2, form: { title: "On its way" } });
    creating.catch(() => undefined);
    await suite.server.reached(path, (r) => r.method === "POST");
    await auth().lock();
    await suite.server.release();
    if (outcome === "resolves") await expect(creating).resolves.toBeNull();
    else await expect(creating).rejects.toMatchObject({ refused: "answer", status: 500 });
    expect(store().items).toEqual([]);
    await auth().unlock(PASSWORD);
    await store().fetchItems();
    expect(store().items).toHaveLength(storedCount);
  });
});

describe("create, update and delete", () => {
  it("round-trips each category through the server, which opens the data with its own code", async () => {
    const seeded = await signedIn([{ is_personal: true, name: "Mine" }]);
    const cases = [
      {
        type: 1,
        form: { title: "Bank login", username: "bob", password: "s3cret", url: "https://bank.example.com/login", totp_secret: "  " },
        view: { title: "Bank login", url: "bank.example.com", username: "bob" },
        data: { name: "Bank login", username: "bob", password: "s3cret", notes: "", uris: [{ uri: "https://bank.example.com/login", match: null }] },
        metadata: { name: "Bank login", uri_hint: "bank.example.com" },
      },
      {
        type: 3,
        form: { title: "Amex", cardholder_name: "Bob", type: "Amex", number: "3400", verification_number: "1234", expiry_date: "12/2030" },
        view: { title: "Amex", expiry_date: "12/30" },
        data: { name: "Amex", name_on_card: "Bob", card_type: "Amex", card_number: "3400", security_code: "1234", exp_month: "12", exp_year: "2030" },
        metadata: { name: "Amex", brand: "Amex" },
      },
      {
        type: 9,
        form: { title: "Home", address1: "1 Road", city: "Town" },
        view: { title: "Home", address: "1 Road, Town" },
        data: { title: "Home", address1: "1 Road", city: "Town", country: "", attachments: [] },
        metadata: { name: "Home" },
      },
      {
        type: 5,
        form: { name: "Mailbox", address: "bob@example.test", extra: 1 },
        view: { title: "Mailbox", address: "bob@example.test", extra: 1 },
        data: { name: "Mailbox", address: "bob@example.test", extra: 1 },
        metadata: { name: "Mailbox" },
      },
    ];
    for (const c of cases) {
      const view = await store().createItem({ type: c.type, form: c.form });
      expect(view).toMatchObject({ ...c.view, item_type: c.type, _orgId: seeded.organizations[0]!.id });
      expect(store().items[0]?.id).toBe(view!.id);
      const onServer = await stored(view!.id);
      expect(onServer.plaintext).toMatchObject(c.data);
      expect(onServer.metadata).toEqual(c.metadata);
    }
    const password = store().items.find((i) => i.item_type === 1)!;
    expect((await stored(password.id)).plaintext).not.toHaveProperty("totp_secret");

    // Favourite switch: the whole view goes back as the form.
    const updated = await store().updateItem({ id: password.id, form: { ...password, is_favorite: true } });
    expect(updated).toMatchObject({ title: "Bank login", is_favorite: true });
    expect((await stored(password.id)).is_favorite).toBe(true);

    await store().deleteItem(password.id);
    expect(store().items.find((i) => i.id === password.id)).toBeUndefined();
    await expect(stored(password.id)).rejects.toThrow(/404/);
  });

  it("an update keeps the stored fields that the editor does not carry", async () => {
    await signedIn([{ is_personal: true, items: [SAMPLE_ITEMS.password, SAMPLE_ITEMS.card, SAMPLE_ITEMS.bank] }]);
    await store().fetchItems();
    const [password, card, bank] = store().items;

    await store().updateItem({ id: card!.id, form: { title: "Visa", cardholder_name: "A. Example", type: "Visa", number: "4111", verification_number: "999", expiry_date: "1/28" } });
    expect((await stored(card!.id)).plaintext).toEqual({
      ...SAMPLE_ITEMS.card.data,
      name_on_card: "A. Example",
      card_number: "4111",
      security_code: "999",
      exp_month: "01",
      exp_year: "2028",
    });

    await store().updateItem({ id: bank!.id, form: { ...bank, account_number: "0002" } });
    expect((await stored(bank!.id)).plaintext).toEqual({ ...SAMPLE_ITEMS.bank.data, account_number: "0002" });

    // An editor that carries only the URL changes the first URI and keeps the rest and the custom fields.
    await store().updateItem({ id: password!.id, form: { title: "Mail", username: "alice", password: "new", url: "https://mail.example.org" } });
    expect((await stored(password!.id)).plaintext).toEqual({
      ...SAMPLE_ITEMS.password.data,
      password: "new",
      uris: [{ uri: "https://mail.example.org", match: null }, SAMPLE_ITEMS.password.data.uris[1]],
    });
    expect(store().items.find((i) => i.id === password!.id)).toMatchObject({ url: "mail.example.org", password: "new" });
  });

  it("a field the editor clears stays cleared, also when it was stored under another name", async () => {
    const card = { item_type: 3, metadata: { name: "Visa" }, data: { name: "Visa", number: "4111", cardholder_name: "Alice", notes: "keep" } };
    const note = { item_type: 2, metadata: { name: "Memo" }, data: { name: "Memo", note: "old text" } };
    await signedIn([{ is_personal: true, items: [card, note] }]);
    await store().fetchItems();
    const [cardView, noteView] = store().items;
    expect(cardView).toMatchObject({ number: "4111", cardholder_name: "Alice" });

    await store().updateItem({ id: cardView!.id, form: { ...cardView, number: "", cardholder_name: "" } });
    await store().updateItem({ id: noteView!.id, form: { ...noteView, note: "", notes: "" } });
    expect(store().items.map((i) => [i.number ?? i.note, i.cardholder_name ?? null])).toEqual([
      ["", ""],
      ["", null],
    ]);
    const storedCard = (await stored(cardView!.id)).plaintext;
    expect(storedCard).toMatchObject({ card_number: "", name_on_card: "", notes: "keep" });
    expect(storedCard).not.toHaveProperty("number");
    expect(storedCard).not.toHaveProperty("cardholder_name");
    // Only what the form changed is written: the note had no attachments, and still has none.
    expect((await stored(noteView!.id)).plaintext).toEqual({ name: "Memo", notes: "" });
  });

  // An editor starts from values of its own: a login's name from its list name
  // and its address from the first stored URI, neither of which the view holds.
  it("an edit writes only what the user changed against the editor's starting values", async () => {
    const login = {
      item_type: 1,
      metadata: { name: "List name", uri_hint: "mail.example.com", icon: "star" },
      data: { name: "Stored name", username: "ann", password: "p", notes: "", uris: [{ uri: "https://mail.example.com/in", match: null }] },
    };
    const address = { item_type: 9, metadata: { name: "Home" }, data: { title: "Home", city: "Town" } };
    await signedIn([{ is_personal: true, items: [login, address] }]);
    await store().fetchItems();
    const edit = async (layout: EditorLayout, id: string | number, typed: Record<string, string>) => {
      const view = store().items.find((i) => i.id === id)!;
      const start = startValues(layout, view);
      const form = formOf(layout, { ...start, ...typed });
      await store().updateItem({ id, form, type: view.item_type, start: formOf(layout, start) });
      return stored(id);
    };
    const [loginView, addressView] = store().items;

    const afterUsername = await edit(PASSWORD_EDITOR, loginView!.id, { username: "bob" });
    expect(afterUsername.plaintext).toEqual({ ...login.data, username: "bob" });
    expect(afterUsername.metadata).toEqual(login.metadata);

    const afterName = await edit(PASSWORD_EDITOR, loginView!.id, { title: "New name" });
    expect(afterName.plaintext).toEqual({ ...login.data, username: "bob", name: "New name" });
    expect(afterName.metadata).toEqual({ ...login.metadata, name: "New name" });

    const afterCity = await edit(ADDRESS_EDITOR, addressView!.id, { city: "City" });
    expect(afterCity.plaintext).toEqual({ title: "Home", city: "City" });
    expect(afterCity.metadata).toEqual(address.metadata);
  });

  it("a star changes the flag and nothing else of what is stored", async () => {
    const card = { item_type: 3, metadata: { name: "Visa", brand: "VISA" }, data: { name: "Visa", card_number: "4111", expiry_date: "052027", notes: "n" } };
    await signedIn([{ is_personal: true, items: [card, SAMPLE_ITEMS.bank, SAMPLE_ITEMS.password] }]);
    await store().fetchItems();
    for (const view of store().items) {
      const before = await stored(view.id);
      await store().updateItem({ id: view.id, form: { ...view, is_favorite: true }, type: view.item_type });
      const after = await stored(view.id);
      expect(after).toMatchObject({ is_favorite: true, metadata: before.metadata, plaintext: before.plaintext });
    }
    // The card still shows the expiry as stored, now read as May 2027.
    expect(store().items[0]).toMatchObject({ expiry_date: "052027", is_favorite: true });
  });

  it("creates an item from stored data and metadata as they are", async () => {
    await signedIn([{ is_personal: true }]);
    const data = { ...SAMPLE_ITEMS.bank.data, swift_code: "EXAMPLEXXX", branch_phone: "+1 555", notes: "n", extra: { a: [1] } };
    const metadata = { name: "Savings list name" };
    const view = await store().createItem({ type: 4, form: { title: "Example Bank", is_favorite: "true", reprompt: true }, stored: { data, metadata } });
    expect(await stored(view!.id)).toMatchObject({ plaintext: data, metadata, reprompt: true });
  });

  it.each([
    { name: "no organization", orgs: [], args: { type: 2, form: { title: "x" } }, error: "No organization available" },
    { name: "an organization without key", orgs: [{ key: "missing" as const }], args: { type: 2, form: { title: "x" } }, error: "Organization key not available" },
  ])("refuses to create with $name", async ({ orgs, args, error }) => {
    await signedIn(orgs);
    await expect(store().createItem(args)).rejects.toThrow(error);
  });

  // Its data is unknown to this client: an update would store the empty view in its place.
  it.each([
    { name: "does not decrypt", org: { name: "Mine", is_personal: true } },
    { name: "has no organization key", org: { name: "No key", is_personal: true, key: "missing" as const } },
    // Data of another kind than a record: shown as an empty item, a star would store an empty record.
    { name: "decrypts to a list", org: { name: "Mine", is_personal: true }, plaintext: [{ name: "x" }] },
    { name: "decrypts to a text", org: { name: "Mine", is_personal: true }, plaintext: "card 4111" },
    { name: "decrypts to null", org: { name: "Mine", is_personal: true }, plaintext: null },
  ])("refuses to change an item that $name, and sends nothing", async ({ org, plaintext }: { org: NonNullable<AccountSeed["organizations"]>[number]; plaintext?: unknown }) => {
    const sealedElsewhere = "2.AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAA==|AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    const locked = { item_type: 1, metadata: { name: "Locked" }, data: org.key ? SAMPLE_ITEMS.password.data : sealedElsewhere };
    const seeded = await signedIn([{ ...org, items: plaintext === undefined ? [locked] : [] }]);
    if (plaintext !== undefined) {
      // Sealed under the organization's own key by the server's code: it decrypts.
      const { public_id, org_key } = seeded.organizations[0]!;
      const { enc } = await suite.server.control<{ enc: string }>("POST", "/__test/seal", { plaintext: JSON.stringify(plaintext), key: org_key });
      await suite.page.services.OrganizationApi.createItem(public_id, {
        item_type: 3, data: enc, metadata: { name: "Other kind" }, is_favorite: false, auto_fill: false, auto_login: false, reprompt: false,
      });
    }
    await expect(store().fetchItems()).resolves.toMatchObject({ unreadableItems: 1 });
    const item = store().items.find((i) => i._unreadable !== undefined);
    expect(item?.title).toBe(plaintext === undefined ? "Locked" : "Other kind");
    const before = await stored(item!.id);
    await suite.server.control("DELETE", "/__test/requests");
    await expect(store().updateItem({ id: item!.id, form: { ...item, is_favorite: true } })).rejects.toThrow(
      "Item could not be decrypted and cannot be changed",
    );
    expect((await suite.server.requests()).filter((r) => r.method !== "GET")).toEqual([]);
    expect(await stored(item!.id)).toEqual(before);
  });

  it("refuses to update an item that is not in the list", async () => {
    await signedIn([{ is_personal: true }]);
    await expect(store().updateItem({ id: "nope", form: {} })).rejects.toThrow("Item not found");
  });

  it("fetches the type again and gives null when the server answers a create without an id", async () => {
    await signedIn([{ is_personal: true, items: [SAMPLE_ITEMS.note] }]);
    await suite.server.fault({ method: "POST", path: "/api/organizations/*", status: 201, body: {}, times: 1 });
    await expect(store().createItem({ type: 2, form: { title: "Lost" } })).resolves.toBeNull();
    expect(store().items.map((i) => i.title)).toEqual(["Wi-Fi"]);
  });

  it("keeps the list when a delete fails", async () => {
    await signedIn([{ is_personal: true, items: [SAMPLE_ITEMS.note] }]);
    await store().fetchItems();
    const [note] = store().items;
    await suite.server.fault({ method: "DELETE", path: "/api/org-items/*", status: 500, times: 1 });
    await expect(store().deleteItem(note!.id)).rejects.toMatchObject({ response: { status: 500 } });
    expect(store().items).toHaveLength(1);
  });
});

describe("encrypted strings across both implementations", () => {
  it("the server opens what the front end seals, the front end opens what the server seals, and both refuse tampering", async () => {
    const { cryptoService, SymmetricKey } = suite.page.crypto;
    const raw = crypto.getRandomValues(new Uint8Array(64));
    const key = SymmetricKey.fromBytes(raw);
    const keyB64 = cryptoService.arrayToBase64(raw);
    for (const text of ["", "hello", "ünïcødé ✓", "x".repeat(5000)]) {
      const enc = await cryptoService.encryptAesCbcHmac(text, key);
      await expect(suite.server.control("POST", "/__test/open", { key: keyB64, enc })).resolves.toEqual({ plaintext: text });
      const { enc: fromServer } = await suite.server.control<{ enc: string }>("POST", "/__test/seal", { key: keyB64, plaintext: text });
      expect(new TextDecoder().decode(await cryptoService.decryptAesCbcHmac(fromServer, key))).toBe(text);
    }
    const enc = await cryptoService.encryptAesCbcHmac("tamper me", key);
    const [iv, ct, mac] = enc.slice(2).split("|");
    const flipped = `2.${iv}|${ct!.startsWith("A") ? "B" + ct!.slice(1) : "A" + ct!.slice(1)}|${mac}`;
    await expect(suite.server.control("POST", "/__test/open", { key: keyB64, enc: flipped })).rejects.toThrow(/422/);
    const { enc: serverEnc } = await suite.server.control<{ enc: string }>("POST", "/__test/seal", { key: keyB64, plaintext: "tamper me" });
    const [siv, sct, smac] = serverEnc.slice(2).split("|");
    await expect(
      cryptoService.decryptAesCbcHmac(`2.${siv}|${sct}|${smac!.startsWith("A") ? "B" : "A"}${smac!.slice(1)}`, key),
    ).rejects.toThrow("MAC verification failed - data may be tampered");
  });
});

describe("demo account", () => {
  it("the server started with --demo prints an account that signs in and shows its items", async () => {
    const demo = await startVaultServer(["--demo"], (output) => output.includes("master password"));
    try {
      const found = /server (\S+)\s+e-mail (\S+)\s+master password (\S+)/.exec(demo.output);
      expect(found).not.toBeNull();
      const [, url, email, password] = found!;
      await suite.page.auth.authStore.getState().login({ email: email!, master_password: password!, server: url! });
      await store().fetchItems();
      expect(store().items.map((i) => [i.item_type, i._orgName])).toEqual([
        [1, "Personal"],
        [2, "Personal"],
        [3, "Personal"],
        [4, "Demo Team"],
        [9, "Demo Team"],
      ]);
      expect(store().items.every((i) => !String(i.title).startsWith("["))).toBe(true);
    } finally {
      await demo.stop();
    }
  });
});

