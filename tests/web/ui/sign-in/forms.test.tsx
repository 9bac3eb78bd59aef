// The three screens with the auth store's actions replaced: what each refuses
// before any server contact, what a failure shows, and where success leads.
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { HashRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../../../web/src/i18n";
import { useUiStore } from "../../../../web/src/platform/uiStore";
import { ApiError } from "../../../../web/src/vault/api";
import { authStore, SessionEndedError, TwoFactorSetupRequiredError } from "../../../../web/src/vault/authStore";
import { LoginScreen } from "../../../../web/src/ui/sign-in/LoginScreen";
import { TwoFactorScreen } from "../../../../web/src/ui/sign-in/TwoFactorScreen";
import { UnlockScreen } from "../../../../web/src/ui/sign-in/UnlockScreen";
import { installHost, removeHost, settle, type HostDouble } from "../../support/host";

const ACTIONS = authStore.getState();
const FILL = "Please fill all the necessary fields";
const INVALID = "Invalid e-mail address or master password.";
const UNEXPECTED = "An unexpected error seems to have occurred. Or you can contact us if the problem persists.";
const apiError = (status: number, data: unknown = null) => new ApiError({ status, data, headers: {} });

let host: HostDouble;

beforeAll(() => {
  initI18n();
});

beforeEach(() => {
  window.localStorage.clear();
  useUiStore.setState({ notifications: [] });
  host = installHost((cmd) => (cmd === "plugin:app|version" ? "1.26.0" : null));
});

afterEach(() => {
  cleanup();
  removeHost();
  authStore.setState(ACTIONS, true);
});

function show(path: string, screenElement: React.ReactNode) {
  window.location.hash = path;
  render(
    <HashRouter>
      <Routes>
        <Route path={path.slice(1)} element={screenElement} />
        <Route path="*" element={<div data-testid="elsewhere" />} />
      </Routes>
    </HashRouter>,
  );
}

const input = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const type = (label: string, value: string) => fireEvent.change(input(label), { target: { value } });
const errorBox = () => screen.queryByTestId("error-box");
const toasts = () => useUiStore.getState().notifications.map((n) => [n.type, n.message]);

async function submit(name: string) {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
  });
}

