import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../../../web/src/i18n";
import { uiStore } from "../../../../web/src/platform/uiStore";
import { SettingsPage } from "../../../../web/src/ui/settings/SettingsPage";
import { authStore } from "../../../../web/src/vault/authStore";
import { beginSession, endSession } from "../../../../web/src/vault/session";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";
import { answers, installHost, removeHost, settle, type HostDouble } from "../../support/host";
import { OFFER } from "../updates/offer";

const LOG_PATH = "/home/ann/.local/share/io.tornvale.desktop/logs/tornvale.ndjson";
type Answer = (args: Record<string, unknown>) => unknown;

// The host's answers for the page's loads; a test puts its own over them.
const LOADS: Record<string, Answer> = {
  "plugin:app|version": () => "1.26.0",
  get_app_log_path: () => LOG_PATH,
  is_biometric_unlock_available: () => false,
  "plugin:autostart|is_enabled": () => false,
};

const ok = (value: unknown): Answer => () => value;
const refuse = (reason: string): Answer => () => Promise.reject(reason);

let host: HostDouble;
const initialAuth = authStore.getState();
const initialVault = useVaultStore.getState();

beforeAll(async () => {
  initI18n();
  // Loaded on first use by the page; loading them here keeps the first test's timing like the others'.
  await Promise.all([
    import("../../../../web/src/platform/autostart"),
    import("../../../../web/src/platform/updater"),
    import("../../../../web/src/platform/process"),
  ]);
});
beforeEach(async () => {
  authStore.setState({ ...initialAuth, authenticated: true, locked: false, userKey: {} as never }, true);
  useVaultStore.setState(initialVault, true);
  uiStore.setState({ notifications: [], theme: "dark" });
  localStorage.clear();
  await i18next.changeLanguage("en");
});
afterEach(() => {
  cleanup();
  removeHost();
  vi.restoreAllMocks();
});

async function showPage(table: Record<string, Answer> = {}): Promise<void> {
  host = installHost(answers({ ...LOADS, ...table }));
  render(<SettingsPage />);
  await act(() => settle());
}

const toasts = () => uiStore.getState().notifications.map(({ type, message }) => [type, message]);
const records = () => host.entries().map((e) => [e.event, e.fields ?? {}]);
const switchOf = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
const click = async (element: HTMLElement) => {
  fireEvent.click(element);
  await act(() => settle());
};
const choose = async (dropdown: string, option: string) => {
  fireEvent.click(screen.getByRole("button", { name: dropdown }));
  await click(screen.getByRole("option", { name: option }));
};

describe("loads", () => {
  it("show the version, the log path and the switches' states", async () => {
    await showPage({ "plugin:autostart|is_enabled": () => true });
    expect(screen.getByTestId("settings-version").textContent).toBe("Tornvale Desktop v1.26.0");
    expect(within(screen.getByTestId("log-path")).getByText(LOG_PATH)).toBeTruthy();
    expect(switchOf("Launch at login")).toMatchObject({ checked: true, disabled: false });
    expect(switchOf("Unlock with Touch ID")).toMatchObject({ checked: false, disabled: true });
    expect(screen.getByText("Touch ID unlock is not available on this device.")).toBeTruthy();
    expect(switchOf("Automatic update checks")).toMatchObject({ checked: true, disabled: false });
  });

  it("fall back quietly when the host cannot answer", async () => {
    await showPage({
      "plugin:app|version": refuse("no app"),
      get_app_log_path: refuse("no path"),
      is_biometric_unlock_available: refuse("no"),
      "plugin:autostart|is_enabled": refuse("no"),
    });
    expect(screen.queryByTestId("settings-version")).toBeNull();
    expect(screen.queryByTestId("log-path")).toBeNull();
    expect(switchOf("Launch at login")).toMatchObject({ checked: false, disabled: false });
    expect(switchOf("Unlock with Touch ID").disabled).toBe(true);
    expect(toasts()).toEqual([]);
  });

  it.each([
    ["available and unlocked", { locked: false, userKey: {} as never }, false],
    ["while locked", { locked: true, userKey: {} as never }, true],
    ["without a user key", { locked: false, userKey: null }, true],
  ])("the biometric switch %s", async (_name, auth, disabled) => {
    authStore.setState(auth);
    await showPage({ is_biometric_unlock_available: () => true });
    expect(switchOf("Unlock with Touch ID").disabled).toBe(disabled);
    expect(screen.getByText(/Use macOS Touch ID/)).toBeTruthy();
  });
});

