import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { initI18n } from "../../../../web/src/i18n";
import type { NativeHostDiagnostics, PairedBrowser } from "../../../../web/src/platform/browsers";
import { ConnectedBrowsersPage } from "../../../../web/src/ui/browsers/ConnectedBrowsersPage";
import { formatExtensionOrigin } from "../../../../web/src/ui/browsers/formatExtensionOrigin";
import { answers, installHost, removeHost, type HostDouble } from "../../support/host";

const ID_A = "abcdefghijklmnopabcdefghijklmnop";
const ID_B = "ponmlkjihgfedcbaponmlkjihgfedcba";
const origin = (id: string) => `chrome-extension://${id}/`;

const DIAGNOSTICS: NativeHostDiagnostics = {
  manifestPath: "/home/ann/.config/google-chrome/NativeMessagingHosts/com.tornvale.desktop.json",
  manifestExists: true,
  hostPath: "/opt/tornvale/tornvale",
  hostExists: false,
  allowedOrigins: [origin(ID_A)],
  expectedOrigins: [origin(ID_A)],
  windowsRegistry: null,
};

// What the native side answers; each test changes it.
let pairings: PairedBrowser[] | Error;
let diagnostics: NativeHostDiagnostics | Error;
let removal: "ok" | "fail";
let host: HostDouble;

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const calls = (cmd: string) => host.commands().filter((c) => c.cmd === cmd).length;
const rows = () => screen.queryAllByTestId("browser-row").map((row) => row.textContent);

beforeAll(() => initI18n());
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  pairings = [];
  diagnostics = DIAGNOSTICS;
  removal = "ok";
  host = installHost(
    answers({
      get_connected_browsers: () => {
        if (pairings instanceof Error) throw pairings.message;
        return pairings;
      },
      get_native_host_diagnostics: () => {
        if (diagnostics instanceof Error) throw diagnostics.message;
        return diagnostics;
      },
      remove_browser: ({ origin: removed }) => {
        if (removal === "fail") throw "refused";
        if (Array.isArray(pairings)) pairings = pairings.filter((p) => p.origin !== removed);
        return null;
      },
    }),
  );
  await i18next.changeLanguage("en");
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeHost();
});

async function showPage(): Promise<void> {
  render(<ConnectedBrowsersPage />);
  await advance(0);
}

async function showPanel(): Promise<void> {
  fireEvent.click(screen.getByRole("button", { name: "Show" }));
  await advance(0);
}

describe("formatExtensionOrigin", () => {
  it.each([
    [origin(ID_A), `Chrome Extension: ${ID_A}`],
    [`chrome-extension://${ID_A}`, `Chrome Extension: ${ID_A}`],
    [`chrome-extension://${ID_A}//`, `Chrome Extension: ${ID_A}/`],
    ["chrome-extension://x/chrome-extension://y/", "Chrome Extension: x/chrome-extension://y"],
    ["other", "other"],
  ])("%s reads %s", (given, shown) => {
    expect(formatExtensionOrigin(given)).toBe(shown);
  });
});

describe("browser list", () => {
  it("shows a pairing written while the page is open at the next poll", async () => {
    await showPage();
    expect(screen.getByText("No Browsers Connected")).toBeTruthy();
    pairings = [{ origin: origin(ID_A), connectedAt: 1 }];
    await advance(4_999);
    expect(rows()).toEqual([]);
    await advance(1);
    expect(rows()).toEqual([`Chrome Extension: ${ID_A}Connected`]);
    expect(screen.queryByText("No Browsers Connected")).toBeNull();
  });

  it("shows the empty state while the list cannot be read", async () => {
    pairings = [{ origin: origin(ID_A), connectedAt: 1 }];
    await showPage();
    pairings = new Error("unreadable");
    await advance(5_000);
    expect(rows()).toEqual([]);
    expect(screen.getByText(/Open the Tornvale browser extension/)).toBeTruthy();
  });

  it.each([
    ["succeeds", "ok", [`Chrome Extension: ${ID_B}Connected`]],
    ["fails", "fail", [`Chrome Extension: ${ID_A}Connected`, `Chrome Extension: ${ID_A}Connected`, `Chrome Extension: ${ID_B}Connected`]],
  ] as const)("a removal that %s", async (_name, outcome, shown) => {
    removal = outcome;
    pairings = [origin(ID_A), origin(ID_A), origin(ID_B)].map((o, i) => ({ origin: o, connectedAt: i }));
    await showPage();
    fireEvent.click(within(screen.getAllByTestId("browser-row")[0]!).getByRole("button", { name: "Remove" }));
    await advance(0);
    expect(host.commands().find((c) => c.cmd === "remove_browser")?.args).toEqual({ origin: origin(ID_A) });
    expect(rows()).toEqual(shown);
  });
});

