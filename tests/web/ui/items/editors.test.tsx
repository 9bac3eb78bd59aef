import { act, fireEvent, screen } from "@testing-library/react";
import type { ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import type { ItemView } from "../../../../web/src/vault/items";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";
import { AddressItemForm } from "../../../../web/src/ui/items/AddressItemForm";
import { BankAccountItemForm } from "../../../../web/src/ui/items/BankAccountItemForm";
import { CardItemForm } from "../../../../web/src/ui/items/CardItemForm";
import type { ItemEditorProps } from "../../../../web/src/ui/items/ItemForm";
import { LOGIN_PASSWORD_ALPHABET } from "../../../../web/src/ui/items/loginPassword";
import { NoteItemForm } from "../../../../web/src/ui/items/NoteItemForm";
import { PasswordItemForm } from "../../../../web/src/ui/items/PasswordItemForm";
import { inputOf, renderAt, toasts, useItemPageSuite, view, where } from "./pageHarness";

useItemPageSuite();

type Editor = ComponentType<ItemEditorProps>;

const type = (label: string, value: string) => fireEvent.change(inputOf(label), { target: { value } });
const save = () => act(async () => fireEvent.click(screen.getByText("Save")));

const EMPTY_ADDRESS = {
  title: "", first_name: "", middle_name: "", last_name: "", company: "", address1: "", address2: "",
  city: "", state: "", zip: "", country: "", phone: "", email: "", notes: "",
};

// Each editor: what is typed (by field label), the form it hands to the store.
const EDITORS: Array<[string, Editor, string, number, Record<string, string>, Record<string, string>]> = [
  [
    "login",
    PasswordItemForm,
    "/passwords",
    1,
    { Name: "Mail", Username: "alice", Password: "s3cret", URL: "https://mail.example.com", "TOTP Secret": "JBSWY3DP", Note: "line 1\nline 2" },
    { title: "Mail", name: "Mail", username: "alice", password: "s3cret", url: "https://mail.example.com", totp_secret: "JBSWY3DP", notes: "line 1\nline 2" },
  ],
  ["note", NoteItemForm, "/notes", 2, { Title: "Wi-Fi", Note: "ssid tornvale" }, { title: "Wi-Fi", notes: "ssid tornvale" }],
  [
    "address",
    AddressItemForm,
    "/addresses",
    9,
    { Title: "Home", "First Name": "Ana", City: "Lisbon", "E-Mail": "not an e-mail" },
    { ...EMPTY_ADDRESS, title: "Home", first_name: "Ana", city: "Lisbon", email: "not an e-mail" },
  ],
  [
    "card",
    CardItemForm,
    "/credit-cards",
    3,
    { "Card Name": "Visa", Number: "4111111111111111", "Expiry Date": "5/27" },
    { title: "Visa", cardholder_name: "", type: "", number: "4111111111111111", expiry_date: "5/27", verification_number: "" },
  ],
  [
    "bank account",
    BankAccountItemForm,
    "/bank-accounts",
    4,
    { "Bank Name": "Example Bank", IBAN: "DE00 0001", Password: "9876" },
    { title: "Example Bank", account_name: "", account_number: "", iban: "DE00 0001", bank_code: "", currency: "", password: "9876" },
  ],
];

describe("saving a new item", () => {
  it.each(EDITORS)("%s: creates with its type and values, then shows the new item", async (_name, Editor, base, itemType, typed, form) => {
    const createItem = vi.fn().mockResolvedValue(view("new-1", itemType));
    useVaultStore.setState({ createItem });
    renderAt(`${base}/create`, <Editor />);
    for (const [label, value] of Object.entries(typed)) type(label, value);
    await save();
    expect(createItem).toHaveBeenCalledExactlyOnceWith({ type: itemType, form });
    expect(where()).toBe(`${base}/new-1`);
    expect(toasts()).toEqual([]);
  });

  it("shows the list without a selection when the answer carried no item", async () => {
    useVaultStore.setState({ createItem: vi.fn().mockResolvedValue(null) });
    renderAt("/notes/create", <NoteItemForm />);
    await save();
    expect(where()).toBe("/notes/");
  });
});

describe("saving an edited item", () => {
  it.each(EDITORS)("%s: updates that id with the values, ends editing and shows it", async (_name, Editor, base, itemType, typed, form) => {
    const updateItem = vi.fn().mockResolvedValue(null);
    const onSaved = vi.fn();
    useVaultStore.setState({ updateItem });
    renderAt(`${base}/17`, <Editor initial={view(17, itemType)} itemId={17} onSaved={onSaved} />);
    for (const [label, value] of Object.entries(typed)) type(label, value);
    await save();
    // The values the editor started from go along, so that only what was typed is written.
    const start = Object.fromEntries(Object.keys(form).map((field) => [field, ""]));
    expect(updateItem).toHaveBeenCalledExactlyOnceWith({ id: 17, form, type: itemType, start });
    expect(onSaved).toHaveBeenCalledOnce();
    expect(where()).toBe(`${base}/17`);
  });
});

describe("validation", () => {
  it.each([
    ["only a password", { Password: "x" }, false],
    ["a name", { Name: "Mail" }, true],
    ["a username", { Username: "alice" }, true],
  ])("a login with %s", async (_name, typed, saved) => {
    const createItem = vi.fn().mockResolvedValue(view(1, 1));
    useVaultStore.setState({ createItem });
    renderAt("/passwords/create", <PasswordItemForm />);
    for (const [label, value] of Object.entries(typed)) type(label, value);
    await save();
    expect(createItem).toHaveBeenCalledTimes(saved ? 1 : 0);
    expect(toasts()).toEqual(saved ? [] : [["warning", "Please fill all the necessary fields"]]);
    expect(where()).toBe(saved ? "/passwords/1" : "/passwords/create");
  });

  it.each([
    ["05 / 27", undefined],
    ["2027-05", undefined],
    ["", undefined],
    ["13/27", "The expiry month must be between 01 and 12."],
    ["May 2027", "The expiry date could not be read. Enter it as MM/YY, for example 05/27."],
    ["05/999", "The expiry date could not be read. Enter it as MM/YY, for example 05/27."],
    ["12027", "The expiry date could not be read. Enter it as MM/YY, for example 05/27."],
    ["05/0000", "The expiry year must be between 2000 and 2099, written as YY or YYYY."],
    ["120301", "The expiry year must be between 2000 and 2099, written as YY or YYYY."],
  ])("a card expiry %j", async (expiry, refusal) => {
    const createItem = vi.fn().mockResolvedValue(view(3, 3));
    useVaultStore.setState({ createItem });
    renderAt("/credit-cards/create", <CardItemForm />);
    type("Card Name", "Visa");
    type("Expiry Date", expiry);
    await save();
    expect(createItem).toHaveBeenCalledTimes(refusal ? 0 : 1);
    expect(toasts()).toEqual(refusal ? [["warning", refusal]] : []);
    expect(inputOf("Expiry Date").value).toBe(expiry);
  });

  it("saves a note with neither title nor text", async () => {
    const createItem = vi.fn().mockResolvedValue(view(5, 2));
    useVaultStore.setState({ createItem });
    renderAt("/notes/create", <NoteItemForm />);
    await save();
    expect(createItem).toHaveBeenCalledWith({ type: 2, form: { title: "", notes: "" } });
  });
});

describe("a failed save", () => {
  it.each([
    ["login", PasswordItemForm, "/passwords", "Failed to save item"],
    ["note", NoteItemForm, "/notes", "Failed to save note"],
    ["address", AddressItemForm, "/addresses", "Failed to save address"],
    ["card", CardItemForm, "/credit-cards", "Failed to save card"],
    ["bank account", BankAccountItemForm, "/bank-accounts", "Failed to save bank account"],
  ])("%s: says so, keeps the typed values and stays", async (_name, Editor, base, text) => {
    useVaultStore.setState({ createItem: vi.fn().mockRejectedValue(new Error("No organization available")) });
    renderAt(`${base}/create`, <Editor />);
    const first = screen.getAllByRole("textbox")[0] as HTMLInputElement;
    fireEvent.change(first, { target: { value: "typed" } });
    await save();
    expect(toasts()).toEqual([["error", text]]);
    expect(first.value).toBe("typed");
    expect(where()).toBe(`${base}/create`);
    expect((screen.getByText("Save").closest("button") as HTMLButtonElement).disabled).toBe(false);
  });

  it("is the same for an update of an item that is gone", async () => {
    const onSaved = vi.fn();
    useVaultStore.setState({ updateItem: vi.fn().mockRejectedValue(new Error("Item not found")) });
    renderAt("/credit-cards/3", <CardItemForm initial={view(3, 3, { title: "Visa" })} itemId={3} onSaved={onSaved} />);
    await save();
    expect(toasts()).toEqual([["error", "Failed to save card"]]);
    expect(onSaved).not.toHaveBeenCalled();
    expect(inputOf("Card Name").value).toBe("Visa");
  });
});

describe("editor controls", () => {
  it("saves once while a save runs, however often it is submitted", async () => {
    let finish = (_: ItemView) => {};
    const createItem = vi.fn(() => new Promise<ItemView>((resolve) => (finish = resolve)));
    useVaultStore.setState({ createItem });
    renderAt("/notes/create", <NoteItemForm />);
    await save();
    await act(async () => fireEvent.submit(screen.getByTestId("item-form")));
    expect(createItem).toHaveBeenCalledOnce();
    await act(async () => finish(view(8, 2)));
    expect(where()).toBe("/notes/8");
  });

  it("cancels to the category without saving", () => {
    const updateItem = vi.fn();
    useVaultStore.setState({ updateItem });
    renderAt("/addresses/4", <AddressItemForm initial={view(4, 9)} itemId={4} />);
    fireEvent.click(screen.getByText("Cancel"));
    expect(where()).toBe("/addresses");
    expect(updateItem).not.toHaveBeenCalled();
  });

  it("replaces the login password with a generated one at once", () => {
    renderAt("/passwords/create", <PasswordItemForm />);
    type("Password", "old");
    const drawn = new Set<string>();
    for (let round = 0; round < 3; round += 1) {
      fireEvent.click(screen.getByTitle("Generate"));
      const password = inputOf("Password").value;
      expect(password).toMatch(/^.{20}$/);
      expect([...password].every((char) => LOGIN_PASSWORD_ALPHABET.includes(char))).toBe(true);
      drawn.add(password);
    }
    expect(drawn.size).toBe(3);
  });
});
