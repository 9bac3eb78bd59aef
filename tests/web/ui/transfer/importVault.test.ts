import { describe, expect, it, vi } from "vitest";
import {
  ImportRefusedError,
  importVault,
  parseImportFile,
  itemTypeFromFileName,
  itemTypeFromValue,
  vaultImportParser,
  type ImportFile,
} from "../../../../web/src/ui/transfer/importVault";
import { importProgressText, useImportRun } from "../../../../web/src/ui/transfer/importRun";
import { ItemType } from "../../../../web/src/vault/items";
import { transferDeps } from "./fixtures";

describe("item type rules", () => {
  it.each([
    ["my-logins.csv", ItemType.Password],
    ["Passwords-and-notes.CSV", ItemType.Password],
    ["notes.csv", ItemType.Note],
    ["payment-methods.csv", ItemType.Card],
    ["credit.csv", ItemType.Card],
    ["tornvale-creditcards.csv", ItemType.Card],
    ["BANKACCOUNTS.csv", ItemType.Bank],
    ["tornvale-addresses.csv", ItemType.Address],
    ["notebook-cards.csv", ItemType.Note],
    ["export.csv", undefined],
    ["", undefined],
  ])("file name %j gives %j", (name, type) => {
    expect(itemTypeFromFileName(name)).toBe(type);
  });

  it.each([
    [1, ItemType.Password],
    [3, ItemType.Card],
    [99, ItemType.Custom],
    [8, ItemType.SSHKey],
    [42, undefined],
    [0, undefined],
    [1.5, undefined],
    [undefined, ItemType.Password],
    [null, ItemType.Password],
    [true, ItemType.Password],
    [{ type: 3 }, ItemType.Password],
    ["Credit Card", ItemType.Card],
    ["credit", undefined],
    ["payment", undefined],
    ["LOGIN", ItemType.Password],
    ["secure note", ItemType.Note],
    ["Bank account", ItemType.Bank],
    ["address", ItemType.Address],
    ["3", undefined],
    ["", undefined],
  ])("value %j gives %j", (value, type) => {
    expect(itemTypeFromValue(value)).toBe(type);
  });
});

describe("vaultImportParser, CSV", () => {
  it.each([
    ["a header line only", "name,password"],
    ["a header and blank lines", "name,password\n\n  ,\t\n"],
    ["nothing", ""],
  ])("gives no item for %s", (_name, text) => {
    expect(vaultImportParser("logins.csv", text)).toEqual([]);
  });

  it("fails for a name that gives no type", () => {
    expect(() => vaultImportParser("export.csv", "name\nx")).toThrow("Could not determine item type from filename");
  });

  it("maps cells to trimmed column names, pads short rows and ignores extra cells", () => {
    const text = " name ,password,name2\r\n  Mail ,'=x\r\nBank,secret,n,extra\r\nShort\r\n";
    expect(vaultImportParser("bank-logins.csv", text)).toEqual([
      { type: ItemType.Password, form: { name: "  Mail ", password: "=x", name2: "" } },
      { type: ItemType.Password, form: { name: "Bank", password: "secret", name2: "n" } },
      { type: ItemType.Password, form: { name: "Short", password: "", name2: "" } },
    ]);
  });

  it("lets the later of two equal column names win", () => {
    expect(vaultImportParser("notes.csv", "title,title\na,b")).toEqual([{ type: ItemType.Note, form: { title: "b" } }]);
  });

  it("cuts a 12,000-character cell to 10,000", () => {
    const [item] = vaultImportParser("notes.csv", `note\n${"x".repeat(12_000)}`);
    expect(item!.form.note).toBe("x".repeat(10_000));
  });

  it.each([
    ["CSV cells", "logins.csv", `name,password,notes\nA,short,\nB,${"p".repeat(12_000)},${"n".repeat(10_001)}`],
    ["JSON values without stored data", "backup.json", JSON.stringify([{ name: "A" }, { name: "B", password: "p".repeat(12_000), full_data: { notes: "n".repeat(10_001) } }])],
  ])("notes which values of which entry it cut, in %s", (_name, fileName, text) => {
    const [short, long] = vaultImportParser(fileName, text);
    expect(short!.cut).toBeUndefined();
    expect(long!.cut).toEqual({ entry: 2, fields: expect.arrayContaining(["password", "notes"]) });
    expect(long!.cut!.fields).toHaveLength(2);
    expect(long!.form.password).toBe("p".repeat(10_000));
  });

  it.each(["13/27", "May 2027", "00/27", "０５/２７"])("keeps a card expiry %j as written", (expiry) => {
    expect(vaultImportParser("cards.csv", `title,expiry_date\nVisa,"${expiry}"`)).toEqual([
      { type: ItemType.Card, form: { title: "Visa", expiry_date: expiry } },
    ]);
  });
});

