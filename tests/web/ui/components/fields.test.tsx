import { fireEvent, render, screen } from "@testing-library/react";
import i18next from "i18next";
import { describe, expect, it, vi } from "vitest";
import { Button } from "../../../../web/src/ui/components/Button";
import { TextAreaField } from "../../../../web/src/ui/components/TextAreaField";
import { TextField } from "../../../../web/src/ui/components/TextField";
import { setupScreenTest } from "../../support/screen";

const { writeText, toasts } = setupScreenTest();

const input = () => screen.getByLabelText("Secret") as HTMLInputElement;

describe("TextField", () => {
  it.each([
    ["plain", {}, "text", "text"],
    ["e-mail", { type: "email" }, "email", "email"],
    ["toggle", { showToggle: true }, "password", "text"],
    ["toggle over e-mail", { showToggle: true, type: "email" }, "password", "text"],
  ])("a %s field has type %j, then %j once revealed", (_name, props, before, after) => {
    render(<TextField label="Secret" value="x" readOnly {...props} />);
    expect(input().type).toBe(before);
    const reveal = screen.queryByRole("button", { name: "Show" });
    if (reveal) fireEvent.click(reveal);
    expect(input().type).toBe(after);
  });

  it("stays revealed when the value changes", () => {
    const { rerender } = render(<TextField label="Secret" value="one" readOnly showToggle />);
    fireEvent.click(screen.getByRole("button", { name: "Show" }));
    rerender(<TextField label="Secret" value="two" readOnly showToggle />);
    expect(input().type).toBe("text");
    expect(screen.getByRole("button", { name: "Hide" })).toBeTruthy();
  });

  it.each([
    ["an empty value", "", false],
    ["no value", undefined, false],
    ["a text", "hunter2", true],
  ])("with %s offers a copy button: %s", (_name, value, offered) => {
    render(<TextField label="Secret" value={value} readOnly copyable />);
    expect(screen.queryByRole("button", { name: "Copy" }) !== null).toBe(offered);
  });

  it.each([
    ["written", () => Promise.resolve(), [["success", "Copied!"]]],
    ["refused", () => Promise.reject(new DOMException("denied", "NotAllowedError")), [["error", "Failed to copy password"]]],
  ])("copies a number as its decimal text; %s reports it as a toast", async (_name, answer, expected) => {
    writeText.mockImplementation(answer);
    render(<TextField label="Secret" value={4096} readOnly copyable />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await vi.waitFor(() => expect(toasts()).toEqual(expected));
    expect(writeText).toHaveBeenCalledWith("4096");
  });

  it("reports a missing clipboard as a refused copy", async () => {
    Object.defineProperty(navigator, "clipboard", { value: undefined, configurable: true });
    try {
      render(<TextField label="Secret" value="x" readOnly copyable />);
      fireEvent.click(screen.getByRole("button", { name: "Copy" }));
      await vi.waitFor(() => expect(toasts()).toEqual([["error", "Failed to copy password"]]));
    } finally {
      Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    }
  });

  it("never submits its form from the field's buttons, and keeps the Generate tooltip English", async () => {
    await i18next.changeLanguage("tr");
    const onSubmit = vi.fn((event: { preventDefault(): void }) => event.preventDefault());
    const onGenerate = vi.fn();
    render(
      <form onSubmit={onSubmit}>
        <TextField label="Secret" value="x" readOnly showToggle copyable onGenerate={onGenerate} />
      </form>,
    );
    const generate = screen.getByTitle("Generate");
    for (const name of ["Generate", "Göster", "Kopyala"]) fireEvent.click(screen.getByRole("button", { name }));
    await vi.waitFor(() => expect(toasts()).toEqual([["success", "Kopyalandı!"]]));
    expect(onGenerate).toHaveBeenCalledOnce();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(generate.getAttribute("type")).toBe("button");
  });

  it("shows its error under the field", () => {
    render(<TextField label="Secret" value="" readOnly error="Too short" />);
    expect(screen.getByText("Too short")).toBeTruthy();
    expect(input().getAttribute("aria-invalid")).toBe("true");
  });
});

describe("TextAreaField", () => {
  it("passes its attributes to a labelled text area", () => {
    render(<TextAreaField label="Notes" value="line" readOnly rows={3} />);
    const area = screen.getByLabelText("Notes") as HTMLTextAreaElement;
    expect([area.tagName, area.value, area.rows]).toEqual(["TEXTAREA", "line", 3]);
  });
});

describe("Button", () => {
  it.each([
    ["plain", {}, false, false],
    ["disabled", { disabled: true }, true, false],
    ["loading", { loading: true }, true, true],
    ["loading though not disabled", { loading: true, disabled: false }, true, true],
  ])("a %s button: disabled %s, spinner %s", (_name, props, disabled, spinner) => {
    const onClick = vi.fn();
    render(
      <Button {...props} onClick={onClick} variant="danger" className="w-full">
        Delete
      </Button>,
    );
    const button = screen.getByRole("button", { name: "Delete" }) as HTMLButtonElement;
    fireEvent.click(button);
    expect(button.disabled).toBe(disabled);
    expect(onClick).toHaveBeenCalledTimes(disabled ? 0 : 1);
    expect(screen.queryByTestId("button-spinner") !== null).toBe(spinner);
    expect(button.className.endsWith(" w-full")).toBe(true);
  });
});
