// Set-up shared by component tests: the translation tables in English, an
// empty toast list and a clipboard whose answer each test chooses.
import { cleanup } from "@testing-library/react";
import i18next from "i18next";
import { afterEach, beforeAll, beforeEach, vi } from "vitest";
import { initI18n } from "../../../web/src/i18n";
import { uiStore } from "../../../web/src/platform/uiStore";

export interface ScreenTest {
  /** The clipboard's writeText; it succeeds unless a test says otherwise. */
  writeText: ReturnType<typeof vi.fn<(text: string) => Promise<void>>>;
  /** The toasts shown so far, as [type, message]. */
  toasts(): Array<[string, string]>;
}

export function setupScreenTest(): ScreenTest {
  const writeText = vi.fn<(text: string) => Promise<void>>();
  beforeAll(() => {
    initI18n();
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
  });
  beforeEach(async () => {
    writeText.mockReset().mockResolvedValue(undefined);
    uiStore.setState({ notifications: [] });
    await i18next.changeLanguage("en");
  });
  afterEach(cleanup);
  return {
    writeText,
    toasts: () => uiStore.getState().notifications.map(({ type, message }): [string, string] => [type, message]),
  };
}