describe("preferences", () => {
  it("the language switches every text, is stored and logged; the English literals stay", async () => {
    await showPage();
    await choose("Language", "Turkish");
    expect(i18next.language).toBe("tr");
    expect(localStorage.getItem("tornvale_desktop_locale")).toBe("tr");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Ayarlar");
    for (const literal of ["Import / Export", "Export Vault", "Light", "Dark", "System", "Tornvale Desktop v1.26.0"]) {
      expect(screen.getByText(literal)).toBeTruthy();
    }
    expect(records()).toContainEqual(["settings.language_changed", { previous_language: "en", new_language: "tr" }]);
  });

  it("a theme button applies a new theme and logs it; the active one does nothing", async () => {
    await showPage();
    await click(screen.getByRole("button", { name: "Dark" }));
    await click(screen.getByRole("button", { name: "Light" }));
    expect(uiStore.getState().theme).toBe("light");
    expect(localStorage.getItem("tornvale_theme")).toBe("light");
    expect(screen.getByRole("button", { name: "Light" }).getAttribute("aria-pressed")).toBe("true");
    expect(records().filter(([event]) => event === "settings.theme_changed")).toEqual([
      ["settings.theme_changed", { previous_theme: "dark", new_theme: "light" }],
    ]);
  });

  it.each([
    ["On app close", "on_close"],
    ["5 minutes", 5],
    ["8 hours", 480],
    ["Never", "never"],
  ] as const)("the vault timeout %s is stored as %j", async (label, stored) => {
    localStorage.setItem("tornvale_session_settings", JSON.stringify({ vaultTimeout: 1, vaultTimeoutAction: "logout" }));
    await showPage();
    await choose("Vault timeout", label);
    expect(JSON.parse(localStorage.getItem("tornvale_session_settings")!)).toEqual({ vaultTimeout: stored, vaultTimeoutAction: "logout" });
    expect(screen.getByRole("button", { name: "Vault timeout" }).textContent).toBe(label);
    expect(records()).toContainEqual(["settings.vault_timeout_changed", { previous_timeout: 1, new_timeout: stored }]);
  });

  it("the timeout action is stored over the current timeout", async () => {
    localStorage.setItem("tornvale_session_settings", JSON.stringify({ vaultTimeout: 15, vaultTimeoutAction: "lock" }));
    await showPage();
    await choose("Timeout action", "Logout");
    expect(JSON.parse(localStorage.getItem("tornvale_session_settings")!)).toEqual({ vaultTimeout: 15, vaultTimeoutAction: "logout" });
    expect(records()).toContainEqual(["settings.vault_timeout_action_changed", { previous_action: "lock", new_action: "logout" }]);
  });

  it("the update switch is flipped and stored", async () => {
    await showPage();
    await click(switchOf("Automatic update checks"));
    expect(switchOf("Automatic update checks").checked).toBe(false);
    expect(localStorage.getItem("tornvale_auto_update")).toBe("false");
    expect(records()).toContainEqual(["settings.auto_update_changed", { enabled: false }]);
  });
});