describe("vaultImportParser, JSON", () => {
  const parse = (content: unknown) => vaultImportParser("Backup.JSON", JSON.stringify(content));

  it.each([
    ["a card by its type text", { type: "Credit Card", title: "Visa" }, ItemType.Card],
    ["a custom item by its number", { item_type: 99, host: "h" }, ItemType.Custom],
    ["a login without any type", { title: "x" }, ItemType.Password],
    ["item_type before type", { item_type: 2, type: "card", title: "x" }, ItemType.Note],
    ["type when item_type is null", { item_type: null, type: "bank", title: "x" }, ItemType.Bank],
  ])("reads %s", (_name, record, type) => {
    expect(parse([record]).map((i) => i.type)).toEqual([type]);
  });

  it.each([
    ["the type text credit", { type: "credit" }],
    ["the number 42", { item_type: 42 }],
  ])("skips a record with %s", (_name, record) => {
    expect(parse({ items: [{ ...record, title: "x" }, { item_type: 1, title: "y" }] })).toHaveLength(1);
  });

  it("skips and counts the entries that hold no item, beside a real record", () => {
    const real = { item_type: 1, title: "Mail", username: "ann" };
    const entries = ["garbage", 42, true, {}, [], [real], { item_type: 1, id: 7, is_favorite: true }, { title: "  ", full_data: {} }, { type: "credit", title: "x" }, real];
    const parsed = parseImportFile("backup.json", JSON.stringify(entries));
    expect(parsed.skipped).toBe(9);
    expect(parsed.items).toEqual([{ type: ItemType.Password, form: { ...real, item_type: "1" } }]);
  });

  it("reads a file that starts with a byte-order mark", () => {
    expect(vaultImportParser("backup.json", `\uFEFF${JSON.stringify([{ title: "Mail" }])}`)).toEqual([
      { type: ItemType.Password, form: { title: "Mail" } },
    ]);
  });

  it("refuses a file that says it is encrypted", () => {
    const encrypted = { encrypted: true, format: "tornvale", items: [{ item_type: 1, password: "2.aaaa|bbbb|cccc" }] };
    expect(() => vaultImportParser("backup.json", JSON.stringify(encrypted))).toThrow(ImportRefusedError);
    expect(parseImportFile("backup.json", JSON.stringify({ ...encrypted, encrypted: false })).items).toHaveLength(1);
  });

  it.each([
    ["an object without items", { format: "tornvale" }],
    ["items that are not a list", { items: { a: 1 } }],
    ["a number", 5],
    ["an empty list", []],
  ])("gives no item for %s", (_name, content) => {
    expect(parse(content)).toEqual([]);
  });

  it.each([
    ["a root of null", "null"],
    ["a null record", '[{"item_type":1},null]'],
    ["bad JSON", '{"items": [}'],
  ])("fails for %s", (_name, text) => {
    expect(() => vaultImportParser("backup.json", text)).toThrow();
  });

  it("keeps the file's text out of the error", () => {
    expect(() => vaultImportParser("backup.json", '{"password": "hunter2" oops}')).toThrow(
      new SyntaxError("Import file is not valid JSON"),
    );
  });

  it("builds the form from full_data over the record, turning plain values into text but the flags", () => {
    const [item] = parse([
      {
        id: 7,
        item_type: 1,
        is_favorite: false,
        reprompt: true,
        auto_fill: "true",
        password: "from record",
        username: "'=guarded",
        empty: null,
        name: "Record name",
        full_data: { password: "from full_data", uris: [{ uri: "https://x.example", match: null }], count: 5, gone: null },
      },
    ]);
    expect(item!.form).toEqual({
      password: "from full_data",
      uris: [{ uri: "https://x.example", match: null }],
      count: "5",
      gone: null,
      id: "7",
      item_type: "1",
      // Flags stay booleans, or a restore would read them as off.
      is_favorite: false,
      reprompt: true,
      auto_fill: "true",
      // The backup is written without the CSV formula guard: nothing to undo.
      username: "'=guarded",
      name: "Record name",
      full_data: { password: "from full_data", uris: [{ uri: "https://x.example", match: null }], count: 5, gone: null },
      title: "Record name",
    });
  });

  it.each([
    ["takes the record's name for a missing title", { name: "N" }, { title: "N", name: "N" }],
    ["keeps a title", { name: "N", title: "T" }, { title: "T", name: "N" }],
    ["fills an empty name of full_data", { name: "N", full_data: { name: "", title: "T" } }, { title: "T", name: "N" }],
    ["ignores a name that is not text", { name: 5 }, { name: "5" }],
  ])("%s", (_name, record, expected) => {
    const [item] = parse([record]);
    expect(item!.form).toMatchObject(expected);
    if (typeof record.name !== "string") expect(item!.form.title).toBeUndefined();
  });
});

