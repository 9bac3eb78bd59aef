import { describe, expect, it, vi } from "vitest";
import { exportVault, vaultCsvExport, vaultJsonExport } from "../../../../web/src/ui/transfer/exportVault";
import { vaultImportParser } from "../../../../web/src/ui/transfer/importVault";
import { buildItemView, groupItemsForExport, toItemData, type ExportGroups, type OrgItem } from "../../../../web/src/vault/items";
import type { FetchReport } from "../../../../web/src/vault/vaultStore";
import { card, login, note, sshKey, transferDeps } from "./fixtures";

const NOW = new Date("2026-01-31T09:05:00.000Z");

describe("vaultCsvExport", () => {
  it("writes one file per group with exportable items, in group order", () => {
    const files = vaultCsvExport({
      Other: [sshKey("k1")],
      CreditCards: [card("c1")],
      Passwords: [login("p1")],
      Notes: [note("n1")],
    });
    expect(files.map((f) => f.filename)).toEqual(["tornvale-creditcards.csv", "tornvale-passwords.csv", "tornvale-notes.csv"]);
  });

  it.each([
    ["no groups", {}],
    ["only other types", { Other: [sshKey("k1"), sshKey("k2")] }],
    ["an empty group", { Passwords: [] }],
  ])("writes nothing for %s", (_name, groups: ExportGroups) => {
    expect(vaultCsvExport(groups)).toEqual([]);
  });

  it("takes the plain fields in order of first occurrence and guards every cell", () => {
    const [file] = vaultCsvExport({
      Passwords: [
        login("p1", { password: "=1+1", notes: 'say "hi", then\nleave', totp_secret: null }),
        login("p2", { totp_secret: "JBSWY3DP", username: "-bob", extra: 7, locked: true, uris: "plain text" }),
      ],
    });
    // uris is a list in the first item and only becomes a column at the second.
    expect(file!.content).toBe(
      [
        "name,username,password,notes,title,url,note,uris,totp_secret,extra,locked",
        `Login p1,ann,'=1+1,"say ""hi"", then\nleave",Login p1,mail.example.com,,"[{""uri"":""https://mail.example.com/in"",""match"":null}]",,,`,
        "Login p2,'-bob,hunter2,,Login p2,mail.example.com,,plain text,JBSWY3DP,7,true",
      ].join("\n"),
    );
  });

  it("has no byte-order mark and no line break after the last line", () => {
    const [file] = vaultCsvExport({ Notes: [note("n1")] });
    expect(file!.content.startsWith("name,")).toBe(true);
    expect(file!.content.endsWith("\n")).toBe(false);
  });

  it("reads back through the import with every value intact", () => {
    const tricky = ["=1+1", "-minus", "a, b", 'q "q"', "two\nlines", "crlf\r\nend", "'=guard-like"];
    const items = tricky.map((password, i) => login(`p${i}`, { password }));
    const [file] = vaultCsvExport({ Passwords: items });
    const imported = vaultImportParser(file!.filename, file!.content);
    expect(imported.map((i) => i.type)).toEqual(tricky.map(() => 1));
    // A real leading apostrophe before "=" is the guard's own form, so it is lost.
    expect(imported.map((i) => i.form.password)).toEqual([...tricky.slice(0, -1), "=guard-like"]);
    expect(imported[0]!.form).toEqual({
      name: "Login p0",
      username: "ann",
      password: "=1+1",
      notes: "",
      title: "Login p0",
      url: "mail.example.com",
      note: "",
    });
  });
});

describe("a card's expiry through the CSV file and back", () => {
  const cardWith = (id: string, data: Record<string, unknown>) =>
    buildItemView({ id, item_type: 3, data: "2.a|b|c", metadata: { name: id } } as OrgItem, { name: id, ...data }, "org-1");

  it.each([
    [{ exp_month: "05", exp_year: "2027" }, { exp_month: "05", exp_year: "2027" }],
    [{ exp_month: "12", exp_year: "2099" }, { exp_month: "12", exp_year: "2099" }],
    [{ exp_month: "01", exp_year: "2000" }, { exp_month: "01", exp_year: "2000" }],
    // A year the rule does not read comes back as the text, never as another year.
    [{ exp_month: "05", exp_year: "2127" }, { exp_month: "", exp_year: "", expiry_date: "05/2127" }],
    [{ expiry_date: "May 2027" }, { exp_month: "", exp_year: "", expiry_date: "May 2027" }],
  ])("stored %j is read back as %j", (stored, readBack) => {
    const [file] = vaultCsvExport(groupItemsForExport([cardWith("c1", stored)]));
    const [imported] = vaultImportParser(file!.filename, file!.content);
    const data = toItemData(imported!.type, imported!.form);
    expect(data).toMatchObject(readBack);
    if (!("expiry_date" in readBack)) expect(data).not.toHaveProperty("expiry_date");
  });
});

