import { useLayoutEffect } from "react";
import { useUiStore, type ColorTheme } from "./uiStore";

const DARK_SCHEME_QUERY = "(prefers-color-scheme: dark)";

/**
 * Keeps the "dark" class of the page's root element in step with the theme;
 * for "system" it follows the operating system's scheme until the theme changes.
 * Used once, by the root component.
 */
export function useTheme(): ColorTheme {
  const theme = useUiStore((state) => state.theme);

  // A layout effect, so the first frame is already drawn in the right colours.
  useLayoutEffect(() => {
    const root = document.documentElement;
    if (theme !== "system") {
      root.classList.toggle("dark", theme === "dark");
      return undefined;
    }
    const query = typeof window.matchMedia === "function" ? window.matchMedia(DARK_SCHEME_QUERY) : null;
    const apply = () => root.classList.toggle("dark", query?.matches ?? false);
    apply();
    query?.addEventListener("change", apply);
    return () => query?.removeEventListener("change", apply);
  }, [theme]);

  return theme;
}
