// The launch-at-login plug-in's client cannot be loaded at all here.
import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, expect, it, vi } from "vitest";
import { initI18n } from "../../../../web/src/i18n";
import { SettingsPage } from "../../../../web/src/ui/settings/SettingsPage";
import { installHost, removeHost, settle } from "../../support/host";

vi.mock("../../../../web/src/platform/autostart", () => {
  throw new Error("the client failed to load");
});

beforeAll(() => initI18n());
afterEach(() => {
  cleanup();
  removeHost();
});

it("disables the switch and calls launch at login unsupported", async () => {
  const host = installHost(() => null);
  render(<SettingsPage />);
  await act(() => settle());
  const toggle = screen.getByRole("checkbox", { name: "Launch at login" }) as HTMLInputElement;
  expect(toggle).toMatchObject({ checked: false, disabled: true });
  expect(screen.getByText("Launch at login is not supported in this environment.")).toBeTruthy();
  expect(host.commands().some((c) => c.cmd.startsWith("plugin:autostart"))).toBe(false);
});
