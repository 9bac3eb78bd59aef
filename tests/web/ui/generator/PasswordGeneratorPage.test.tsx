import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import i18next from "i18next";
import { PasswordGeneratorPage } from "../../../../web/src/ui/generator/PasswordGeneratorPage";
import { setupScreenTest } from "../../support/screen";

const { writeText, toasts } = setupScreenTest();

const password = () => screen.getByTestId("generated-password").textContent ?? "";
const strengthLabel = () => screen.getByTestId("strength-label").textContent;
const barWidth = () => (screen.getByTestId("strength-bar") as HTMLElement).style.width;
const barColour = () => [...screen.getByTestId("strength-bar").classList].find((c) => /^bg-/.test(c));
const checkbox = (name: string) => screen.getByRole("checkbox", { name }) as HTMLInputElement;
const slider = () => screen.getByRole("slider", { name: "Length" }) as HTMLInputElement;

describe("PasswordGeneratorPage", () => {
  it("starts from the defaults with a fresh password", () => {
    render(<PasswordGeneratorPage />);
    expect(screen.getByRole("heading", { name: "Password Generator" })).toBeTruthy();
    expect(screen.getByText("Create strong and unique passwords instantly")).toBeTruthy();
    expect(password()).toHaveLength(20);
    expect(strengthLabel()).toBe("Very Strong (129 bits)");
    expect(barWidth()).toBe("100%");
    expect(barColour()).toBe("bg-green-500");
    expect(slider().value).toBe("20");
    expect(screen.getByRole("button", { name: "20" }).getAttribute("aria-pressed")).toBe("true");
    expect(["Uppercase letters", "Lowercase letters", "Numbers", "Symbols"].map((n) => checkbox(n).checked)).toEqual([
      true, true, true, true,
    ]);
    expect(checkbox("Exclude ambiguous characters").checked).toBe(false);
  });

  it.each([
    ["the slider at 8", () => fireEvent.change(slider(), { target: { value: "8" } }), 8, "Fair (52 bits)", "40.625%", "bg-orange-400"],
    ["the slider at 10", () => fireEvent.change(slider(), { target: { value: "10" } }), 10, "Good (65 bits)", "50.78125%", "bg-yellow-400"],
    ["the preset 16", () => fireEvent.click(screen.getByRole("button", { name: "16" })), 16, "Strong (103 bits)", "80.46875%", "bg-green-400"],
    ["the preset 32", () => fireEvent.click(screen.getByRole("button", { name: "32" })), 32, "Very Strong (207 bits)", "100%", "bg-green-500"],
  ])("makes a new password for %s", (_name, act, length, label, width, colour) => {
    render(<PasswordGeneratorPage />);
    act();
    expect(password()).toHaveLength(length);
    expect(screen.getByTestId("length-value").textContent).toBe(String(length));
    expect(strengthLabel()).toBe(label);
    expect(barWidth()).toBe(width);
    expect(barColour()).toBe(colour);
    const pressed = screen.queryAllByRole("button", { pressed: true }).map((b) => b.textContent);
    expect(pressed).toEqual([16, 20, 24, 32].includes(length) ? [String(length)] : []);
  });

  it.each([
    ["without symbols", ["Symbols"], /^[A-Za-z0-9]{20}$/, "Strong (119 bits)"],
    ["digits only", ["Uppercase letters", "Lowercase letters", "Symbols"], /^[0-9]{20}$/, "Good (66 bits)"],
    ["with nothing ticked, lower case", ["Uppercase letters", "Lowercase letters", "Numbers", "Symbols"], /^[a-z]{20}$/, "Strong (94 bits)"],
  ])("follows the boxes: %s", (_name, untick, pattern, label) => {
    render(<PasswordGeneratorPage />);
    for (const name of untick) fireEvent.click(checkbox(name));
    expect(password()).toMatch(pattern);
    expect(strengthLabel()).toBe(label);
    for (const name of untick) expect(checkbox(name).checked).toBe(false);
  });

  it("leaves the ambiguous characters out when asked", () => {
    render(<PasswordGeneratorPage />);
    fireEvent.click(checkbox("Exclude ambiguous characters"));
    expect(checkbox("Exclude ambiguous characters").checked).toBe(true);
    expect(strengthLabel()).toBe("Strong (127 bits)");
    for (let i = 0; i < 50; i++) {
      expect(password()).not.toMatch(/[lI1O0|]/);
      fireEvent.click(screen.getByRole("button", { name: "Generate" }));
    }
  });

  it("regenerates with the same options", () => {
    render(<PasswordGeneratorPage />);
    fireEvent.click(screen.getByRole("button", { name: "24" }));
    const before = password();
    fireEvent.click(screen.getByRole("button", { name: "Generate" }));
    expect(password()).toHaveLength(24);
    expect(password()).not.toBe(before);
  });

  it.each([
    ["written", () => Promise.resolve(), ["success", "Copied!"]],
    ["refused", () => Promise.reject(new Error("denied")), ["error", "Failed to copy password"]],
  ])("copies the password: %s", async (_name, answer, toast) => {
    writeText.mockImplementation(answer);
    render(<PasswordGeneratorPage />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await vi.waitFor(() => expect(toasts()).toEqual([toast]));
    expect(writeText).toHaveBeenCalledWith(password());
  });

  it("speaks Turkish", async () => {
    await i18next.changeLanguage("tr");
    render(<PasswordGeneratorPage />);
    expect(screen.getByRole("heading", { name: "Şifre Üretici" })).toBeTruthy();
    expect(strengthLabel()).toBe("Çok Güçlü (129 bits)");
    expect(screen.getByRole("button", { name: "Üret" })).toBeTruthy();
  });
});
