import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { TotpDisplay } from "../../../../web/src/ui/generator/TotpDisplay";
import { computeTotp } from "../../../../web/src/ui/generator/totp";
import { setupScreenTest } from "../../support/screen";

const RFC_KEY = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
const OTHER_KEY = "JBSWY3DPEHPK3PXP";
const { writeText } = setupScreenTest();

beforeEach(() => {
  // Only the clock and the tick are faked: the HMAC still runs on the real platform.
  vi.useFakeTimers({ toFake: ["Date", "setInterval", "clearInterval"] });
});

afterEach(() => {
  vi.useRealTimers();
});

const shown = () => screen.getByTestId("totp-code").textContent;
const seconds = () => screen.getByTestId("totp-seconds").textContent;
const arc = () => screen.getByTestId("totp-arc");
const warning = () => screen.getByTestId("totp-ring").hasAttribute("data-warning");
const tick = (ms = 1000) => act(() => vi.advanceTimersByTime(ms));

describe("TotpDisplay", () => {
  it("shows the step's code as two groups and counts down to the next step", async () => {
    vi.setSystemTime(55_000); // counter 1, 5 s left
    render(<TotpDisplay secret={RFC_KEY} />);
    await waitFor(() => expect(shown()).toBe("287 082"));
    expect(seconds()).toBe("5");
    expect(warning()).toBe(true);
    expect(arc().getAttribute("stroke")).toBe("var(--color-danger)");
    expect(arc().getAttribute("stroke-dasharray")).toBe(`${(5 / 30) * 100} 100`);

    tick(4000);
    expect(seconds()).toBe("1");
    expect(shown()).toBe("287 082");

    tick();
    const next = await computeTotp(RFC_KEY, 60_000);
    await waitFor(() => expect(shown()).toBe(`${next.slice(0, 3)} ${next.slice(3)}`));
    expect(seconds()).toBe("30");
    expect(warning()).toBe(false);
    expect(arc().getAttribute("stroke")).toBe("var(--color-primary)");
    expect(arc().getAttribute("stroke-dasharray")).toBe("100 100");
  });

  it.each([
    [24_000, "6", false],
    [25_000, "5", true],
    [29_000, "1", true],
    [30_000, "30", false],
  ])("at %d ms shows %s seconds, warning %s", (now, left, warned) => {
    vi.setSystemTime(now);
    render(<TotpDisplay secret={RFC_KEY} />);
    expect(seconds()).toBe(left);
    expect(warning()).toBe(warned);
  });

  it("computes once per step, not on every tick", async () => {
    vi.setSystemTime(30_000);
    const sign = vi.spyOn(crypto.subtle, "sign");
    render(<TotpDisplay secret={RFC_KEY} />);
    await waitFor(() => expect(shown()).toBe("287 082"));
    tick(29_000);
    expect(sign).toHaveBeenCalledTimes(1);
    tick(1000);
    await waitFor(() => expect(sign).toHaveBeenCalledTimes(2));
    sign.mockRestore();
  });

  it("copies the code without the blank", async () => {
    vi.setSystemTime(59_000);
    render(<TotpDisplay secret={RFC_KEY} />);
    await waitFor(() => expect(shown()).toBe("287 082"));
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledWith("287082");
  });

  it.each([
    ["a character outside the alphabet", "NOT-BASE32!"],
    ["a single character", "A"],
    ["an empty secret", ""],
  ])("keeps the placeholder for %s and still counts", async (_name, secret) => {
    vi.setSystemTime(40_000);
    render(<TotpDisplay secret={secret} />);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 20));
    });
    expect(shown()).toBe("--- ---");
    tick();
    expect(seconds()).toBe("19");
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    expect(writeText).toHaveBeenCalledWith("------");
  });

  it("follows a changed secret and stops its timer when it goes away", async () => {
    vi.setSystemTime(59_000);
    const { rerender, unmount } = render(<TotpDisplay secret={RFC_KEY} />);
    await waitFor(() => expect(shown()).toBe("287 082"));
    const other = await computeTotp(OTHER_KEY, 59_000);
    rerender(<TotpDisplay secret={OTHER_KEY} />);
    await waitFor(() => expect(shown()).toBe(`${other.slice(0, 3)} ${other.slice(3)}`));
    expect(vi.getTimerCount()).toBe(1);
    unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});