describe("diagnostics", () => {
  it("load only while the panel is shown; the list keeps polling", async () => {
    await showPage();
    expect(calls("get_native_host_diagnostics")).toBe(0);
    expect(screen.getByText(/Use this section to verify/)).toBeTruthy();

    await showPanel();
    expect(calls("get_native_host_diagnostics")).toBe(1);
    await advance(5_000);
    expect(calls("get_native_host_diagnostics")).toBe(2);

    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await advance(0);
    expect(calls("get_native_host_diagnostics")).toBe(3);

    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    const listCalls = calls("get_connected_browsers");
    await advance(15_000);
    expect(calls("get_native_host_diagnostics")).toBe(3);
    expect(calls("get_connected_browsers")).toBe(listCalls + 3);
    expect(screen.queryByRole("button", { name: "Refresh" })).toBeNull();
  });

  it("show the manifest, the host and the allowed origins", async () => {
    await showPage();
    await showPanel();
    const panel = within(screen.getByTestId("diagnostics"));
    expect(panel.getByText(DIAGNOSTICS.manifestPath)).toBeTruthy();
    expect(panel.getByText("Present")).toBeTruthy();
    expect(panel.getByText("/opt/tornvale/tornvale")).toBeTruthy();
    expect(panel.getByText("Missing")).toBeTruthy();
    expect(panel.getByText(origin(ID_A))).toBeTruthy();
    expect(screen.queryByTestId("windows-registry")).toBeNull();
  });

  it("read Not available without a host path or origins", async () => {
    diagnostics = { ...DIAGNOSTICS, hostPath: null, allowedOrigins: [] };
    await showPage();
    await showPanel();
    expect(within(screen.getByTestId("diagnostics")).getAllByText("Not available")).toHaveLength(2);
  });

  it("draw the registry block only when one is reported", async () => {
    diagnostics = {
      ...DIAGNOSTICS,
      windowsRegistry: {
        chromeKeyExists: true,
        chromeValue: "C:\\tornvale\\com.tornvale.desktop.json",
        chromeMatchesManifestPath: true,
        edgeKeyExists: false,
        edgeValue: null,
        edgeMatchesManifestPath: false,
      },
    };
    await showPage();
    await showPanel();
    const block = screen.getByTestId("windows-registry");
    expect(block.textContent).toBe(
      "Chrome Registry KeyRegistry Key Status: PresentC:\\tornvale\\com.tornvale.desktop.jsonMatches Manifest Path: Yes" +
        "Edge Registry KeyRegistry Key Status: MissingNot availableMatches Manifest Path: No",
    );
  });

  it("replace the rows by the error box after a failure, and come back after a success", async () => {
    await showPage();
    await showPanel();
    diagnostics = new Error("Failed to parse native host manifest: bad");
    await advance(5_000);
    expect(screen.getByRole("alert").textContent).toBe("Could not load native host diagnostics right now.");
    expect(screen.queryByTestId("diagnostics")).toBeNull();
    diagnostics = DIAGNOSTICS;
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await advance(0);
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByTestId("diagnostics")).toBeTruthy();
  });

  it("say Checking while the first load runs", async () => {
    let answer: (value: unknown) => void = () => {};
    host.handle = (cmd) => (cmd === "get_native_host_diagnostics" ? new Promise((resolve) => (answer = resolve)) : []);
    await showPage();
    await showPanel();
    expect(screen.getByText("Checking...")).toBeTruthy();
    answer(DIAGNOSTICS);
    await advance(0);
    expect(screen.getByTestId("diagnostics")).toBeTruthy();
  });
});

it("restarts the poll when the language changes", async () => {
  await showPage();
  expect(calls("get_connected_browsers")).toBe(1);
  await advance(3_000);
  await act(() => i18next.changeLanguage("tr"));
  expect(calls("get_connected_browsers")).toBe(2);
  expect(screen.getByRole("heading", { level: 1 }).textContent).not.toBe("Connected Browsers");
  await advance(4_999);
  expect(calls("get_connected_browsers")).toBe(2);
  await advance(1);
  expect(calls("get_connected_browsers")).toBe(3);
});
