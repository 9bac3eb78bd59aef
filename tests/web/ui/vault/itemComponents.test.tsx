import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import i18next from "i18next";
import { useLayoutEffect } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { initI18n } from "../../../../web/src/i18n";
import { uiStore } from "../../../../web/src/platform/uiStore";
import type { ItemView } from "../../../../web/src/vault/items";
import { useVaultStore } from "../../../../web/src/vault/vaultStore";
import { ItemDetail } from "../../../../web/src/ui/vault/ItemDetail";
import { ItemIcon } from "../../../../web/src/ui/vault/ItemIcon";
import { ICON_LOAD_TIMEOUT_MS, ICON_LOADS_AT_ONCE } from "../../../../web/src/ui/vault/iconLoads";
import { ItemList } from "../../../../web/src/ui/vault/ItemList";

const view = (id: string | number, title: string, extra: Record<string, unknown> = {}) =>
  ({ id, item_type: 1, data: "", metadata: { name: title }, title, ...extra }) as ItemView;

beforeAll(() => initI18n());
beforeEach(async () => {
  uiStore.setState({ notifications: [], searchQuery: "" });
  await i18next.changeLanguage("en");
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderAt(path: string, element: React.ReactNode) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <Routes>
        <Route path="/passwords/:id" element={element} />
        <Route path="*" element={element} />
      </Routes>
      <Where />
    </MemoryRouter>,
  );
}

// A row reads as its icon (the letter tile while no picture has arrived), its title and its star.
const rowTitles = () => screen.queryAllByTestId("item-row").map((row) => row.textContent);
const toasts = () => uiStore.getState().notifications.map(({ type, message }) => [type, message]);

