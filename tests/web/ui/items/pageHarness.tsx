// Renders the item pages and editors inside a memory router with the category
// routes, over a vault store whose actions each test replaces.
import { cleanup, render, screen } from "@testing-library/react";
import i18next from "i18next";
import type { ReactNode } from "react";
import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { initI18n } from "../../../../web/src/i18n";
import { uiStore } from "../../../../web/src/platform/uiStore";
import type { ItemView } from "../../../../web/src/vault/items";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";

export const BASE_PATHS = ["/passwords", "/notes", "/addresses", "/credit-cards", "/bank-accounts"];

export function useItemPageSuite(): void {
  const initial = useVaultStore.getState();
  beforeAll(() => initI18n());
  beforeEach(async () => {
    uiStore.setState({ notifications: [], searchQuery: "" });
    useVaultStore.setState(initial, true);
    await i18next.changeLanguage("en");
  });
  afterEach(() => {
    cleanup();
    vi.restoreAllMocks();
  });
}

export const view = (id: string | number, item_type: number, fields: Record<string, unknown> = {}) =>
  ({ id, item_type, data: "", metadata: { name: "" }, title: "", ...fields }) as ItemView;

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

/** `element` answers every category route, as the route table's page components do. */
export function renderAt(path: string, element: ReactNode) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        {BASE_PATHS.flatMap((base) =>
          [base, `${base}/create`, `${base}/:id`].map((routePath) => <Route key={routePath} path={routePath} element={element} />),
        )}
        <Route path="*" element={element} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

export const where = () => screen.getByTestId("where").textContent;
export const toasts = () => uiStore.getState().notifications.map(({ type, message }) => [type, message]);
export const inputOf = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