describe("vaultJsonExport", () => {
  it("names the backup by the UTC date and keeps its header and key order", () => {
    const file = vaultJsonExport({ Passwords: [login("p1")] }, new Date("2026-01-31T23:59:59.999Z"));
    expect(file.filename).toBe("tornvale-vault-2026-01-31.json");
    const backup = JSON.parse(file.content) as Record<string, unknown>;
    expect(Object.keys(backup)).toEqual(["encrypted", "format", "version", "exported_at", "items"]);
    expect(backup).toMatchObject({ encrypted: false, format: "tornvale", version: 2, exported_at: "2026-01-31T23:59:59.999Z" });
    expect(file.content.startsWith('{\n  "encrypted": false,\n  "format": "tornvale",')).toBe(true);
    expect(file.content.endsWith("}")).toBe(true);
  });

  it("lists exportable items group after group with their own fields, name and full_data", () => {
    const file = vaultJsonExport(
      { Notes: [note("n1")], Other: [sshKey("k1")], Passwords: [login("p1", { totp_secret: undefined })] },
      NOW,
    );
    const { items } = JSON.parse(file.content) as { items: Array<Record<string, unknown>> };
    expect(items.map((i) => i.id)).toEqual(["n1", "p1"]);
    expect(Object.keys(items[1]!)).toEqual([
      "id", "item_type", "organization_id", "item_key_enc", "created_at", "updated_at", "folder_id", "is_favorite",
      "auto_fill", "auto_login", "reprompt", "name", "username", "password", "notes", "uris", "title", "url", "note",
      "full_data",
    ]);
    expect(items[1]!.full_data).toEqual({
      name: "Login p1",
      username: "ann",
      password: "hunter2",
      notes: "",
      uris: [{ uri: "https://mail.example.com/in", match: null }],
      title: "Login p1",
      url: "mail.example.com",
      note: "",
      metadata: { name: "Login p1", uri_hint: "mail.example.com" },
    });
  });

  it("carries each item's stored data and metadata in full_data, which a restore gives back whole", () => {
    // Fields that no view shows, and a bank account's list name that is not its bank's name.
    const stored: Array<[number, Record<string, unknown>, Record<string, unknown>]> = [
      [3, { name: "Visa", brand: "Visa" }, { name: "Visa", name_on_card: "Ann", card_number: "4111", exp_month: "05", exp_year: "2027", notes: "backup card" }],
      [
        4,
        { name: "Savings" },
        { name: "Ann", first_name: "Ann", last_name: "Example", bank_name: "Example Bank", swift_code: "EXAMPLEX", branch_address: "1 Road", branch_phone: "+1 555", notes: "n" },
      ],
      [1, { name: "Mail", uri_hint: "mail.example.com" }, { name: "Mail", username: "ann", password: "p", notes: "", uris: [], fields: [{ name: "pin", value: "1" }], extra: { a: 1 } }],
    ];
    const views = stored.map(([item_type, metadata, data], i) =>
      buildItemView({ id: `i${i}`, item_type, metadata, data: "2.a|b|c", is_favorite: i === 0 } as OrgItem, data, "org", "Org"),
    );
    const groups = groupItemsForExport(views);
    const file = vaultJsonExport(groups, NOW);
    const { items } = JSON.parse(file.content) as { items: Array<Record<string, unknown>> };
    // The records keep their fields and order; what they lack comes last in full_data.
    const bank = items.find((item) => item.item_type === 4)!;
    expect(Object.keys(bank)).toEqual(["id", "item_type", "is_favorite", "title", "bank_code", "account_name", "account_number", "iban", "currency", "password", "name", "full_data"]);
    expect(bank.name).toBe("Example Bank");
    expect(Object.keys(bank.full_data as object).slice(-2)).toEqual(["data", "metadata"]);

    const restored = vaultImportParser(file.filename, file.content);
    expect(restored.map((item) => [item.type, item.stored])).toEqual(stored.map(([type, metadata, data]) => [type, { data, metadata }]));
    expect(restored[0]!.form).toMatchObject({ is_favorite: true });

    // The spreadsheets keep their columns: the stored record is no column.
    const withoutStored = Object.fromEntries(Object.entries(groups).map(([name, list]) => [name, list!.map(({ _storedData: _, ...rest }) => rest)]));
    expect(vaultCsvExport(groups)).toEqual(vaultCsvExport(withoutStored));
  });

  it.each([
    ["its own name", { name: "Own", title: "Title" }, "Own"],
    ["the title when the name is empty", { name: "", title: "Title" }, "Title"],
    ["the title when there is no name", { title: "Title" }, "Title"],
    ["the metadata name when both are empty", { name: "", title: "" }, "Meta"],
    ["the empty text without any", { title: "", metadata: {} }, ""],
    ["the empty text for a name that is not text", { name: 5, title: 6, metadata: { name: 7 } }, ""],
  ])("names a record by %s", (_name, fields, expected) => {
    const item = { id: "x", item_type: 2, metadata: { name: "Meta" }, ...fields };
    const { items } = JSON.parse(vaultJsonExport({ Notes: [item] }, NOW).content) as { items: Array<Record<string, unknown>> };
    expect(items[0]!.name).toBe(expected);
    // A name the item has keeps its place; otherwise it follows the item's fields.
    const keys = Object.keys(items[0]!);
    expect(keys.indexOf("name")).toBe("name" in fields ? 2 : keys.length - 2);
  });

  it("restores every item through the import", () => {
    const originals = [
      login("p1", { password: "'=Tr0ub4dor", is_favorite: true, reprompt: true, auto_fill: true, auto_login: true }),
      card("c1"),
      note("n1", { notes: "-starts with a minus", note: "-starts with a minus" }),
    ];
    const file = vaultJsonExport({ Passwords: [originals[0]!], CreditCards: [originals[1]!], Notes: [originals[2]!] }, NOW);
    const imported = vaultImportParser(file.filename, file.content);
    expect(imported.map((i) => i.type)).toEqual([1, 3, 2]);
    expect(imported[0]!.form).toMatchObject({
      password: "'=Tr0ub4dor",
      is_favorite: true,
      reprompt: true,
      auto_fill: true,
      auto_login: true,
      uris: originals[0]!.uris,
      title: "Login p1",
    });
    expect(imported[1]!.form).toMatchObject({ number: "4111111111111111", expiry_date: "05/27", type: "Visa", is_favorite: false });
    expect(imported[2]!.form).toMatchObject({ note: "-starts with a minus", title: "Note n1" });
    // A backup without the stored records (an older one) restores from these fields.
    expect(imported.map((i) => i.stored)).toEqual([undefined, undefined, undefined]);
  });
});