describe("sign-in form", () => {
  function fill(email: string, password: string, server?: string) {
    type("E-Mail Address", email);
    type("Master Password", password);
    if (server !== undefined) {
      fireEvent.click(screen.getByRole("button", { name: "Server" }));
      type("Server URL", server);
    }
  }

  it.each([
    ["an empty field", "", "long enough", undefined, FILL],
    ["an e-mail without a dotted domain", "ana@example", "long enough", "ftp://x", FILL],
    ["seven characters", "ana@example.com", "1234567", "ftp://x", FILL],
    ["a bad server only after the rest passed", "ana@example.com", "12345678", "http://example.com", "Please provide a valid server URL."],
  ])("refuses %s before any server contact", async (_name, email, password, server, shown) => {
    const login = vi.fn();
    authStore.setState({ login });
    show("#/login", <LoginScreen />);
    fill(email, password, server);
    await submit("Login");
    expect(errorBox()?.textContent).toBe(shown);
    expect(login).not.toHaveBeenCalled();
  });

  it.each([
    [apiError(401), INVALID],
    [apiError(400), INVALID],
    [apiError(403, { error: "blocked", message: "Your account is disabled." }), "Your account is disabled."],
    [apiError(403, { error: "blocked" }), UNEXPECTED],
    [new TypeError("Failed to fetch"), "Could not connect to server. Please check your connection and try again."],
    [new Error("KDF iterations too low (1000). Minimum required: 600000."), UNEXPECTED],
    [new TwoFactorSetupRequiredError("Setup is required."), "Setup is required."],
  ])("shows failure %# in the box and as a toast, keeping the typed text", async (failure, shown) => {
    authStore.setState({ login: vi.fn().mockRejectedValue(failure) });
    show("#/login", <LoginScreen />);
    fill("ana@example.com", "not the password");
    await submit("Login");
    expect(errorBox()?.textContent).toBe(shown);
    expect(toasts()).toEqual([["error", shown]]);
    expect(input("E-Mail Address").value).toBe("ana@example.com");
    expect(input("Master Password").value).toBe("not the password");
    expect((screen.getByRole("button", { name: "Login" }) as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    [{}, "#/passwords"],
    [{ two_factor_required: true }, "#/two-factor"],
  ])("signs in with the trimmed e-mail and the hidden server text, then goes on", async (answer, target) => {
    const login = vi.fn().mockResolvedValue(answer);
    authStore.setState({ login });
    show("#/login", <LoginScreen />);
    fill(" ana@example.com ", "12345678", "http://localhost:8787/api");
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(screen.queryByLabelText("Server URL")).toBeNull();
    await submit("Login");
    expect(login).toHaveBeenCalledWith({ email: "ana@example.com", master_password: "12345678", server: "http://localhost:8787" });
    await waitFor(() => expect(window.location.hash).toBe(target));
  });

  it.each([
    ["/home/ana/logs.ndjson", [["success", "Logs exported successfully"]], "login.export_logs_succeeded"],
    [null, [], "login.export_logs_cancelled"],
  ])("exports the log from the footer (%j chosen)", async (chosen, shownToasts, event) => {
    host.handle = (cmd) => (cmd === "plugin:dialog|save" ? chosen : cmd === "plugin:app|version" ? "1.26.0" : null);
    show("#/login", <LoginScreen />);
    await waitFor(() => expect(screen.getByText("Tornvale Desktop v1.26.0")).toBeTruthy());
    await submit("Export logs");
    expect(toasts()).toEqual(shownToasts);
    expect(host.events()).toContain(event);
  });

  it("warns when the export fails and keeps the footer without a version it cannot read", async () => {
    host.handle = (cmd) =>
      cmd === "plugin:dialog|save" ? "/tmp/x.ndjson" : Promise.reject(cmd === "plugin:app|version" ? "no" : "No logs available");
    show("#/login", <LoginScreen />);
    await submit("Export logs");
    expect(toasts()).toEqual([["warning", "Could not export logs"]]);
    expect(host.events()).toContain("login.export_logs_failed");
    expect(screen.getByText("Tornvale Desktop")).toBeTruthy();
  });
});

describe("second-factor form", () => {
  it("limits the code by mode, and switching empties the field and the error", async () => {
    const verifyTwoFactor = vi.fn();
    authStore.setState({ verifyTwoFactor });
    show("#/two-factor", <TwoFactorScreen />);
    expect(input("Verification Code").maxLength).toBe(6);
    type("Verification Code", "12345");
    await submit("Verify");
    expect(errorBox()?.textContent).toBe("Invalid verification code. Please try again.");

    fireEvent.click(screen.getByRole("button", { name: "Use a recovery code" }));
    expect(errorBox()).toBeNull();
    expect(input("Recovery Code").maxLength).toBe(32);
    expect(input("Recovery Code").value).toBe("");
    await submit("Verify");
    expect(errorBox()?.textContent).toBe("Enter your recovery code");

    fireEvent.click(screen.getByRole("button", { name: "Use authenticator code" }));
    await submit("Verify");
    expect(errorBox()).toBeNull(); // an empty code does nothing in code mode
    expect(verifyTwoFactor).not.toHaveBeenCalled();
  });

  it.each([
    ["code", "abcdef", false],
    ["recovery", " abcde-12345 ", true],
  ])("sends a %s unchanged but trimmed", async (_name, code, recovery) => {
    const verifyTwoFactor = vi.fn().mockResolvedValue(undefined);
    authStore.setState({ verifyTwoFactor });
    show("#/two-factor", <TwoFactorScreen />);
    if (recovery) fireEvent.click(screen.getByRole("button", { name: "Use a recovery code" }));
    type(recovery ? "Recovery Code" : "Verification Code", code);
    await submit("Verify");
    expect(verifyTwoFactor).toHaveBeenCalledWith(code.trim(), recovery);
    await waitFor(() => expect(window.location.hash).toBe("#/passwords"));
  });

  it.each([
    [apiError(401), "Invalid verification code. Please try again."],
    [new TwoFactorSetupRequiredError("Setup is required."), "Setup is required."],
  ])("shows failure %#", async (failure, shown) => {
    authStore.setState({ verifyTwoFactor: vi.fn().mockRejectedValue(failure) });
    show("#/two-factor", <TwoFactorScreen />);
    type("Verification Code", "123456");
    await submit("Verify");
    expect(errorBox()?.textContent).toBe(shown);
    expect(toasts()).toEqual([["error", shown]]);
  });

  it("goes back to sign-in, ending the pending second factor", async () => {
    authStore.setState({ twoFactorRequired: true, twoFactorToken: "t", _pendingMasterKey: new Uint8Array(32) });
    show("#/two-factor", <TwoFactorScreen />);
    await submit("← Back to Login");
    expect(authStore.getState()).toMatchObject({ twoFactorRequired: false, twoFactorToken: null, _pendingMasterKey: null });
    await waitFor(() => expect(window.location.hash).toBe("#/login"));
  });
});

describe("unlock screen", () => {
  it("asks for the password, and shows one text for every failed unlock", async () => {
    window.localStorage.setItem("email", "ana@example.com");
    const unlock = vi
      .fn()
      .mockRejectedValueOnce(new Error("MAC verification failed - data may be tampered"))
      .mockRejectedValueOnce(new Error("No protected user key available. Please sign in again."));
    authStore.setState({ unlock });
    show("#/unlock", <UnlockScreen />);
    expect(screen.getByText("ana@example.com")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Unlock with Touch ID" })).toBeNull();
    await submit("Unlock");
    expect(errorBox()?.textContent).toBe(FILL);
    for (let i = 0; i < 2; i++) {
      type("Master Password", "wrong password");
      await submit("Unlock");
      expect(errorBox()?.textContent).toBe(INVALID);
      expect(input("Master Password").value).toBe("wrong password");
    }
    expect(toasts()).toEqual([
      ["error", INVALID],
      ["error", INVALID],
    ]);
  });

  it("signs out with the activation's details and goes to sign-in", async () => {
    const logout = vi.fn().mockResolvedValue(undefined);
    authStore.setState({ logout, authenticated: true, locked: true, userKey: null });
    show("#/unlock", <UnlockScreen />);
    await submit("Sign out / use a different account");
    expect(logout).toHaveBeenCalledWith(
      "unlock_screen",
      expect.objectContaining({ event_type: "click", route: "/unlock", button: 0 }),
    );
    const record = host.entries().find((e) => e.event === "ui.unlock_logout_clicked");
    expect(record?.fields).toMatchObject({ event_type: "click", authenticated: true, locked: true, has_user_key: false });
    await waitFor(() => expect(window.location.hash).toBe("#/login"));
  });
});

// Each screen's press, and the auth store action it calls.
const PRESSES = [
  {
    screen: "sign-in",
    path: "#/login",
    element: <LoginScreen />,
    action: "login",
    button: "Login",
    go: async () => {
      type("E-Mail Address", "ana@example.com");
      type("Master Password", "long enough password");
      await submit("Login");
    },
  },
  {
    screen: "second factor",
    path: "#/two-factor",
    element: <TwoFactorScreen />,
    action: "verifyTwoFactor",
    button: "Verify",
    go: async () => {
      type("Verification Code", "123456");
      await submit("Verify");
    },
  },
  {
    screen: "unlock",
    path: "#/unlock",
    element: <UnlockScreen />,
    action: "unlock",
    button: "Unlock",
    go: async () => {
      type("Master Password", "long enough password");
      await submit("Unlock");
    },
  },
];

describe("the end of a session", () => {
  // A lock, a logout or "Back to Login" overtook the flow: the user already went
  // where that led, so the screen neither reports the flow nor moves on.
  it.each(PRESSES)("that overtook a flow: the $screen screen shows nothing and stays", async ({ path, element, action, go }) => {
    authStore.setState({ [action]: vi.fn().mockRejectedValue(new SessionEndedError("answer")) });
    show(path, element);
    await go();
    expect(errorBox()).toBeNull();
    expect(toasts()).toEqual([]);
    expect(window.location.hash).toBe(path);
  });

  // No new session starts while the last one is being removed: the button says
  // so until the lock or logout has finished, and then takes the press.
  it.each(PRESSES)("still running: the $screen screen holds its button back until it has finished", async ({ path, element, action, button, go }) => {
    const run = vi.fn().mockResolvedValue({});
    const pressable = () => !(screen.getByRole("button", { name: button }) as HTMLButtonElement).disabled;
    authStore.setState({ [action]: run, sessionEnding: true });
    show(path, element);
    expect(pressable()).toBe(false);
    await go();
    expect(run).not.toHaveBeenCalled();
    act(() => authStore.setState({ sessionEnding: false }));
    expect(pressable()).toBe(true);
    await go();
    expect(run).toHaveBeenCalledTimes(1);
  });
});