describe("vaultImportParser, field names from the file", () => {
  it.each([
    ["a CSV column", "notes.csv", "__proto__,title\nvalue,T", "value"],
    ["a JSON field", "b.json", '[{"__proto__": {"password": "x"}, "title": "T"}]', { password: "x" }],
  ])("stores %s named __proto__ as a field of its own", (_name, fileName, text, value) => {
    const [item] = vaultImportParser(fileName, text);
    expect(Object.getPrototypeOf(item!.form)).toBe(Object.prototype);
    expect(Object.getOwnPropertyDescriptor(item!.form, "__proto__")?.value).toEqual(value);
    expect(item!.form.password).toBeUndefined();
  });
});

describe("importVault", () => {
  const file = (name: string, text: string): ImportFile => ({ name, size: new TextEncoder().encode(text).length, text: async () => text });

  it("creates every item one after another and reports the count", async () => {
    let running = 0;
    const createItem = vi.fn(async () => {
      expect(++running).toBe(1);
      await Promise.resolve();
      running -= 1;
      return null;
    });
    const double = transferDeps({}, { createItem });
    const outcome = await importVault(file("my-logins.csv", "name,password\nA,1\nB,2\n"), double.deps);
    expect(outcome).toBe("imported");
    expect(createItem.mock.calls).toEqual([
      [{ type: ItemType.Password, form: { name: "A", password: "1" } }],
      [{ type: ItemType.Password, form: { name: "B", password: "2" } }],
    ]);
    expect(double.toasts).toEqual([["success", "Imported 2 of 2 items"]]);
    expect(double.deps.vault.fetchItems).toHaveBeenCalledTimes(1);
    expect(double.logged("settings.import_items_requested")).toEqual({ filename: "my-logins.csv", file_size: 22 });
    expect(double.logged("settings.import_items_completed")).toEqual({
      filename: "my-logins.csv",
      total_rows: 2,
      imported_rows: 2,
      failed_rows: 0,
      skipped_entries: 0,
      cut_values: 0,
      expiries_to_check: 0,
    });
  });

  it("hands a backup record's stored data and metadata to the store, whole", async () => {
    const data = { name: "Visa", card_number: "4111", notes: "x".repeat(12_000) };
    const records = [
      { item_type: 3, title: "Visa", full_data: { title: "Visa", data, metadata: { name: "Visa", brand: "VISA" } } },
      // Not this client's stored form: restored from the view fields.
      { item_type: 3, title: "Amex", full_data: { data: ["x"], metadata: { name: "Amex" } } },
      // Stored data restores whenever it is there; a missing list name takes the record's.
      { item_type: 2, name: "Memo", title: "Memo", full_data: { data: { notes: "n", extra: "e" }, metadata: { name: 5, icon: "i" } } },
      { item_type: 2, name: "Plain", full_data: { data: { notes: "m" } } },
    ];
    const createItem = vi.fn(async () => null);
    const double = transferDeps({}, { createItem });
    await importVault(file("backup.json", JSON.stringify({ items: records })), double.deps);
    const calls = createItem.mock.calls as unknown as Array<[{ stored?: unknown }]>;
    expect(calls.map(([args]) => args.stored)).toEqual([
      { data, metadata: { name: "Visa", brand: "VISA" } },
      undefined,
      { data: { notes: "n", extra: "e" }, metadata: { name: "Memo", icon: "i" } },
      { data: { notes: "m" }, metadata: { name: "Plain" } },
    ]);
    // Stored data is restored whole: nothing of it was cut.
    expect(double.toasts).toEqual([["success", "Imported 4 of 4 items"]]);
  });

  const refusing = (failing: ReadonlySet<number>) => {
    let call = 0;
    return vi.fn(async () => {
      call += 1;
      if (failing.has(call)) throw new Error("Request failed with status 500");
      return null;
    });
  };
  const long = "x".repeat(12_000);

  // The toast's type says whether every item was created; its text also counts
  // what the file held that did not become an item as it stood.
  it.each([
    { name: "every create refused", fileName: "notes.csv", text: "title\na\nb\nc", failing: [1, 2, 3], toast: ["error", "Imported 0 of 3 items. 3 item(s) could not be created."] },
    { name: "one create refused", fileName: "notes.csv", text: "title\na\nb\nc", failing: [2], toast: ["warning", "Imported 2 of 3 items. 1 item(s) could not be created."] },
    {
      name: "entries that hold no item",
      fileName: "backup.json",
      text: JSON.stringify(["garbage", 42, {}, [], { title: "Mail" }]),
      failing: [],
      toast: ["success", "Imported 1 of 1 items. 4 entry(ies) of the file hold no item and were skipped."],
    },
    {
      name: "values cut, also where the create failed",
      fileName: "logins.csv",
      text: `name,password,notes\nA,${long},${long}\nB,${long},`,
      failing: [2],
      toast: [
        "warning",
        "Imported 1 of 2 items. 1 item(s) could not be created. 2 value(s) longer than 10,000 characters were cut to their first 10,000.",
      ],
    },
    {
      name: "card expiries the rule does not read",
      fileName: "cards.csv",
      text: "title,expiry_date\nA,13/27\nB,May 2027\nC,00/27\nD,05/27",
      failing: [],
      toast: ["success", "Imported 4 of 4 items. 3 card expiry date(s) could not be read: they are kept as written and need a look."],
    },
  ])("says what happened: $name", async ({ fileName, text, failing, toast }) => {
    const double = transferDeps({}, { createItem: refusing(new Set(failing)), fetchItems: vi.fn(async () => Promise.reject(new Error("offline"))) });
    expect(await importVault(file(fileName, text), double.deps)).toBe("imported");
    expect(double.toasts).toEqual([toast]);
  });

  it("logs the entry and field of a cut value, never the value", async () => {
    const double = transferDeps();
    await importVault(file("logins.csv", `name,password\nA,short\nB,${"s".repeat(10_001)}`), double.deps);
    expect(double.logged("settings.import_values_cut")).toEqual({ filename: "logins.csv", entry: 2, fields: ["password"] });
    expect(double.logged("settings.import_items_completed")).toMatchObject({ imported_rows: 2, failed_rows: 0, cut_values: 1 });
    expect(JSON.stringify(vi.mocked(double.deps.log.warn).mock.calls)).not.toContain("sss");
  });

  it("refuses a file that says it is encrypted, and creates nothing", async () => {
    const double = transferDeps();
    const text = JSON.stringify({ encrypted: true, items: [{ item_type: 1, password: "2.aaaa|bbbb|cccc" }] });
    expect(await importVault(file("backup.json", text), double.deps)).toBe("failed");
    expect(double.deps.vault.createItem).not.toHaveBeenCalled();
    expect(double.toasts).toEqual([["error", "The file is encrypted, and only unencrypted files can be imported. Nothing was imported."]]);
  });

  it("warns about a file whose every entry holds no item, and counts them", async () => {
    const double = transferDeps();
    expect(await importVault(file("backup.json", '["garbage", 42]'), double.deps)).toBe("empty");
    expect(double.toasts).toEqual([["warning", "No items found in file. 2 entry(ies) of the file hold no item and were skipped."]]);
  });

  it.each([
    ["a CSV name without a type", file("export.csv", "name\nx")],
    ["bad JSON", file("backup.json", "{")],
    ["an unreadable file", { name: "notes.csv", size: 3, text: async () => Promise.reject(new Error("NotReadableError")) }],
  ])("reports %s as one parse failure", async (_name, chosen) => {
    const double = transferDeps();
    expect(await importVault(chosen, double.deps)).toBe("failed");
    expect(double.deps.vault.createItem).not.toHaveBeenCalled();
    expect(double.toasts).toEqual([["error", "Failed to parse import file"]]);
    expect(double.logged("settings.import_items_failed")).toMatchObject({ filename: chosen.name });
  });

  it("warns about a file without items and keeps the choice", async () => {
    const double = transferDeps();
    expect(await importVault(file("logins.csv", "name,password\n"), double.deps)).toBe("empty");
    expect(double.toasts).toEqual([["warning", "No items found in file"]]);
    expect(double.events()).toEqual(["settings.import_items_requested", "settings.import_items_skipped"]);
  });

  it("does nothing without a file", async () => {
    const double = transferDeps();
    expect(await importVault(undefined, double.deps)).toBe("none");
    expect(double.events()).toEqual([]);
  });

  describe("a lock or logout while it runs", () => {
    const rows = (count: number) => `title\n${Array.from({ length: count }, (_, i) => `n${i}`).join("\n")}`;

    it.each([
      // The answer on its way decides whether its item counts.
      { name: "the create on its way is made", endAt: 3, answer: "made", shown: "Import stopped after 3 of 5 items. The other 2 were not imported.", failed: 0 },
      { name: "the create on its way is refused", endAt: 3, answer: "refused", shown: "Import stopped after 2 of 5 items. The other 3 were not imported.", failed: 1 },
    ] as const)("sends no further create when $name, and warns with the count", async ({ endAt, answer, shown, failed }) => {
      const session = new AbortController();
      const createItem = vi.fn(async () => {
        if (createItem.mock.calls.length === endAt) {
          session.abort("lock");
          if (answer === "refused") throw new Error("Request failed with status 500");
        }
        return null;
      });
      const double = transferDeps({ session: () => session }, { createItem });
      expect(await importVault(file("notes.csv", rows(5)), double.deps)).toBe("stopped");
      expect(createItem).toHaveBeenCalledTimes(endAt);
      expect(double.toasts).toEqual([["warning", shown]]);
      expect(double.logged("settings.import_items_stopped")).toEqual({
        filename: "notes.csv",
        total_rows: 5,
        imported_rows: endAt - failed,
        failed_rows: failed,
        not_tried_rows: 5 - endAt,
        ended_by: "lock",
      });
      expect(double.events()).not.toContain("settings.import_items_completed");
      // The vault of a session that ended is not loaded again.
      expect(double.deps.vault.fetchItems).not.toHaveBeenCalled();
      expect(useImportRun.getState().running).toBeNull();
    });

    it("creates nothing when the session ended while the file was read", async () => {
      const session = new AbortController();
      const double = transferDeps({ session: () => session });
      const chosen: ImportFile = {
        name: "notes.csv",
        size: 9,
        text: async () => {
          session.abort("logout");
          return rows(2);
        },
      };
      expect(await importVault(chosen, double.deps)).toBe("stopped");
      expect(double.deps.vault.createItem).not.toHaveBeenCalled();
      expect(double.toasts).toEqual([["warning", "Import stopped after 0 of 2 items. The other 2 were not imported."]]);
      expect(double.logged("settings.import_items_stopped")).toMatchObject({ ended_by: "logout", not_tried_rows: 2 });
    });

    it("completes when the session ends while its last create is on its way", async () => {
      const session = new AbortController();
      const createItem = vi.fn(async () => {
        if (createItem.mock.calls.length === 2) session.abort("lock");
        return null;
      });
      const double = transferDeps({ session: () => session }, { createItem });
      expect(await importVault(file("notes.csv", rows(2)), double.deps)).toBe("imported");
      expect(double.toasts).toEqual([["success", "Imported 2 of 2 items"]]);
    });
  });

  describe("one import at a time", () => {
    it("shows how far the import has come, and a second file picked meanwhile starts nothing", async () => {
      let release!: () => void;
      const held = new Promise<void>((resolve) => (release = resolve));
      const progress: Array<string | null> = [];
      const stop = useImportRun.subscribe(({ running }) => progress.push(running && importProgressText(running)));
      const createItem = vi.fn(async () => {
        if (createItem.mock.calls.length === 2) await held;
        return null;
      });
      const first = transferDeps({}, { createItem });
      const running = importVault(file("notes.csv", "title\na\nb\nc"), first.deps);
      await vi.waitFor(() => expect(createItem).toHaveBeenCalledTimes(2));
      expect(useImportRun.getState().running).toEqual({ filename: "notes.csv", total: 3, done: 1 });

      const second = transferDeps({}, { createItem });
      const secondText = vi.fn(async () => "title\nx");
      expect(await importVault({ name: "again.csv", size: 7, text: secondText }, second.deps)).toBe("busy");
      expect(secondText).not.toHaveBeenCalled();
      expect(second.toasts).toEqual([]);
      expect(second.logged("settings.import_items_busy")).toEqual({ filename: "again.csv" });

      release();
      expect(await running).toBe("imported");
      stop();
      expect(createItem).toHaveBeenCalledTimes(3);
      expect(first.toasts).toEqual([["success", "Imported 3 of 3 items"]]);
      expect(progress).toEqual([
        "Importing...",
        "Importing... 0 of 3 items",
        "Importing... 1 of 3 items",
        "Importing... 2 of 3 items",
        "Importing... 3 of 3 items",
        null,
      ]);
      // Once it has ended the next import runs.
      expect(await importVault(file("notes.csv", "title\nd"), second.deps)).toBe("imported");
    });

    it("ends its run also when the file cannot be read", async () => {
      const double = transferDeps();
      await importVault({ name: "notes.csv", size: 3, text: async () => Promise.reject(new Error("NotReadableError")) }, double.deps);
      expect(useImportRun.getState().running).toBeNull();
    });
  });
});