// The pictures the icons load off the page, answered by the test. The icons
// remember every host for the page life, so each case has hosts of its own; and
// every load still open at a case's end is failed, or it would hold its place in
// the queue of loads for the next case.
interface Load {
  src: string;
  stopped: boolean;
  /** Answers the load as the web view would, outside any render. */
  answer(ok: boolean): Promise<void>;
  /** Answers it at once, from wherever the test is. */
  answerNow(ok: boolean): void;
}
const loads: Load[] = [];
beforeEach(() => {
  loads.length = 0;
  vi.stubGlobal(
    "Image",
    class {
      referrerPolicy = "";
      onload: (() => void) | null = null;
      onerror: (() => void) | null = null;
      load: Load | null = null;
      set src(value: string) {
        const load: Load = (this.load = {
          src: value,
          stopped: false,
          answer: (ok) => act(async () => load.answerNow(ok)),
          answerNow: (ok) => (ok ? this.onload : this.onerror)?.(),
        });
        loads.push(load);
      }
      decode() {
        return Promise.resolve();
      }
      removeAttribute(name: string) {
        if (name === "src" && this.load) this.load.stopped = true;
      }
    },
  );
});
afterEach(() => {
  cleanup();
  for (const load of loads) load.answerNow(false);
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("ItemList", () => {
  const items = [view(7, "GitHub", { is_favorite: true, url: "github.com" }), view("b", "Bank"), view(9, "")];
  const list = (props: Partial<React.ComponentProps<typeof ItemList>> = {}) => (
    <ItemList items={items} loading={false} basePath="/passwords" createLabel="New Password" {...props} />
  );

  it.each([
    ["no search", "", "3 all items", ["GGitHub★", "BBank", "?Untitled"]],
    ["a search", "B", "2 all items", ["GGitHub★", "BBank"]],
    ["a search that matches nothing", "zzz", "0 all items", []],
  ])("%s", (_name, query, count, titles) => {
    uiStore.setState({ searchQuery: query });
    renderAt("/passwords", list());
    expect(screen.getByTestId("item-count").textContent).toBe(count);
    expect(rowTitles()).toEqual(titles);
    expect(screen.queryByText("There is nothing here, yet...") !== null).toBe(titles.length === 0);
  });

  it("follows the search as it changes", () => {
    renderAt("/passwords", list());
    act(() => uiStore.getState().setSearchQuery("git"));
    expect(rowTitles()).toEqual(["GGitHub★"]);
  });

  it("searches the subtitle when the page gives one, and shows it", () => {
    uiStore.setState({ searchQuery: "octo" });
    renderAt("/passwords", list({ renderSubtitle: (item) => (item.id === "b" ? "octocat" : "") }));
    expect(rowTitles()).toEqual(["BBankoctocat"]);
  });

  it("shows a spinner instead of rows while loading", () => {
    renderAt("/passwords", list({ loading: true }));
    expect(screen.getByTestId("item-list-loading")).toBeTruthy();
    expect(rowTitles()).toEqual([]);
  });

  it("highlights the row of the route's id, compared as text, and opens a clicked row", () => {
    renderAt("/passwords/7", list());
    const selected = () => screen.getAllByTestId("item-row").filter((row) => row.getAttribute("aria-current") === "true");
    expect(selected().map((row) => row.dataset.itemId)).toEqual(["7"]);
    fireEvent.click(screen.getAllByTestId("item-row")[1]!);
    expect(screen.getByTestId("where").textContent).toBe("/passwords/b");
    expect(selected().map((row) => row.dataset.itemId)).toEqual(["b"]);
  });

  it("creates through its plus button", () => {
    renderAt("/passwords", list());
    fireEvent.click(screen.getByTitle("New Password"));
    expect(screen.getByTestId("where").textContent).toBe("/passwords/create");
  });

  it("says so when an organization's answer filled the page", () => {
    useVaultStore.setState({ fullPageOrgs: ["Team", "Family"] });
    renderAt("/passwords", list());
    expect(screen.getByTestId("item-list-incomplete").textContent).toBe(
      "The list may lack items: one answer holds at most 5,000, and these organizations filled it: Team, Family",
    );
    useVaultStore.setState({ fullPageOrgs: [] });
    cleanup();
    renderAt("/passwords", list());
    expect(screen.queryByTestId("item-list-incomplete")).toBeNull();
  });

  it("draws only the rows near the view of a long list", () => {
    const many = Array.from({ length: 10000 }, (_, index) => view(index, `Item ${index}`));
    renderAt("/passwords", list({ items: many }));
    expect(screen.getByTestId("item-count").textContent).toBe("10000 all items");
    const drawn = screen.getAllByTestId("item-row").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(60);
  });
});

describe("ItemIcon", () => {
  const drawn = () =>
    screen.queryAllByTestId("item-icon-image").length > 0
      ? screen.getAllByTestId("item-icon-image").map(() => "img")
      : screen.getAllByTestId("item-icon-letter").map((tile) => tile.textContent);
  const sources = () => loads.map((load) => load.src);

  it.each([
    ["a parsable address", "https://loads.example/login", "GitHub", "loads.example"],
    ["a bare host", "bare.example", "GitHub", "bare.example"],
    ["no address", "", "GitHub", null],
    ["no address and no name", "", "", null],
  ])("%s", async (_name, url, name, host) => {
    render(<ItemIcon url={url} name={name} />);
    // The letter from the first render on, while the picture is on its way.
    expect(drawn()).toEqual([name ? name[0] : "?"]);
    if (host === null) {
      expect(loads).toEqual([]);
      return;
    }
    expect(sources()).toEqual([`https://icons.tornvale.io/ip3/${host}.ico`]);
    await loads[0]!.answer(true);
    const image = screen.getByTestId("item-icon-image") as HTMLImageElement;
    expect(image.src).toBe(`https://icons.tornvale.io/ip3/${host}.ico`);
    expect(image.alt).toBe(name);
  });

  it("keeps the letter tile when the picture fails, never the failing picture, and asks no more for that host", async () => {
    render(
      <>
        <ItemIcon url="failing.example" name="failing" size={28} />
        <ItemIcon url="https://failing.example/second" name="second" size={28} />
      </>,
    );
    // One load for both rows of the host.
    expect(loads).toHaveLength(1);
    await loads[0]!.answer(false);
    expect(drawn()).toEqual(["F", "S"]);
    expect(screen.getAllByTestId("item-icon-letter")[0]!.style.width).toBe("28px");
    cleanup();
    render(<ItemIcon url="https://failing.example/other" name="other" />);
    expect(drawn()).toEqual(["O"]);
    expect(loads).toHaveLength(1);
  });

  it("counts a load that has not answered in time as failed for the page life", async () => {
    vi.useFakeTimers();
    render(<ItemIcon url="silent.example" name="silent" />);
    await act(async () => vi.advanceTimersByTime(ICON_LOAD_TIMEOUT_MS - 1));
    expect(loads[0]!.stopped).toBe(false);
    await act(async () => vi.advanceTimersByTime(1));
    expect(loads[0]!.stopped).toBe(true);
    // An answer that comes after all is not shown, and nothing asks again.
    await loads[0]!.answer(true);
    expect(drawn()).toEqual(["S"]);
    render(<ItemIcon url="https://silent.example/again" name="again" />);
    expect(drawn()).toEqual(["S", "A"]);
    expect(loads).toHaveLength(1);
  });

  it("gives a row drawn while its host's load settles that load's outcome, without a second load", async () => {
    // The load settles between the new row's render and its effect.
    function SettleFirstLoad() {
      useLayoutEffect(() => loads[0]!.answerNow(false), []);
      return null;
    }
    function Rows({ more }: { more: boolean }) {
      return (
        <>
          <ItemIcon url="racing.example" name="first" />
          {more && <ItemIcon url="https://racing.example/second" name="second" />}
          {more && <SettleFirstLoad />}
        </>
      );
    }
    const { rerender } = render(<Rows more={false} />);
    await act(async () => rerender(<Rows more />));
    expect(loads).toHaveLength(1);
    expect(drawn()).toEqual(["F", "S"]);
  });

  // Rows of hosts of their own: "<tag>0.example", "<tag>1.example", ...
  const rows = (tag: string, count: number, skip: number[] = []) =>
    Array.from({ length: count }, (_, i) =>
      skip.includes(i) ? null : <ItemIcon key={i} url={`${tag}${i}.example`} name={`${tag} ${i}`} />,
    );
  const hostOf = (load: Load) => new URL(load.src).pathname.slice("/ip3/".length, -".ico".length);

  it("runs as many loads at once as the web view opens to one host, the next as one settles, and shows each that arrives", async () => {
    render(<>{rows("queued", ICON_LOADS_AT_ONCE + 3)}</>);
    expect(loads.map(hostOf)).toEqual(Array.from({ length: ICON_LOADS_AT_ONCE }, (_, i) => `queued${i}.example`));
    await loads[0]!.answer(true);
    await loads[1]!.answer(false);
    expect(loads.map(hostOf).slice(ICON_LOADS_AT_ONCE)).toEqual([`queued${ICON_LOADS_AT_ONCE}.example`, `queued${ICON_LOADS_AT_ONCE + 1}.example`]);
    // Each answer lets the next waiting load start.
    for (let i = 2; i < loads.length; i += 1) await loads[i]!.answer(true);
    expect(loads).toHaveLength(ICON_LOADS_AT_ONCE + 3);
    expect(screen.getAllByTestId("item-icon-image")).toHaveLength(ICON_LOADS_AT_ONCE + 2);
    expect(screen.getAllByTestId("item-icon-letter").map((tile) => tile.textContent)).toEqual(["Q"]);
  });

  it("counts a queued load's time from the start of its request", async () => {
    vi.useFakeTimers();
    render(<>{rows("late", ICON_LOADS_AT_ONCE + 1)}</>);
    await act(async () => vi.advanceTimersByTime(ICON_LOAD_TIMEOUT_MS - 1));
    await loads[0]!.answer(true);
    const queued = loads[ICON_LOADS_AT_ONCE]!;
    expect(hostOf(queued)).toBe(`late${ICON_LOADS_AT_ONCE}.example`);
    // The others that never answered time out; the one that started late has its whole time.
    await act(async () => vi.advanceTimersByTime(ICON_LOAD_TIMEOUT_MS - 1));
    expect(loads.slice(1, ICON_LOADS_AT_ONCE).every((load) => load.stopped)).toBe(true);
    expect(queued.stopped).toBe(false);
    await queued.answer(true);
    expect(screen.getAllByTestId("item-icon-image")).toHaveLength(2);
  });

  it("drops a host from the queue when its last row is no longer drawn before its load started", async () => {
    const count = ICON_LOADS_AT_ONCE + 3;
    const gone = ICON_LOADS_AT_ONCE;
    const shared = ICON_LOADS_AT_ONCE + 1;
    const list = (skip: number[], extra = false) => (
      <>
        {rows("leaving", count, skip)}
        {extra && <ItemIcon url={`https://leaving${shared}.example/second`} name="second" />}
      </>
    );
    // Two rows want the shared host; one of them goes, the other stays drawn.
    const { rerender } = render(list([], true));
    rerender(list([gone, shared], true));
    await loads[0]!.answer(true);
    await loads[1]!.answer(true);
    expect(loads.map(hostOf).slice(ICON_LOADS_AT_ONCE)).toEqual([`leaving${shared}.example`, `leaving${shared + 1}.example`]);
    // Drawn again, the host that left joins the queue anew.
    rerender(list([], true));
    await loads[2]!.answer(true);
    expect(hostOf(loads.at(-1)!)).toBe(`leaving${gone}.example`);
    expect(new Set(loads.map(hostOf)).size).toBe(loads.length);
  });

  it("draws a host's picture at once once it has loaded, and every row's letter if it fails after all", async () => {
    render(<ItemIcon url="loaded.example" name="first" />);
    await loads[0]!.answer(true);
    cleanup();
    render(
      <>
        <ItemIcon url="https://loaded.example/again" name="again" />
        <ItemIcon url="https://loaded.example/more" name="more" />
      </>,
    );
    expect(drawn()).toEqual(["img", "img"]);
    // Gone from the cache and failing now: the web view's broken-image box must not stay.
    fireEvent.error(screen.getAllByTestId("item-icon-image")[0]!);
    expect(drawn()).toEqual(["A", "M"]);
    expect(loads).toHaveLength(1);
  });
});

describe("ItemDetail", () => {
  const first = view(1, "First", { is_favorite: false });
  const second = view(2, "Second", { is_favorite: true });

  function detail(item: ItemView) {
    return (
      <ItemDetail item={item} basePath="/passwords" itemType={1} renderEditForm={(endEdit) => <button onClick={endEdit}>{`editor of ${item.title}`}</button>}>
        <p>fields of {item.title}</p>
      </ItemDetail>
    );
  }

  it("sends the whole item with the flag turned over, and reports a failure", async () => {
    const updateItem = vi.fn().mockRejectedValue(new Error("boom"));
    useVaultStore.setState({ updateItem });
    renderAt("/passwords/1", detail(first));
    await act(async () => fireEvent.click(screen.getByTestId("item-favorite")));
    expect(updateItem).toHaveBeenCalledWith({ id: 1, form: { ...first, is_favorite: true }, type: 1 });
    expect(toasts()).toEqual([["error", "Failed to update item"]]);
  });

  it.each([
    ["does not decrypt", "[Decryption Failed]"],
    ["has no organization key", "[Encrypted]"],
  ] as const)("refuses the star and the editor of an item that %s, and sends nothing", async (_name, marker) => {
    const updateItem = vi.fn();
    useVaultStore.setState({ updateItem });
    renderAt("/passwords/1", detail(view(1, marker, { _unreadable: marker })));
    await act(async () => fireEvent.click(screen.getByTestId("item-favorite")));
    fireEvent.click(screen.getByTestId("item-edit"));
    expect(updateItem).not.toHaveBeenCalled();
    expect(screen.getByTestId("item-detail").dataset.mode).toBe("view");
    const refusal = "This item could not be decrypted. It can be deleted, but not changed.";
    expect(toasts()).toEqual([["error", refusal], ["error", refusal]]);
  });

  it.each([
    ["refused", false, "ok", "/passwords/1", [], 0],
    ["accepted", true, "ok", "/passwords", [], 1],
    ["accepted but failing", true, "fail", "/passwords/1", [["error", "Failed to delete item"]], 1],
  ])("delete %s", async (_name, consent, outcome, where, expectedToasts, calls) => {
    const confirm = vi.spyOn(window, "confirm").mockReturnValue(consent);
    const deleteItem = vi.fn(() => (outcome === "ok" ? Promise.resolve() : Promise.reject(new Error("gone"))));
    useVaultStore.setState({ deleteItem });
    renderAt("/passwords/1", detail(first));
    await act(async () => fireEvent.click(screen.getByTestId("item-delete")));
    expect(confirm).toHaveBeenCalledWith("Delete?");
    expect(deleteItem).toHaveBeenCalledTimes(calls);
    expect(screen.getByTestId("where").textContent).toBe(where);
    expect(toasts()).toEqual(expectedToasts);
  });

  it("keeps the delete button disabled while a deletion runs", async () => {
    vi.spyOn(window, "confirm").mockReturnValue(true);
    let finish = () => {};
    const deleteItem = vi.fn(() => new Promise<void>((resolve) => (finish = resolve)));
    useVaultStore.setState({ deleteItem });
    renderAt("/passwords/1", detail(first));
    await act(async () => fireEvent.click(screen.getByTestId("item-delete")));
    expect((screen.getByTestId("item-delete") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish());
  });

  it("starts another item in view mode, and its editor holds that item", () => {
    const { rerender } = renderAt("/passwords/1", detail(first));
    expect(screen.getByTestId("item-detail-title").textContent).toBe("First");
    fireEvent.click(screen.getByTestId("item-edit"));
    expect(screen.getByText("editor of First")).toBeTruthy();

    rerender(
      <MemoryRouter initialEntries={["/passwords/2"]}>
        <Routes>
          <Route path="/passwords/:id" element={detail(second)} />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByTestId("item-detail").dataset.mode).toBe("view");
    expect(screen.getByText("fields of Second")).toBeTruthy();
    fireEvent.click(screen.getByTestId("item-edit"));
    expect(screen.getByText("editor of Second")).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(screen.getByTestId("item-detail").dataset.mode).toBe("view");
  });
});
