// UI state that the screens share and that is not secret: the header search, the
// toasts and the colour theme.

import { create } from "zustand";
import { STORAGE_KEYS } from "./storage";

export type ColorTheme = "light" | "dark" | "system";
export type ToastType = "success" | "error" | "warning" | "info";

export interface ToastNotification {
  id: string;
  type: ToastType;
  message: string;
}

export const THEME_STORAGE_KEY = STORAGE_KEYS.theme.name;
export const DEFAULT_TOAST_DURATION_MS = 4000;

export interface UiState {
  searchQuery: string;
  notifications: ToastNotification[];
  theme: ColorTheme;
  setSearchQuery(query: string): void;
  /** Appends a toast and, for a display time above 0, removes it after that time; gives its id. */
  addNotification(type: ToastType, message: string, durationMs?: number): string;
  removeNotification(id: string): void;
  /** Removes every toast shown now; toasts raised later are not affected. */
  clearNotifications(): void;
  setTheme(theme: ColorTheme): void;
}

// Read once at start and deliberately not validated: an unknown stored text
// becomes the theme and draws the light colours.
function storedTheme(): ColorTheme {
  try {
    return (window.localStorage.getItem(THEME_STORAGE_KEY) as ColorTheme | null) ?? "dark";
  } catch {
    return "dark";
  }
}

let toastCounter = 0;

export const useUiStore = create<UiState>()((set) => ({
  searchQuery: "",
  notifications: [],
  theme: storedTheme(),

  setSearchQuery: (searchQuery) => set({ searchQuery }),

  addNotification: (type, message, durationMs = DEFAULT_TOAST_DURATION_MS) => {
    const id = `notification-${++toastCounter}`;
    set((state) => ({ notifications: [...state.notifications, { id, type, message }] }));
    if (durationMs > 0) {
      setTimeout(() => useUiStore.getState().removeNotification(id), durationMs);
    }
    return id;
  },

  removeNotification: (id) =>
    set((state) =>
      state.notifications.some((toast) => toast.id === id)
        ? { notifications: state.notifications.filter((toast) => toast.id !== id) }
        : state,
    ),

  clearNotifications: () => set((state) => (state.notifications.length === 0 ? state : { notifications: [] })),

  setTheme: (theme) => {
    set({ theme });
    try {
      window.localStorage.setItem(THEME_STORAGE_KEY, theme);
    } catch {
      // the theme still applies for this page life
    }
  },
}));

/** The UI store: a hook for components (`uiStore(selector)`) and `uiStore.getState()` elsewhere. */
export const uiStore = useUiStore;
