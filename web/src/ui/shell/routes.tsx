// The route table as data. Sign-in, unlock and the second factor are top-level;
// every vault page is a child of one guarded layout route without a path. The
// vault pages are placeholders until their own screens land.

import type { RouteObject } from "react-router-dom";
import { LoginScreen } from "../sign-in/LoginScreen";
import { AuthRoute, ProtectedRoute, TwoFactorGuard, UnlockRoute } from "./guards";
import { VaultLayoutPlaceholder, VaultPagePlaceholder } from "./VaultPlaceholder";

type PageKey = Parameters<typeof VaultPagePlaceholder>[0]["titleKey"];

/** Each category has a list, a create view and an item view on one page component. */
const CATEGORIES: Array<[string, PageKey]> = [
  ["passwords", "Passwords"],
  ["notes", "PrivateNotes"],
  ["addresses", "Addresses"],
  ["credit-cards", "CreditCards"],
  ["bank-accounts", "BankAccounts"],
];

const TOOLS: Array<[string, PageKey]> = [
  ["password-generator", "PasswordGenerator"],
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
        <VaultLayoutPlaceholder />
      </ProtectedRoute>
    ),
    children: [
      { index: true, element: page("Passwords") },
      ...CATEGORIES.flatMap(([base, key]) => [base, `${base}/create`, `${base}/:id`].map((path) => ({ path, element: page(key) }))),
      ...TOOLS.map(([path, key]) => ({ path, element: page(key) })),
      { path: "*", element: page("Passwords") },
    ],
  },
];
