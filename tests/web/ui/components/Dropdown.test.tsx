import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Dropdown } from "../../../../web/src/ui/components/Dropdown";

afterEach(cleanup);

const OPTIONS = [
  { value: 5, label: "5 minutes" },
  { value: 15, label: "15 minutes" },
  { value: "never", label: "Never" },
];

function renderDropdown(value: string | number = 15, options = OPTIONS) {
  const onChange = vi.fn();
  render(
    <div>
      <Dropdown value={value} options={options} onChange={onChange} ariaLabel="Timeout" />
      <button type="button">outside</button>
    </div>,
  );
  const button = screen.getByRole("button", { name: "Timeout" });
  const isOpen = () => screen.queryByRole("listbox") !== null;
  return { onChange, button, isOpen };
}

describe("Dropdown", () => {
  it.each([
    ["a matching value", 15, "15 minutes", ["15 minutes"]],
    ["the same digits as text", "15", "5 minutes", []],
    ["no matching value", "daily", "5 minutes", []],
  ])("with %s shows %j and marks %j selected", (_name, value, shown, selected) => {
    const { button } = renderDropdown(value);
    expect(button.textContent).toBe(shown);
    fireEvent.click(button);
    const marked = screen.getAllByRole("option").filter((o) => o.getAttribute("aria-selected") === "true");
    expect(marked.map((o) => o.textContent)).toEqual(selected);
  });

  it("shows an empty button without options", () => {
    const { button } = renderDropdown(1, []);
    expect(button.textContent).toBe("");
  });

  it("toggles on the button and reports the open state", () => {
    const { button, isOpen } = renderDropdown();
    expect(button.getAttribute("aria-haspopup")).toBe("listbox");
    fireEvent.click(button);
    expect([isOpen(), button.getAttribute("aria-expanded")]).toEqual([true, "true"]);
    fireEvent.click(button);
    expect([isOpen(), button.getAttribute("aria-expanded")]).toEqual([false, "false"]);
  });

  it.each([
    ["focus leaves to an element outside", () => screen.getByRole("button", { name: "outside" }), false],
    ["focus leaves to nothing", () => null, false],
    ["focus moves to an option inside", () => screen.getByRole("option", { name: "Never" }), true],
  ])("when %s the list stays open: %s", (_name, target, staysOpen) => {
    const { button, isOpen } = renderDropdown();
    fireEvent.click(button);
    fireEvent.blur(button, { relatedTarget: target() });
    expect(isOpen()).toBe(staysOpen);
  });

  it("keeps focus on the button while an option is pressed, then chooses it and closes", () => {
    const { button, onChange, isOpen } = renderDropdown();
    fireEvent.click(button);
    const option = screen.getByRole("option", { name: "Never" });
    // fireEvent answers false when the default action was suppressed.
    expect(fireEvent.mouseDown(option)).toBe(false);
    fireEvent.click(option);
    expect(onChange).toHaveBeenCalledWith("never");
    expect(isOpen()).toBe(false);
  });
});
