// The route table as data. Sign-in, unlock and the second factor are top-level;
// every vault page is a child of one guarded layout route without a path. The
// tool pages are placeholders until their own screens land.

import type { ComponentType } from "react";
import type { RouteObject } from "react-router-dom";
import { AddressesPage } from "../items/AddressesPage";
import { BankAccountsPage } from "../items/BankAccountsPage";
import { CreditCardsPage } from "../items/CreditCardsPage";
import { NotesPage } from "../items/NotesPage";
import { PasswordsPage } from "../items/PasswordsPage";
import { PasswordGeneratorPage } from "../generator/PasswordGeneratorPage";
import { LoginScreen } from "../sign-in/LoginScreen";
import { AuthRoute, ProtectedRoute, TwoFactorGuard, UnlockRoute } from "./guards";
import { VaultLayout } from "../vault/VaultLayout";
import { VaultPagePlaceholder } from "./VaultPlaceholder";

type PageKey = Parameters<typeof VaultPagePlaceholder>[0]["titleKey"];

/** Each category has a list, a create view and an item view on one page component. */
const CATEGORIES: Array<[string, ComponentType]> = [
  ["passwords", PasswordsPage],
  ["notes", NotesPage],
  ["addresses", AddressesPage],
  ["credit-cards", CreditCardsPage],
  ["bank-accounts", BankAccountsPage],
];

const TOOLS: Array<[string, PageKey]> = [
  ["connected-browsers", "ConnectedBrowsers"],
  ["settings", "Settings"],
];

const page = (key: PageKey) => <VaultPagePlaceholder titleKey={key} />;

export const routes: RouteObject[] = [
  {
    path: "/login",
    element: (
      <AuthRoute>
        <LoginScreen />
      </AuthRoute>
    ),
  },
  { path: "/unlock", element: <UnlockRoute /> },
  { path: "/two-factor", element: <TwoFactorGuard /> },
  {
    element: (
      <ProtectedRoute>
        <VaultLayout />
      </ProtectedRoute>
    ),
    children: [
      { index: true, element: <PasswordsPage /> },
      ...CATEGORIES.flatMap(([base, Page]) => [base, `${base}/create`, `${base}/:id`].map((path) => ({ path, element: <Page /> }))),
      { path: "password-generator", element: <PasswordGeneratorPage /> },
      ...TOOLS.map(([path, key]) => ({ path, element: page(key) })),
      { path: "*", element: <PasswordsPage /> },
    ],
  },
];