describe("launch at login", () => {
  it.each([
    ["enabled", ok(null), true, ["success", "Tornvale will start automatically when you log in."], "settings.launch_at_login_changed"],
    ["refused", refuse("denied"), false, ["error", "Could not update launch at login setting."], "settings.launch_at_login_change_failed"],
  ] as const)("a switch that is %s", async (_name, enable, shown, toast, event) => {
    await showPage({ "plugin:autostart|enable": enable });
    await click(switchOf("Launch at login"));
    expect(switchOf("Launch at login")).toMatchObject({ checked: shown, disabled: false });
    expect(toasts()).toEqual([toast]);
    const record = records().find(([e]) => e === event);
    expect(record?.[1]).toMatchObject(shown ? { enabled: true } : { requested_enabled: true, error_message: "denied" });
  });
});

describe("biometric unlock", () => {
  it.each([
    ["an error", new Error("no keyring"), "Could not update Touch ID unlock. no keyring"],
    ["a text", "refused", "Could not update Touch ID unlock. refused"],
    ["anything else", { code: 1 }, "Could not update Touch ID unlock."],
  ])("a failure with %s keeps the switch and says why", async (_name, thrown, message) => {
    authStore.setState({ enableBiometricUnlock: () => Promise.reject(thrown) });
    await showPage({ is_biometric_unlock_available: () => true });
    await click(switchOf("Unlock with Touch ID"));
    expect(switchOf("Unlock with Touch ID")).toMatchObject({ checked: false, disabled: false });
    expect(toasts()).toEqual([["error", message]]);
    expect(host.events()).toContain("settings.biometric_unlock_failed");
  });

  it("a success shows the new state", async () => {
    const enable = vi.fn(async () => {});
    authStore.setState({ enableBiometricUnlock: enable });
    await showPage({ is_biometric_unlock_available: () => true });
    await click(switchOf("Unlock with Touch ID"));
    expect(enable).toHaveBeenCalledOnce();
    expect(switchOf("Unlock with Touch ID").checked).toBe(true);
    expect(toasts()).toEqual([["success", "Touch ID unlock has been enabled."]]);
  });
});

