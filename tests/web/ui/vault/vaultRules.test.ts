import { describe, expect, it } from "vitest";
import type { ItemView } from "../../../../web/src/vault/items";
import { faviconUrl, iconHost, iconLetter } from "../../../../web/src/ui/vault/itemIconRules";
import { countLine, filterItems, foldSearchText, isSelectedItem, rowWindow } from "../../../../web/src/ui/vault/itemListRules";
import { isNavActive } from "../../../../web/src/ui/vault/navRules";

const view = (id: string | number, title: string | undefined, extra: Record<string, unknown> = {}) =>
  ({ id, item_type: 1, data: "", metadata: { name: "" }, title, ...extra }) as ItemView;

describe("item icon", () => {
  it.each([
    ["a full address", "https://mail.example.com/login?x=1", "mail.example.com"],
    ["a bare host name", "github.com", "github.com"],
    ["a bare host with a path", "example.org/sign-in", "example.org"],
    ["another scheme with a host", "ftp://files.example.net", "files.example.net"],
    ["an address with a port", "http://127.0.0.1:8080/", "127.0.0.1"],
    ["a capitalised host", "HTTPS://Example.COM", "example.com"],
    ["empty", "", null],
    ["text that does not parse", "not a url", null],
    ["a scheme with nothing after it", "https://", null],
  ])("the host of %s", (_name, url, host) => {
    expect(iconHost(url)).toBe(host);
  });

  it("asks the favicon service for the host's icon", () => {
    expect(faviconUrl("https://icons.example", "mail.example.com")).toBe("https://icons.example/ip3/mail.example.com.ico");
  });

  it.each([
    ["github", "G"],
    ["éclair", "É"],
    ["e\u0301clair (decomposed)", "É"],
    ["ελληνικά", "Ε"],
    ["42 bank", "4"],
    ["", "?"],
    [" \t\n spaced", "S"],
    ["\u200Bzero-width", "Z"],
    ["\u200F\u200Eright to left", "R"],
    ["\u0301\u0308combining first", "C"],
    ["\uFEFFbyte order mark", "B"],
    ["😀 smile", "S"],
    ["#1 password", "1"],
    ["   ", "?"],
    ["\u200B\u200F", "?"],
    ["!!! ***", "?"],
  ])("the letter of %j is %j", (name, letter) => {
    expect(iconLetter(name)).toBe(letter);
  });
});

describe("item list filter", () => {
  const items = [view(1, "GitHub"), view(2, "Bank of Example"), view(3, undefined), view(4, " spaced")];
  const subtitle = (item: ItemView) => (item.id === 3 ? "octocat@example.com" : "");
  const ids = (list: readonly ItemView[]) => list.map((item) => item.id);

  it.each([
    ["no query keeps every item in order", "", undefined, [1, 2, 3, 4]],
    ["matches anywhere, any case", "HUB", undefined, [1]],
    ["matches inside a word", "of ex", undefined, [2]],
    ["a leading blank is part of the query", " s", undefined, [4]],
    ["without a subtitle rule only titles count", "octocat", undefined, []],
    ["the subtitle is searched too", "OCTO", subtitle, [3]],
    ["nothing matches", "zzz", subtitle, []],
  ])("%s", (_name, query, rule, expected) => {
    expect(ids(filterItems(items, query, rule))).toEqual(expected);
  });

  it.each([
    ["İzmir", "izmir"],
    ["IZMIR", "izmir"],
    ["ızmır", "izmir"],
    // Already lower case, the dotted capital is "i" and a combining dot.
    ["i\u0307zmir", "izmir"],
    ["Çağrı Şükrü Öğün", "cagri sukru ogun"],
    ["Café", "cafe"],
    // The same letter written as one character or as a letter and its accent.
    ["cafe\u0301", "cafe"],
    ["ΟΔΟΣ ΑΘΗΝΩΝ", "οδοσ αθηνων"],
    ["οδός", "οδοσ"],
    ["Straße", "strasse"],
    ["ＦＵＬＬ ﬁle", "full file"],
    ["Ёлка", "елка"],
    // Vowel signs of other scripts are part of their letters.
    ["किताब", "किताब"],
    [" Mixed 123 ", " mixed 123 "],
  ])("folds %j to %j", (text, folded) => {
    expect(foldSearchText(text)).toBe(folded);
  });

  it.each(["izmir", "IZMIR", "İzmir", "İZMİR", "zMİ", "ızmır"])("finds the Turkish title and subtitle by %j", (query) => {
    const turkish = [view(1, "İzmir ofis"), view(2, "Ankara"), view(3, "Ev")];
    const rule = (item: ItemView) => (item.id === 3 ? "İZMİR şubesi" : "");
    expect(ids(filterItems(turkish, query, rule))).toEqual([1, 3]);
  });

  it("folds an item anew once the store replaces it", () => {
    const first = view(1, "Ankara");
    expect(ids(filterItems([first], "izmir"))).toEqual([]);
    expect(ids(filterItems([{ ...first, title: "İzmir" }], "izmir"))).toEqual([1]);
  });

  it.each([
    [0, "All Items", "0 all items"],
    [10000, "Tüm Ögeler", "10000 tüm ögeler"],
  ])("count line %i %s", (count, text, line) => {
    expect(countLine(count, text)).toBe(line);
  });

  it.each([
    [7, "7", true],
    ["7", "7", true],
    ["a1", "a1", true],
    [7, "70", false],
    [7, undefined, false],
  ])("item %j against route id %j", (id, routeId, selected) => {
    expect(isSelectedItem(id, routeId)).toBe(selected);
  });
});

describe("row window", () => {
  it.each([
    ["top of a long list", 0, 560, 56, 10000, 2, { start: 0, end: 13 }],
    ["middle of a long list", 5600, 560, 56, 10000, 2, { start: 98, end: 113 }],
    ["bottom of a long list", 559440, 560, 56, 10000, 2, { start: 9988, end: 10000 }],
    ["a short list", 0, 560, 56, 3, 2, { start: 0, end: 3 }],
    ["a scroll position past the end", 99999, 560, 56, 3, 2, { start: 3, end: 3 }],
    ["an empty list", 0, 560, 56, 0, 2, { start: 0, end: 0 }],
  ])("%s", (_name, scrollTop, viewport, rowHeight, count, overscan, expected) => {
    expect(rowWindow(scrollTop, viewport, rowHeight, count, overscan)).toEqual(expected);
  });
});

describe("sidebar link active rule", () => {
  it.each([
    ["/passwords", "/passwords", true],
    ["/passwords/create", "/passwords", true],
    ["/passwords/42", "/passwords", true],
    ["/", "/passwords", false],
    ["/passwords-old", "/passwords", false],
    ["/notes", "/passwords", false],
    ["/settings", "/settings", true],
  ])("%s with the link to %s", (pathname, target, active) => {
    expect(isNavActive(pathname, target)).toBe(active);
  });
});
