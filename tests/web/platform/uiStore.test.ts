import { act, renderHook } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type UiModule = typeof import("../../../web/src/platform/uiStore");

// The stored theme is read once when the page starts, so each test starts a new page.
async function startPage(storedTheme?: string): Promise<UiModule> {
  localStorage.clear();
  if (storedTheme !== undefined) localStorage.setItem("tornvale_theme", storedTheme);
  vi.resetModules();
  return import("../../../web/src/platform/uiStore");
}

afterEach(() => {
  vi.useRealTimers();
  localStorage.clear();
});

describe("uiStore", () => {
  it.each([
    [undefined, "dark"],
    ["light", "light"],
    ["system", "system"],
    ["sepia", "sepia"],
  ])("starts with the stored theme %j as %j", async (stored, expected) => {
    const { uiStore } = await startPage(stored);
    expect(uiStore.getState().theme).toBe(expected);
  });

  it("stores a chosen theme", async () => {
    const { uiStore } = await startPage();
    uiStore.getState().setTheme("light");
    expect(uiStore.getState().theme).toBe("light");
    expect(localStorage.getItem("tornvale_theme")).toBe("light");
  });

  it("keeps the search text", async () => {
    const { uiStore } = await startPage();
    uiStore.getState().setSearchQuery("bank");
    expect(uiStore.getState().searchQuery).toBe("bank");
  });

  it("numbers toasts from 1 and removes each 4000 ms after it was added", async () => {
    vi.useFakeTimers();
    const { uiStore } = await startPage();
    const { addNotification } = uiStore.getState();
    const ids = [addNotification("success", "Saved"), addNotification("error", "Failed"), addNotification("info", "Saved")];
    expect(ids).toEqual(["notification-1", "notification-2", "notification-3"]);
    vi.advanceTimersByTime(1000);
    const late = addNotification("warning", "Late");
    expect(uiStore.getState().notifications.map((t) => t.type)).toEqual(["success", "error", "info", "warning"]);
    vi.advanceTimersByTime(2999);
    expect(uiStore.getState().notifications).toHaveLength(4);
    vi.advanceTimersByTime(1);
    expect(uiStore.getState().notifications).toEqual([{ id: late, type: "warning", message: "Late" }]);
    vi.advanceTimersByTime(1000);
    expect(uiStore.getState().notifications).toEqual([]);
  });

  it("keeps a toast with display time 0 until it is removed", async () => {
    vi.useFakeTimers();
    const { uiStore } = await startPage();
    const id = uiStore.getState().addNotification("error", "Sticky", 0);
    const short = uiStore.getState().addNotification("info", "Short", 500);
    vi.advanceTimersByTime(60_000);
    expect(uiStore.getState().notifications.map((t) => t.id)).toEqual([id]);
    const before = uiStore.getState().notifications;
    uiStore.getState().removeNotification(short);
    expect(uiStore.getState().notifications).toBe(before);
    uiStore.getState().removeNotification(id);
    expect(uiStore.getState().notifications).toEqual([]);
  });
});

describe("useTheme", () => {
  // A stand-in for the operating system's colour scheme.
  let prefersDark = false;
  const listeners = new Set<() => void>();

  beforeEach(() => {
    prefersDark = false;
    listeners.clear();
    document.documentElement.classList.remove("dark");
    window.matchMedia = vi.fn((query: string) => ({
      get matches() {
        return query === "(prefers-color-scheme: dark)" && prefersDark;
      },
      media: query,
      addEventListener: (_type: string, listener: () => void) => void listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => void listeners.delete(listener),
    })) as unknown as typeof window.matchMedia;
  });

  function switchScheme(dark: boolean) {
    prefersDark = dark;
    act(() => listeners.forEach((listener) => listener()));
  }

  const isDark = () => document.documentElement.classList.contains("dark");

  it("draws dark by default and light or unknown themes without the class", async () => {
    const { uiStore } = await startPage();
    const { useTheme } = await import("../../../web/src/platform/useTheme");
    const { result } = renderHook(() => useTheme());
    expect(result.current).toBe("dark");
    expect(isDark()).toBe(true);
    act(() => uiStore.getState().setTheme("light"));
    expect(isDark()).toBe(false);
    act(() => uiStore.getState().setTheme("dark"));
    act(() => uiStore.getState().setTheme("sepia" as never));
    expect(isDark()).toBe(false);
  });

  it("follows the system scheme only while the theme is system", async () => {
    const { uiStore } = await startPage("light");
    const { useTheme } = await import("../../../web/src/platform/useTheme");
    renderHook(() => useTheme());
    act(() => uiStore.getState().setTheme("system"));
    expect(isDark()).toBe(false);
    switchScheme(true);
    expect(isDark()).toBe(true);
    switchScheme(false);
    expect(isDark()).toBe(false);

    act(() => uiStore.getState().setTheme("light"));
    expect(listeners.size).toBe(0);
    switchScheme(true);
    expect(isDark()).toBe(false);
  });
});