describe("updates", () => {
  const withOffers = (...offers: Array<typeof OFFER | null | Error | string>) => ({
    "plugin:updater|check": () => {
      const next = offers.length > 1 ? offers.shift()! : offers[0]!;
      if (next instanceof Error || typeof next === "string") throw next;
      return next;
    },
    "plugin:updater|download_and_install": () => null,
    "plugin:process|restart": () => null,
  });

  it("a check that finds 1.27.0 offers the install", async () => {
    await showPage(withOffers(OFFER));
    await click(screen.getByRole("button", { name: "Check for updates now" }));
    expect(screen.getByText("New version 1.27.0")).toBeTruthy();
    expect(toasts()).toEqual([["info", "There is an update available."]]);
    expect(records()).toContainEqual(["settings.update_available", { version: "1.27.0" }]);

    await click(screen.getByRole("button", { name: "Install update" }));
    expect(host.commands().map((c) => c.cmd).filter((c) => c.startsWith("plugin:updater") || c.startsWith("plugin:process"))).toEqual([
      "plugin:updater|check",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });

  it("an install whose second check finds nothing removes the offer", async () => {
    await showPage(withOffers(OFFER, null));
    await click(screen.getByRole("button", { name: "Check for updates now" }));
    await click(screen.getByRole("button", { name: "Install update" }));
    expect(screen.queryByText(/New version/)).toBeNull();
    expect(toasts()).toEqual([
      ["info", "There is an update available."],
      ["success", "Already up to date"],
    ]);
    expect(host.events()).toContain("settings.update_install_skipped");
  });

  it("a failed install is reported and the offer stays", async () => {
    await showPage({ ...withOffers(OFFER), "plugin:updater|download_and_install": () => Promise.reject("bad signature") });
    await click(screen.getByRole("button", { name: "Check for updates now" }));
    await click(screen.getByRole("button", { name: "Install update" }));
    expect(toasts().at(-1)).toEqual(["error", "Update failed"]);
    expect(screen.getByRole("button", { name: "Install update" })).toMatchObject({ disabled: false });
    expect(host.events()).toContain("settings.update_install_failed");
  });

  it.each([
    ["no update", withOffers(null), ["success", "Already up to date"]],
    ["an error with a message", withOffers(new Error("timeout")), ["warning", "Update check failed. Please try again later. (timeout)"]],
    // The updater plug-in rejects with plain text.
    ["a failure text", withOffers("error sending request (timeout)"), ["warning", "Update check failed. Please try again later. (error sending request (timeout))"]],
    ["an empty failure text", withOffers(""), ["warning", "Update check failed. Please try again later."]],
  ])("a check with %s", async (_name, table, toast) => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    await showPage(table);
    await click(screen.getByRole("button", { name: "Check for updates now" }));
    expect(toasts()).toEqual([toast]);
    expect(screen.queryByRole("button", { name: "Install update" })).toBeNull();
    expect(screen.getByRole("button", { name: "Check for updates now" })).toMatchObject({ disabled: false });
  });

  it("the buttons are disabled while a check runs", async () => {
    let answer: (offer: unknown) => void = () => {};
    await showPage(withOffers(OFFER));
    await click(screen.getByRole("button", { name: "Check for updates now" }));
    host.handle = (cmd) => (cmd === "plugin:updater|check" ? new Promise((resolve) => (answer = resolve)) : null);
    fireEvent.click(screen.getByRole("button", { name: "Check for updates now" }));
    await act(() => settle());
    expect(screen.getByRole("button", { name: "Checking..." })).toMatchObject({ disabled: true });
    expect(screen.getByRole("button", { name: "Install update" })).toMatchObject({ disabled: true });
    answer(null);
    await act(() => settle());
    expect(screen.getByRole("button", { name: "Check for updates now" })).toMatchObject({ disabled: false });
  });
});

describe("diagnostics", () => {
  it.each([
    ["saved", ok("/tmp/out.ndjson"), [["success", "Logs exported successfully"]], "settings.export_logs_succeeded"],
    ["cancelled", ok(null), [], "settings.export_logs_cancelled"],
    ["refused", refuse("no dialog"), [["warning", "Could not export logs"]], "settings.export_logs_failed"],
  ] as const)("a log export that is %s", async (_name, save, shown, event) => {
    await showPage({ "plugin:dialog|save": save, export_app_logs_to_path: () => null });
    await click(screen.getByRole("button", { name: /Export logs/ }));
    expect(toasts()).toEqual(shown);
    expect(host.events()).toContain(event);
    expect(screen.getByRole("button", { name: /Export logs/ })).toMatchObject({ disabled: false });
  });

  it("the log path is copied to the clipboard", async () => {
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    await showPage();
    await click(screen.getByRole("button", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledWith(LOG_PATH);
    expect(toasts()).toEqual([["success", "Log path copied"]]);

    writeText.mockRejectedValueOnce(new Error("denied"));
    await click(screen.getByRole("button", { name: "Copy" }));
    expect(toasts().at(-1)).toEqual(["warning", "Could not copy log path"]);
    expect(host.events()).toContain("settings.copy_log_path_failed");
  });

  it.each([
    ["shown", ok(null), [], "settings.log_path_revealed"],
    ["refused", refuse("no file manager"), [["warning", "Could not open log location"]], "settings.reveal_log_path_failed"],
  ] as const)("the log folder %s", async (_name, reveal, shown, event) => {
    await showPage({ "plugin:opener|reveal_item_in_dir": reveal });
    await click(screen.getByRole("button", { name: "Open log folder" }));
    expect(host.commands().find((c) => c.cmd === "plugin:opener|reveal_item_in_dir")?.args).toEqual({ path: LOG_PATH });
    expect(toasts()).toEqual(shown);
    expect(host.events()).toContain(event);
  });
});

describe("import and export", () => {
  const LOGIN = { id: "1", item_type: 1, name: "Mail", username: "ann", password: "=1+1" };
  // The page is shown in an unlocked session, which an import runs within.
  beforeEach(async () => {
    await beginSession("sign_in");
  });
  afterEach(async () => {
    await endSession("logout");
  });

  const pick = (input: HTMLInputElement, name: string, text: string) => {
    Object.defineProperty(input, "files", { value: [new File([text], name, { type: "text/csv" })], configurable: true });
    fireEvent.change(input);
  };

  it("export writes the files into the chosen folder", async () => {
    useVaultStore.setState({ fetchItems: async () => ({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 0 }), exportItems: () => ({ Passwords: [LOGIN] }) });
    await showPage({
      "plugin:dialog|open": () => "/home/ann/out",
      write_export_files: ({ targetDir, files }) => (files as Array<{ filename: string }>).map((f) => `${String(targetDir)}/${f.filename}`),
    });
    await click(screen.getByRole("button", { name: /Export Vault/ }));
    const dialog = host.commands().find((c) => c.cmd === "plugin:dialog|open");
    expect(dialog?.args).toEqual({ directory: true, multiple: false, title: "Choose export folder" });
    const written = host.commands().find((c) => c.cmd === "write_export_files")?.args as { files: Array<{ filename: string; content: string }> };
    expect(written.files.map((f) => f.filename)).toEqual(["tornvale-passwords.csv", expect.stringMatching(/^tornvale-vault-\d{4}-\d\d-\d\d\.json$/)]);
    expect(written.files[0]!.content).toBe("name,username,password\nMail,ann,'=1+1");
    expect(toasts()).toEqual([["success", "Exported 2 file(s) to /home/ann/out"]]);
  });

  it("import creates each row and clears the file input", async () => {
    const created: unknown[] = [];
    useVaultStore.setState({
      fetchItems: async () => ({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 0 }),
      createItem: async (args) => {
        created.push(args);
        return null;
      },
    });
    await showPage();
    const input = screen.getByTestId("import-file-input") as HTMLInputElement;
    const file = new File(["name,password\nMail,'=1+1\nBank,x"], "my-logins.csv", { type: "text/csv" });
    Object.defineProperty(input, "files", { value: [file], configurable: true });
    const cleared = vi.spyOn(input, "value", "set");
    fireEvent.change(input);
    await act(() => settle());
    expect(created).toEqual([
      { type: 1, form: { name: "Mail", password: "=1+1" } },
      { type: 1, form: { name: "Bank", password: "x" } },
    ]);
    expect(toasts()).toEqual([["success", "Imported 2 of 2 items"]]);
    expect(cleared).toHaveBeenCalledWith("");
  });

  it("shows the running import's progress in its row and takes no second file until it has ended", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const created: unknown[] = [];
    useVaultStore.setState({
      fetchItems: async () => ({ failedOrgs: [], fullPageOrgs: [], unreadableItems: 0 }),
      createItem: async (args) => {
        created.push(args);
        if (created.length === 2) await held;
        return null;
      },
    });
    await showPage();
    const input = screen.getByTestId("import-file-input") as HTMLInputElement;
    const row = () => screen.getByRole("button", { name: /Import Items/ });
    pick(input, "notes.csv", "title\na\nb\nc");
    await act(() => settle());
    expect(row().textContent).toBe("Import ItemsImporting... 1 of 3 items");
    expect(row()).toMatchObject({ disabled: true });
    expect(input.disabled).toBe(true);

    pick(input, "logins.csv", "name\nx");
    await act(() => settle());
    expect(created).toHaveLength(2);

    release();
    await act(() => settle());
    expect(created).toHaveLength(3);
    expect(toasts()).toEqual([["success", "Imported 3 of 3 items"]]);
    expect(row().textContent).toBe("Import ItemsImport items from a CSV file");
    expect(input.disabled).toBe(false);
    expect(host.events().filter((event) => event.startsWith("settings.import_items_"))).toEqual([
      "settings.import_items_requested",
      "settings.import_items_busy",
      "settings.import_items_completed",
    ]);
  });
});