describe("exportVault", () => {
  const vaultWith = (exported: ExportGroups) => ({ exportItems: vi.fn(() => exported) });

  it("reloads the items, asks for a folder and writes the CSV files then the backup", async () => {
    const double = transferDeps({}, vaultWith({ Passwords: [login("p1")], Notes: [note("n1")] }));
    await exportVault(double.deps);
    expect(double.deps.vault.fetchItems).toHaveBeenCalledWith();
    expect(double.deps.writeExportFiles).toHaveBeenCalledTimes(1);
    const [dir, files] = vi.mocked(double.deps.writeExportFiles).mock.calls[0]!;
    expect(dir).toBe("/home/ann/backup");
    expect(files.map((f) => f.filename)).toEqual(["tornvale-passwords.csv", "tornvale-notes.csv", "tornvale-vault-2026-01-31.json"]);
    expect(double.toasts).toEqual([["success", "Exported 3 file(s) to /home/ann/backup"]]);
    expect(double.events()).toEqual(["settings.export_items_requested", "settings.export_items_succeeded"]);
    expect(double.logged("settings.export_items_succeeded")).toEqual({
      exported_files_count: 3,
      csv_files_count: 2,
      included_json_backup: true,
    });
  });

  it.each([
    ["no written path", [], "/home/ann/backup"],
    ["a path at the root", ["/a.csv"], "/home/ann/backup"],
    ["a path with backslashes", ["C:\\Users\\ann\\a.csv"], "C:/Users/ann"],
    ["a path in another folder", ["/mnt/usb/out/a.csv", "/x/b.csv"], "/mnt/usb/out"],
  ])("names the folder for %s", async (_name, written, folder) => {
    const double = transferDeps({ writeExportFiles: vi.fn(async () => written) }, vaultWith({ Notes: [note("n1")] }));
    await exportVault(double.deps);
    expect(double.toasts).toEqual([["success", `Exported ${written.length} file(s) to ${folder}`]]);
  });

  const unreadable = (item: Record<string, unknown>) => ({ ...item, title: "[Decryption Failed]", _unreadable: "[Decryption Failed]" });

  it.each([
    ["nothing at all", {}, "No items to export"],
    ["only other types", { Other: [sshKey("k1")] }, "No items to export. 1 item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported."],
    // They are in the vault still: the warning must not say that there are none.
    ["only items that did not decrypt", { Passwords: [unreadable(login("p1"))], Notes: [unreadable(note("n1"))], Other: [unreadable(sshKey("k1"))] }, "No items to export. 2 item(s) could not be decrypted. 1 item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported."],
  ])("warns and asks for no folder when nothing is exportable: %s", async (_name, groups: ExportGroups, toast) => {
    const double = transferDeps({}, vaultWith(groups));
    await exportVault(double.deps);
    expect(double.deps.chooseFolder).not.toHaveBeenCalled();
    expect(double.deps.writeExportFiles).not.toHaveBeenCalled();
    expect(double.toasts).toEqual([["warning", toast]]);
    expect(double.events()).toEqual(["settings.export_items_requested", "settings.export_items_skipped"]);
  });

  it.each([
    ["nothing", null],
    ["a list of paths", ["/a", "/b"]],
  ])("stops quietly when the chooser gives %s", async (_name, chosen) => {
    const double = transferDeps({ chooseFolder: vi.fn(async () => chosen) }, vaultWith({ Notes: [note("n1")] }));
    await exportVault(double.deps);
    expect(double.deps.writeExportFiles).not.toHaveBeenCalled();
    expect(double.toasts).toEqual([]);
    expect(double.events()).toEqual(["settings.export_items_requested", "settings.export_items_cancelled"]);
  });

  const report = (fields: Partial<FetchReport> = {}): FetchReport => ({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 0, ...fields });

  it("fails, without asking for a folder, when an organization's items could not be loaded", async () => {
    const double = transferDeps({}, { ...vaultWith({ Notes: [note("n1")] }), fetchItems: vi.fn(async () => report({ failedOrgs: ["Team", "Family"] })) });
    await exportVault(double.deps);
    expect(double.deps.chooseFolder).not.toHaveBeenCalled();
    expect(double.deps.writeExportFiles).not.toHaveBeenCalled();
    expect(double.toasts).toEqual([["error", "The items of Team, Family could not be loaded. Nothing was exported."]]);
    expect(double.logged("settings.export_items_failed")).toEqual({ reason: "organization_load_failed", failed_orgs_count: 2 });
  });

  it.each([
    {
      name: "items that did not decrypt stay out of the files",
      groups: { Passwords: [login("p1"), unreadable(login("p2"))], Other: [unreadable(sshKey("k1"))] },
      loaded: report({ unreadableItems: 2 }),
      toast:
        "Exported 2 file(s) to /home/ann/backup. 1 item(s) could not be decrypted and are not in the files. 1 item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported.",
      logged: { unreadable_items_count: 1, other_kind_items_count: 1, full_page_orgs_count: 0 },
    },
    {
      name: "an organization's answer filled the page",
      groups: { Passwords: [login("p1")] },
      loaded: report({ fullPageOrgs: ["Team"] }),
      toast: "Exported 2 file(s) to /home/ann/backup. Team holds more items than one answer gives (5,000): the files may lack the rest.",
      logged: { unreadable_items_count: 0, other_kind_items_count: 0, full_page_orgs_count: 1 },
    },
    {
      name: "items of other kinds are left out",
      groups: { Other: [sshKey("k1"), { ...sshKey("k2"), item_type: 5 }], Passwords: [login("p1")] },
      loaded: report(),
      toast: "Exported 2 file(s) to /home/ann/backup. 2 item(s) of other kinds (e-mail, server, identity, SSH key, custom) are not exported.",
      logged: { unreadable_items_count: 0, other_kind_items_count: 2, full_page_orgs_count: 0 },
    },
  ])("warns what the files lack when $name", async ({ groups, loaded, toast, logged }) => {
    const double = transferDeps({}, { ...vaultWith(groups), fetchItems: vi.fn(async () => loaded) });
    await exportVault(double.deps);
    const [, files] = vi.mocked(double.deps.writeExportFiles).mock.calls[0]!;
    expect(files.map((f) => f.content).join("\n")).not.toContain("p2");
    expect(JSON.parse(files.at(-1)!.content).items.map((i: { id: string }) => i.id)).toEqual(["p1"]);
    expect(double.toasts).toEqual([["warning", toast]]);
    expect(double.logged("settings.export_items_incomplete")).toEqual(logged);
  });

  it.each([
    ["the reload", { }, { fetchItems: vi.fn(async () => Promise.reject(new Error("Request failed with status 500"))) }, "Request failed with status 500"],
    ["the folder chooser", { chooseFolder: vi.fn(async () => Promise.reject("Dialog failed")) }, {}, "Dialog failed"],
    ["the write", { writeExportFiles: vi.fn(async () => Promise.reject("Target directory does not exist")) }, {}, "Target directory does not exist"],
  ])("shows the failure of %s as an error toast", async (_name, overrides, vault, message) => {
    const double = transferDeps(overrides, { ...vaultWith({ Notes: [note("n1")] }), ...vault });
    await exportVault(double.deps);
    expect(double.toasts).toEqual([["error", message]]);
    expect(double.events().at(-1)).toBe("settings.export_items_failed");
    expect(double.logged("settings.export_items_failed")).toMatchObject({ error_message: message });
  });
});
