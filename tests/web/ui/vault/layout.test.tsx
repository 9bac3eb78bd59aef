import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import i18next from "i18next";
import { MemoryRouter, Route, Routes, useLocation, useNavigate } from "react-router-dom";
import { initI18n } from "../../../../web/src/i18n";
import { deleteSessionSecret, setSessionSecret } from "../../../../web/src/platform/sessionSecrets";
import { uiStore } from "../../../../web/src/platform/uiStore";
import { authStore, type Organization } from "../../../../web/src/vault/authStore";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";
import { Sidebar } from "../../../../web/src/ui/vault/Sidebar";
import { VaultLayout } from "../../../../web/src/ui/vault/VaultLayout";
import { installHost, removeHost, settle, type HostDouble } from "../../support/host";

const org = (id: string, plan = "free"): Organization => ({ id, public_id: `p-${id}`, name: id, is_personal: true, encrypted_org_key: "", plan, subscription_status: "active" }) as Organization;
const someKey = {} as never;

let host: HostDouble;
const initialAuth = authStore.getState();

beforeAll(() => initI18n());
beforeEach(async () => {
  host = installHost((cmd) => (cmd === "plugin:app|version" ? "1.26.0" : null));
  authStore.setState(initialAuth, true);
  uiStore.setState({ notifications: [], searchQuery: "" });
  await i18next.changeLanguage("en");
});
afterEach(() => {
  cleanup();
  removeHost();
  vi.restoreAllMocks();
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function Go({ to }: { to: string }) {
  const navigate = useNavigate();
  return <button onClick={() => void navigate(to)}>{`go ${to}`}</button>;
}

const inRouter = (path: string, element: React.ReactNode) => (
  <MemoryRouter initialEntries={[path]}>
    <Routes>
      <Route element={element}>
        <Route path="*" element={<Go to="/notes" />} />
      </Route>
      <Route path="/unlock" element={<p>unlock screen</p>} />
    </Routes>
    <Where />
  </MemoryRouter>
);

describe("Sidebar", () => {
  it.each([
    ["no user", null, [], "T", "Tornvale", "FREE"],
    ["an e-mail only", { email: "ada@example.com" }, [org("a")], "A", "ada@example.com", "FREE"],
    ["a name and a paid plan", { email: "bob@example.com", name: "Bob" }, [org("a", "Teams-2025")], "B", "Bob", "PRO"],
  ])("account tile with %s", async (_name, user, organizations, letter, shownName, badge) => {
    authStore.setState({ user: user as never, organizations, defaultOrgId: organizations[0]?.id ?? null });
    render(inRouter("/passwords", <Sidebar />));
    const tile = screen.getByTestId("account-tile");
    expect(tile.firstElementChild?.textContent).toBe(letter);
    expect(screen.getByTestId("account-name").textContent).toBe(shownName);
    expect(screen.getByTestId("plan-badge").textContent).toBe(badge);
    await act(() => settle());
  });

  it.each([
    ["/passwords/12", ["Passwords"]],
    ["/", []],
    ["/credit-cards/create", ["Payment Cards"]],
    ["/settings", ["Settings"]],
  ])("on %s the active links are %j", async (path, labels) => {
    render(inRouter(path, <Sidebar />));
    const active = screen.getAllByRole("link").filter((link) => link.getAttribute("aria-current") === "page");
    expect(active.map((link) => link.textContent)).toEqual(labels);
    await act(() => settle());
  });

  it.each([
    ["known", () => "1.26.0", "Version 1.26.0"],
    ["failing", () => Promise.reject(new Error("refused")), null],
  ])("version line when the version read is %s", async (_name, answer, line) => {
    host.handle = (cmd) => (cmd === "plugin:app|version" ? answer() : null);
    render(inRouter("/passwords", <Sidebar />));
    await act(() => settle());
    expect(screen.queryByTestId("sidebar-version")?.textContent ?? null).toBe(line);
  });

  it("locks, then goes to the unlock screen", async () => {
    const lock = vi.fn().mockResolvedValue(undefined);
    authStore.setState({ lock });
    render(inRouter("/notes", <Sidebar />));
    await act(async () => fireEvent.click(screen.getByTestId("lock-vault")));
    expect(lock).toHaveBeenCalledOnce();
    expect(screen.getByTestId("where").textContent).toBe("/unlock");
  });

  it("logs out with its record and the click details, and leaves navigation to the guard", async () => {
    const logout = vi.fn().mockResolvedValue(undefined);
    authStore.setState({ logout, authenticated: true, userKey: someKey, organizations: [org("a")] });
    render(inRouter("/notes", <Sidebar />));
    await act(async () => fireEvent.click(screen.getByTestId("sign-out"), { detail: 1 }));
    await act(() => settle());
    expect(logout).toHaveBeenCalledWith("sidebar", expect.objectContaining({ event_type: "click", route: expect.any(String) }));
    const record = host.entries().find((entry) => entry.event === "ui.sidebar_logout_clicked");
    expect(record?.fields).toMatchObject({ event_type: "click", detail: 1, authenticated: true, locked: false, has_user_key: true, organizations_count: 1 });
    expect(screen.getByTestId("where").textContent).toBe("/notes");
  });

  it("opens the feedback form without opener or referrer", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    render(inRouter("/passwords", <Sidebar />));
    fireEvent.click(screen.getByTestId("give-feedback"));
    expect(open).toHaveBeenCalledWith("https://tornvale.io/feedback", "_blank", "noopener,noreferrer");
    await act(() => settle());
  });
});

describe("VaultLayout loading", () => {
  it("loads nothing for a session whose tokens are gone (its logout is under way)", async () => {
    const fetchItems = vi.fn().mockResolvedValue(undefined);
    useVaultStore.setState({ fetchItems });
    await deleteSessionSecret("access_token");
    authStore.setState({ authenticated: true, locked: false, userKey: someKey, organizations: [org("a")] });
    render(inRouter("/passwords", <VaultLayout />));
    await act(() => settle());
    expect(fetchItems).not.toHaveBeenCalled();
  });

  it("loads nothing without organizations, once when they arrive, and not again between pages", async () => {
    await setSessionSecret("access_token", "token");
    const fetchItems = vi.fn().mockResolvedValue(undefined);
    useVaultStore.setState({ fetchItems });
    authStore.setState({ authenticated: true, locked: false, userKey: someKey, organizations: [] });
    render(inRouter("/passwords", <VaultLayout />));
    await act(() => settle());
    expect(fetchItems).not.toHaveBeenCalled();

    act(() => authStore.setState({ organizations: [org("a"), org("b")] }));
    expect(fetchItems).toHaveBeenCalledTimes(1);
    expect(fetchItems).toHaveBeenCalledWith();

    fireEvent.click(screen.getByText("go /notes"));
    expect(screen.getByTestId("where").textContent).toBe("/notes");
    expect(fetchItems).toHaveBeenCalledTimes(1);
    await act(() => settle());
  });

  it("marks the header bar, not the search box, as the drag region, and shares the search text", async () => {
    render(inRouter("/passwords", <VaultLayout />));
    expect(screen.getByTestId("content-header").hasAttribute("data-tornvale-drag-region")).toBe(true);
    fireEvent.change(screen.getByTestId("search-box"), { target: { value: " Git" } });
    expect(uiStore.getState().searchQuery).toBe(" Git");
    // The window host listens on the document: a double click in the field must not reach it.
    const reached: string[] = [];
    const listener = (event: MouseEvent) => reached.push((event.target as HTMLElement).tagName);
    document.addEventListener("mousedown", listener);
    fireEvent.mouseDown(screen.getByTestId("search-box"), { detail: 2 });
    fireEvent.mouseDown(screen.getByTestId("content-header"), { detail: 2 });
    document.removeEventListener("mousedown", listener);
    expect(reached).toEqual(["HEADER"]);
    await act(() => settle());
  });
});
