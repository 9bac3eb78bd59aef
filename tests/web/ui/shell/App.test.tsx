// The root component over the host double: which screen each auth state and
// address end on, the guard and auth-state records, and the answer to an expired session.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import { HashRouter } from "react-router-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import i18next from "i18next";
import { initI18n } from "../../../../web/src/i18n";
import { uiStore } from "../../../../web/src/platform/uiStore";
import { AUTH_EXPIRED_EVENT } from "../../../../web/src/vault/api";
import { authStore } from "../../../../web/src/vault/authStore";
import type { SymmetricKey } from "../../../../web/src/vault/crypto";
import { App } from "../../../../web/src/ui/App";
import { installHost, removeHost, settle, type HostDouble } from "../../support/host";

const KEY = {} as SymmetricKey;
const STATES = {
  signedOut: { authenticated: false, locked: false, userKey: null, twoFactorRequired: false },
  pending: { authenticated: false, locked: false, userKey: null, twoFactorRequired: true },
  unlocked: { authenticated: true, locked: false, userKey: KEY, twoFactorRequired: false },
  locked: { authenticated: true, locked: true, userKey: null, twoFactorRequired: false },
  noKey: { authenticated: true, locked: false, userKey: null, twoFactorRequired: false },
} as const;

let host: HostDouble;

beforeAll(() => {
  initI18n();
});

beforeEach(() => {
  window.localStorage.clear();
  host = installHost();
  authStore.setState(STATES.signedOut);
});

afterEach(() => {
  cleanup();
  removeHost();
});

async function openAt(hash: string, state: keyof typeof STATES) {
  window.location.hash = hash;
  // As a restore would leave it: the boot sequence finds no stored session and
  // changes nothing.
  authStore.setState(STATES[state]);
  render(
    <HashRouter>
      <App />
    </HashRouter>,
  );
  await waitFor(() => expect(screen.queryByTestId("boot-spinner")).toBeNull());
  await act(() => settle());
}

const redirects = () =>
  host
    .entries()
    .filter((e) => e.event === "route.guard_redirect")
    .map((e) => [e.fields?.guard, e.fields?.from, e.fields?.to]);

describe("routes and guards", () => {
  it.each([
    ["#/passwords", "unlocked", "#/passwords", []],
    ["#/", "unlocked", "#/", []],
    ["#/no/such/page", "unlocked", "#/no/such/page", []],
    ["#/notes/create", "unlocked", "#/notes/create", []],
    ["#/", "locked", "#/unlock", [["ProtectedRoute", "/", "/unlock"]]],
    ["#/settings", "signedOut", "#/login", [["ProtectedRoute", "/settings", "/login"]]],
    ["#/login", "unlocked", "#/passwords", [["AuthRoute", "/login", "/passwords"]]],
    ["#/login", "locked", "#/unlock", [["AuthRoute", "/login", "/unlock"]]],
    ["#/login", "pending", "#/login", []],
    ["#/unlock", "signedOut", "#/login", [["UnlockRoute", "/unlock", "/login"]]],
    ["#/unlock", "unlocked", "#/passwords", [["UnlockRoute", "/unlock", "/passwords"]]],
    [
      "#/unlock",
      "noKey",
      "#/login",
      [
        ["UnlockRoute", "/unlock", "/passwords"],
        ["ProtectedRoute", "/passwords", "/login"],
      ],
    ],
    ["#/two-factor", "pending", "#/two-factor", []],
    ["#/two-factor", "signedOut", "#/login", [["TwoFactorGuard", "/two-factor", "/login"]]],
  ])("%s while %s ends on %s", async (start, state, end, expected) => {
    await openAt(start, state as keyof typeof STATES);
    await waitFor(() => expect(window.location.hash).toBe(end));
    expect(redirects()).toEqual(expected);
  });

  it("records the pending second factor, not the session, for the two-factor route", async () => {
    await openAt("#/two-factor", "signedOut");
    await waitFor(() => expect(window.location.hash).toBe("#/login"));
    const record = host.entries().find((e) => e.event === "route.guard_redirect" && e.fields?.guard === "TwoFactorGuard");
    expect(record?.fields).toEqual({ guard: "TwoFactorGuard", to: "/login", from: "/two-factor", two_factor_required: false });
  });

  it("leads a lock anywhere in the vault to the unlock screen and records the change once", async () => {
    await openAt("#/passwords", "unlocked");
    const before = host.entries().length;
    await act(async () => {
      authStore.setState(STATES.locked);
      await settle();
    });
    await waitFor(() => expect(window.location.hash).toBe("#/unlock"));
    const changes = host
      .entries()
      .slice(before)
      .filter((e) => e.event === "auth.state_changed");
    expect(changes.map((e) => e.fields)).toEqual([
      {
        previous_authenticated: true,
        previous_locked: false,
        previous_has_user_key: true,
        authenticated: true,
        locked: true,
        has_user_key: false,
        route: "/passwords",
      },
    ]);
  });
});

