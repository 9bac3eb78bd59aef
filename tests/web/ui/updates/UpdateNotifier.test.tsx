import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import type { DownloadEvent } from "../../../../web/src/platform/updater";
import { initI18n } from "../../../../web/src/i18n";
import { UpdateNotifier } from "../../../../web/src/ui/updates/UpdateNotifier";
import { answers, installHost, removeHost, type HostDouble } from "../../support/host";
import { OFFER, channelOf, type Args } from "./offer";

// What the updater plug-in answers, changed by each test: the offers of
// successive checks, and the download the test drives step by step.
let offers: Array<typeof OFFER | null | Error>;
let download: { send: (event: DownloadEvent) => void; finish: () => void; fail: (reason: string) => void } | undefined;
let host: HostDouble;

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const card = () => document.querySelector("[data-update-status]");
const checks = () => host.commands().filter((c) => c.cmd === "plugin:updater|check").length;

beforeAll(async () => {
  initI18n();
  // The plug-in clients load on first use; loading them here keeps that real
  // file work out of the fake clock's way.
  await import("../../../../web/src/platform/updater");
  await import("../../../../web/src/platform/process");
});

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  offers = [OFFER];
  download = undefined;
  host = installHost(
    answers({
      "plugin:updater|check": () => {
        const next = offers.length > 1 ? offers.shift()! : offers[0]!;
        if (next instanceof Error) throw next;
        return next;
      },
      "plugin:updater|download_and_install": (args: Args) =>
        new Promise((resolve, reject) => {
          download = { send: channelOf(host, args), finish: () => resolve(null), fail: reject };
        }),
      "plugin:process|restart": () => null,
    }),
  );
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  removeHost();
  localStorage.clear();
});

async function showOffer(): Promise<void> {
  render(<UpdateNotifier />);
  await advance(3_000);
}

describe("background check", () => {
  it("shows the offer 3 seconds after the notifier appears", async () => {
    render(<UpdateNotifier />);
    await advance(2_999);
    expect(checks()).toBe(0);
    await advance(1);
    expect(card()?.getAttribute("data-update-status")).toBe("available");
    expect(screen.getByText("There is an update available.")).toBeTruthy();
    expect(screen.getByText("New version 1.27.0")).toBeTruthy();
  });

  it.each([
    ["the switch off", "false", [OFFER], 0],
    ["no offer", null, [null], 1],
    ["a failing check", null, [new Error("offline")], 1],
  ] as const)("with %s shows nothing", async (_name, stored, answered, expectedChecks) => {
    if (stored !== null) localStorage.setItem("tornvale_auto_update", stored);
    offers = [...answered];
    await showOffer();
    await advance(60_000);
    expect(checks()).toBe(expectedChecks);
    expect(card()).toBeNull();
  });

  it("logs a failed background check", async () => {
    offers = [new Error("offline")];
    await showOffer();
    expect(host.events()).toEqual(["updater.check_failed", "update_notifier.auto_check_failed"]);
  });

  it("hides the version line when the offer has no version", async () => {
    offers = [{ ...OFFER, version: "" }];
    await showOffer();
    expect(screen.getByText("There is an update available.")).toBeTruthy();
    expect(screen.queryByText(/New version/)).toBeNull();
  });
});

describe("install", () => {
  it("shows the download progress, then restarts", async () => {
    await showOffer();
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await advance(0);
    expect(screen.getByText("Checking...")).toBeTruthy();

    const shown: string[] = [];
    download!.send({ event: "Started", data: { contentLength: 2_000_000 } });
    for (let i = 0; i < 4; i++) {
      download!.send({ event: "Progress", data: { chunkLength: 500_000 } });
      await advance(0);
      shown.push(`${screen.getByText(/%$/).textContent} ${screen.getByRole("progressbar").style.width}`);
    }
    expect(shown).toEqual(["25% 25%", "50% 50%", "75% 75%", "100% 100%"]);

    download!.send({ event: "Finished" });
    download!.finish();
    await advance(0);
    expect(screen.getByText("Restarting...")).toBeTruthy();
    expect(host.commands().map((c) => c.cmd)).toEqual([
      "plugin:updater|check",
      "plugin:updater|check",
      "plugin:updater|download_and_install",
      "plugin:process|restart",
    ]);
  });

  it("shows Checking... until a download without size finishes", async () => {
    await showOffer();
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await advance(0);
    download!.send({ event: "Started", data: {} });
    download!.send({ event: "Progress", data: { chunkLength: 123_456 } });
    await advance(0);
    expect(screen.getByText("Checking...")).toBeTruthy();
    download!.send({ event: "Finished" });
    await advance(0);
    expect(screen.getByText("100%")).toBeTruthy();
  });

  it("closes the card when the offer is gone by the time of the install", async () => {
    offers = [OFFER, null];
    await showOffer();
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await advance(0);
    expect(card()).toBeNull();
    expect(host.commands().map((c) => c.cmd)).not.toContain("plugin:updater|download_and_install");
  });

  it("shows the failure, and a retry that finds no offer closes the card", async () => {
    await showOffer();
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await advance(0);
    download!.fail("The update's signature does not verify against the configured public key");
    await advance(0);
    expect(card()?.getAttribute("data-update-status")).toBe("error");
    expect(screen.getByText("Update failed")).toBeTruthy();
    expect(host.events()).toEqual(["updater.install_failed", "update_notifier.install_failed"]);

    offers = [null];
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await advance(0);
    expect(card()).toBeNull();
    expect(checks()).toBe(3);
  });

  it("retries at once even with the switch off, and offers the update again", async () => {
    await showOffer();
    localStorage.setItem("tornvale_auto_update", "false");
    fireEvent.click(screen.getByRole("button", { name: "Install update" }));
    await advance(0);
    download!.fail("connection reset");
    await advance(0);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    await advance(0);
    expect(card()?.getAttribute("data-update-status")).toBe("available");
  });
});

describe("dismiss", () => {
  it.each(["available", "error"])("in %s hides the card for the rest of the page life", async (state) => {
    await showOffer();
    if (state === "error") {
      fireEvent.click(screen.getByRole("button", { name: "Install update" }));
      await advance(0);
      download!.fail("connection reset");
      await advance(0);
      expect(card()?.getAttribute("data-update-status")).toBe("error");
    }
    fireEvent.click(screen.getByRole("button", { name: "Hide" }));
    expect(card()).toBeNull();
    await advance(60_000);
    expect(card()).toBeNull();
  });
});
