import { act, fireEvent, screen, within } from "@testing-library/react";
import type { ComponentType } from "react";
import { describe, expect, it, vi } from "vitest";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";
import { AddressesPage } from "../../../../web/src/ui/items/AddressesPage";
import { BankAccountsPage } from "../../../../web/src/ui/items/BankAccountsPage";
import { CreditCardsPage } from "../../../../web/src/ui/items/CreditCardsPage";
import { NotesPage } from "../../../../web/src/ui/items/NotesPage";
import { PasswordsPage } from "../../../../web/src/ui/items/PasswordsPage";
import { inputOf, renderAt, useItemPageSuite, view, where } from "./pageHarness";

useItemPageSuite();

// The label and value of every read-only field, in order.
const detailFields = () =>
  [...screen.getByTestId("detail-fields").querySelectorAll("input")].map((input) => [input.labels?.[0]?.textContent, input.value]);

const login = view("p1", 1, {
  title: "Mail",
  username: "alice",
  password: "pa55",
  url: "mail.example.com",
  totp_secret: "JBSWY3DPEHPK3PXP",
  notes: "line 1\nline 2",
});
const bareLogin = view("p2", 1, { title: "Bare", username: "", password: "", url: "" });
const note = view("n1", 2, { title: "Wi-Fi", notes: "", note: "ssid\ntornvale" });
const cityOnly = view("a1", 9, { title: "Office", city: "Lisbon", notes: "ring twice", address: "Lisbon" });
const card = view("c1", 3, { title: "Visa", cardholder_name: "Ana", type: "", number: "", expiry_date: "", verification_number: "" });
const bank = view("b1", 4, { title: "Bank", account_name: "Ana", account_number: "", iban: "DE00", bank_code: "", currency: "EUR", password: "9876" });

describe("item details", () => {
  it.each<[string, ComponentType, string, string[][]]>([
    ["login", PasswordsPage, "/passwords/p1", [["Name", "Mail"], ["Username", "alice"], ["Password", "pa55"], ["URL", "mail.example.com"]]],
    ["login without anything filled", PasswordsPage, "/passwords/p2", [["Name", "Bare"], ["Username", ""], ["Password", ""], ["URL", ""]]],
    ["address with only a city", AddressesPage, "/addresses/a1", [["City", "Lisbon"]]],
    [
      "card with an empty number",
      CreditCardsPage,
      "/credit-cards/c1",
      [["Cardholder Name", "Ana"], ["Type", ""], ["Number", ""], ["Expiry Date", ""], ["Verification Number", ""]],
    ],
    ["bank account", BankAccountsPage, "/bank-accounts/b1", [["Account Name", "Ana"], ["IBAN", "DE00"], ["Currency", "EUR"], ["Password", "9876"]]],
  ])("%s", (_name, Page, path, fields) => {
    useVaultStore.setState({ items: [login, bareLogin, note, cityOnly, card, bank] });
    renderAt(path, <Page />);
    expect(detailFields()).toEqual(fields);
  });

  it("shows a login's one-time code and its note only when it has them", () => {
    useVaultStore.setState({ items: [login, bareLogin] });
    renderAt("/passwords/p1", <PasswordsPage />);
    expect(screen.getByText("TOTP")).toBeTruthy();
    expect(screen.getByTestId("detail-note").textContent).toContain("line 1\nline 2");
    fireEvent.click(screen.getAllByTestId("item-row")[1]!);
    expect(screen.queryByText("TOTP")).toBeNull();
    expect(screen.queryByTestId("detail-note")).toBeNull();
  });

  it("keeps hidden fields hidden until revealed", () => {
    useVaultStore.setState({ items: [bank] });
    renderAt("/bank-accounts/b1", <BankAccountsPage />);
    expect(inputOf("Password").type).toBe("password");
    expect(inputOf("IBAN").type).toBe("text");
  });

  it("reads a note as its title and its text with the line breaks", () => {
    useVaultStore.setState({ items: [note] });
    renderAt("/notes/n1", <NotesPage />);
    expect(screen.getByTestId("detail-note-title").textContent).toBe("Wi-Fi");
    expect(screen.getByTestId("detail-note").textContent).toBe("ssid\ntornvale");
  });

  it("never shows an address's note", () => {
    useVaultStore.setState({ items: [cityOnly] });
    renderAt("/addresses/a1", <AddressesPage />);
    expect(screen.queryByText("ring twice")).toBeNull();
  });
});