describe("auth-expired answer", () => {
  it("logs the event without detail fields, signs out once and shows the sign-in screen", async () => {
    await openAt("#/passwords", "unlocked");
    const before = host.entries().length;
    await act(async () => {
      window.dispatchEvent(new Event(AUTH_EXPIRED_EVENT));
      await settle(60);
    });
    await waitFor(() => expect(window.location.hash).toBe("#/login"));
    const records = host.entries().slice(before);
    const received = records.filter((e) => e.event === "auth.expired_event_received");
    expect(received.map((e) => e.fields)).toEqual([
      { authenticated: true, locked: false, has_user_key: true, organizations_count: 0 },
    ]);
    expect(records.filter((e) => e.event === "auth.logout_start").map((e) => e.fields?.source)).toEqual(["auth_expired_event"]);
    expect(authStore.getState().authenticated).toBe(false);
  });

  const toasts = () => uiStore.getState().notifications.map((toast) => [toast.type, toast.message]);

  it.each([
    ["an unlocked session", "#/passwords", "unlocked", "en", [["warning", "Your sign-in has expired. Please sign in again."]]],
    ["a locked session", "#/unlock", "locked", "en", [["warning", "Your sign-in has expired. Please sign in again."]]],
    ["an unlocked session in Turkish", "#/passwords", "unlocked", "tr", [["warning", "Oturumunuzun süresi doldu. Lütfen tekrar giriş yapın."]]],
    // A sign-in refused with 401 raises the event before any session exists.
    ["no session", "#/login", "signedOut", "en", []],
  ])("after %s the sign-in screen says why", async (_name, start, state, language, expected) => {
    await i18next.changeLanguage(language);
    uiStore.setState({ notifications: [] });
    try {
      await openAt(start, state as keyof typeof STATES);
      await act(async () => {
        window.dispatchEvent(new CustomEvent(AUTH_EXPIRED_EVENT, { detail: { reason: "refresh_failed" } }));
        await settle(60);
      });
      await waitFor(() => expect(host.entries().some((e) => e.event === "auth.logout_success")).toBe(true));
      expect(window.location.hash).toBe("#/login");
      expect(toasts()).toEqual(expected);
      if (expected.length > 0) expect(screen.getByText(expected[0]![1]!)).toBeTruthy();
    } finally {
      await i18next.changeLanguage("en");
    }
  });
});

describe("search text across session ends", () => {
  it.each([
    ["a sign-out clears it", (): Promise<void> => authStore.getState().logout("sidebar"), ""],
    ["a lock keeps it", (): Promise<void> => authStore.getState().lock(), "Zephyr"],
  ])("%s", async (_name, end, left) => {
    await openAt("#/passwords", "unlocked");
    uiStore.getState().setSearchQuery("Zephyr");
    await act(async () => {
      await end();
      await settle();
    });
    expect(uiStore.getState().searchQuery).toBe(left);
  });
});
