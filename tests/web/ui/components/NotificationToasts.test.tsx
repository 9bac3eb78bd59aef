import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { NotificationToasts } from "../../../../web/src/ui/components/NotificationToasts";
import { uiStore } from "../../../../web/src/platform/uiStore";

beforeEach(() => {
  vi.useFakeTimers();
  uiStore.setState({ notifications: [] });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const add = (type: "success" | "error" | "warning" | "info", message: string) =>
  act(() => void uiStore.getState().addNotification(type, message));
const rows = () => screen.queryAllByText(/./, { selector: "p" }).map((p) => p.textContent);

describe("NotificationToasts", () => {
  it("draws nothing while there is no toast", () => {
    const { container } = render(<NotificationToasts />);
    expect(container.innerHTML).toBe("");
  });

  it.each([
    ["success", "status", "text-green-300"],
    ["error", "alert", "text-red-300"],
    ["warning", "status", "text-yellow-300"],
    ["info", "status", "text-blue-300"],
  ] as const)("draws a %s toast as %s in its palette", (type, role, textClass) => {
    render(<NotificationToasts />);
    add(type, "Something happened");
    const toast = screen.getByRole(role);
    expect(toast.className).toContain(textClass);
    expect(toast.textContent).toBe("Something happened");
  });

  it("stacks toasts oldest first and removes each 4,000 ms after it came", () => {
    render(<NotificationToasts />);
    add("success", "Copied!");
    act(() => vi.advanceTimersByTime(1000));
    add("info", "Copied!");
    expect(rows()).toEqual(["Copied!", "Copied!"]);
    act(() => vi.advanceTimersByTime(3000));
    expect(screen.getByRole("status").getAttribute("data-toast-type")).toBe("info");
    act(() => vi.advanceTimersByTime(1000));
    expect(screen.queryByRole("status")).toBeNull();
  });

  it("closes one of two toasts with the same text at once and leaves the other", () => {
    render(<NotificationToasts />);
    add("error", "Failed");
    add("error", "Failed");
    const [first] = screen.getAllByRole("alert");
    fireEvent.click(within(first!).getByRole("button"));
    expect(screen.getAllByRole("alert")).toHaveLength(1);
    expect(uiStore.getState().notifications.map((n) => n.message)).toEqual(["Failed"]);
  });
});