describe("the page around the detail", () => {
  it("lists only its own category, subtitled by its rule", () => {
    useVaultStore.setState({ items: [login, note, card, bareLogin] });
    renderAt("/passwords", <PasswordsPage />);
    expect(screen.getAllByTestId("item-row").map((row) => row.textContent)).toEqual(["MMailalice", "BBare"]);
    expect(screen.getByText("Select one item to see its details...")).toBeTruthy();
  });

  it.each([
    ["an unknown id", "/notes/zz"],
    ["another category's item", "/notes/p1"],
  ])("shows the hint for %s", (_name, path) => {
    useVaultStore.setState({ items: [login, note] });
    renderAt(path, <NotesPage />);
    expect(screen.getByTestId("item-select-hint").textContent).toBe("Select one item to see its details...");
  });

  it("shows the item once the store's items arrive", () => {
    useVaultStore.setState({ items: [], itemsLoading: true });
    renderAt("/credit-cards/c1", <CreditCardsPage />);
    expect(screen.getByTestId("item-select-hint")).toBeTruthy();
    act(() => useVaultStore.setState({ items: [card], itemsLoading: false }));
    expect(screen.getByTestId("item-detail-title").textContent).toBe("Visa");
  });

  it.each([
    ["/passwords/create", PasswordsPage, "New Password", "Name"],
    ["/notes/create", NotesPage, "New Secure Note", "Title"],
    ["/addresses/create", AddressesPage, "New Address", "Title"],
    ["/credit-cards/create", CreditCardsPage, "New Payment Card", "Card Name"],
    ["/bank-accounts/create", BankAccountsPage, "New Bank Account", "Bank Name"],
    ["/no-such-page/create", PasswordsPage, "New Password", "Name"],
  ])("%s opens an empty editor under its heading, in its first field", (path, Page, heading, firstLabel) => {
    useVaultStore.setState({ items: [login] });
    renderAt(path, <Page />);
    const pane = screen.getByTestId("item-create-view");
    expect(within(pane).getByRole("heading").textContent).toBe(heading);
    expect(inputOf(firstLabel).value).toBe("");
    expect(document.activeElement).toBe(inputOf(firstLabel));
    expect(screen.getByTitle(heading)).toBeTruthy();
  });

  it("opens the second item's own values after editing the first", () => {
    const second = view("p3", 1, { title: "Bank login", username: "bob", password: "two" });
    useVaultStore.setState({ items: [login, second] });
    renderAt("/passwords/p1", <PasswordsPage />);
    fireEvent.click(screen.getByTestId("item-edit"));
    fireEvent.change(inputOf("Username"), { target: { value: "changed, not saved" } });

    fireEvent.click(screen.getAllByTestId("item-row")[1]!);
    expect(where()).toBe("/passwords/p3");
    expect(screen.getByTestId("item-detail").dataset.mode).toBe("view");
    fireEvent.click(screen.getByTestId("item-edit"));
    expect([inputOf("Name").value, inputOf("Username").value, inputOf("Password").value]).toEqual(["Bank login", "bob", "two"]);
  });

  it("saves an edit through the store and returns to the detail", async () => {
    const updateItem = vi.fn(async ({ id, form }: { id: unknown; form: Record<string, unknown> }) => {
      const changed = view(id as string, 1, { ...form });
      useVaultStore.setState({ items: [changed] });
      return changed;
    });
    useVaultStore.setState({ items: [login], updateItem });
    renderAt("/passwords/p1", <PasswordsPage />);
    fireEvent.click(screen.getByTestId("item-edit"));
    fireEvent.change(inputOf("Username"), { target: { value: "alice2" } });
    await act(async () => fireEvent.click(screen.getByText("Save")));
    expect(updateItem).toHaveBeenCalledWith(expect.objectContaining({ id: "p1", type: 1 }));
    expect(screen.getByTestId("item-detail").dataset.mode).toBe("view");
    expect(inputOf("Username").value).toBe("alice2");
  });
});
