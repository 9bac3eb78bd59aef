import { describe, expect, it } from "vitest";
import { decodeImportCell, encodeCsvCell, splitCsvRows } from "../../../../web/src/ui/transfer/csv";

describe("encodeCsvCell and decodeImportCell", () => {
  it.each([
    // value, encoded cell
    ["plain", "plain"],
    ["", ""],
    ["=1+1", "'=1+1"],
    ["+49 30 1234", "'+49 30 1234"],
    ["-5", "'-5"],
    ["@SUM(A1)", "'@SUM(A1)"],
    ["\tindented", "'\tindented"],
    ["\rreturn", `"'\rreturn"`],
    ["a=b", "a=b"],
    ["one, two", `"one, two"`],
    ['say "hi"', `"say ""hi"""`],
    ["line 1\nline 2", `"line 1\nline 2"`],
    ["line 1\r\nline 2", `"line 1\r\nline 2"`],
    ["old\rmac", `"old\rmac"`],
    ['=HYPERLINK("x","y")', `"'=HYPERLINK(""x"",""y"")"`],
    ["'quoted already", "'quoted already"],
  ])("%j is written as %j and read back unchanged", (value, encoded) => {
    expect(encodeCsvCell(value)).toBe(encoded);
    const [row] = splitCsvRows(encoded);
    expect(decodeImportCell(row?.[0] ?? "")).toBe(value);
  });

  it.each([
    ["'=x", "=x"],
    ["'+x", "+x"],
    ["'-x", "-x"],
    ["'@x", "@x"],
    ["'\tx", "\tx"],
    ["'\rx", "\rx"],
    ["'x", "'x"],
    ["''=x", "''=x"],
    ["'", "'"],
    ["x'=y", "x'=y"],
  ])("decodeImportCell(%j) = %j", (cell, value) => {
    expect(decodeImportCell(cell)).toBe(value);
  });

  it.each([
    ["12,000 letters", "a".repeat(12_000), "a".repeat(10_000)],
    ["exactly 10,000", "b".repeat(10_000), "b".repeat(10_000)],
    ["6,000 emoji are 12,000 code units", "😀".repeat(6_000), "😀".repeat(5_000)],
    ["a guard is removed before cutting", "'=" + "c".repeat(10_000), "=" + "c".repeat(9_999)],
  ])("cuts %s to 10,000 UTF-16 code units", (_name, cell, value) => {
    expect(decodeImportCell(cell)).toBe(value);
  });
});

describe("splitCsvRows", () => {
  it.each([
    ["", []],
    ["a", [["a"]]],
    ["a,b\nc,d", [["a", "b"], ["c", "d"]]],
    ["a,b\r\nc,d\r\n", [["a", "b"], ["c", "d"]]],
    ["a\rb", [["a"], ["b"]]],
    ["a\n\nb", [["a"], [""], ["b"]]],
    ["a,", [["a", ""]]],
    [",", [["", ""]]],
    ["\n", [[""]]],
    ['"x,y",z', [["x,y", "z"]]],
    ['"multi\r\nline",2\n', [["multi\r\nline", "2"]]],
    ['"say ""hi"""', [['say "hi"']]],
    ['ab"c,d"e', [["abc,de"]]],
    ['""', []], // an empty quoted cell alone at the end is no row
    ['"unclosed,a\nb', [["unclosed,a\nb"]]],
  ])("%j gives %j", (text, rows) => {
    expect(splitCsvRows(text)).toEqual(rows);
  });

  it("reads back a row of every awkward value", () => {
    const values = ["=1+1", "-x", "a,b", 'q"q', "two\nlines", "crlf\r\nend", "", "plain"];
    const line = values.map(encodeCsvCell).join(",");
    const rows = splitCsvRows(`h\n${line}`);
    expect(rows).toHaveLength(2);
    expect(rows[1]!.map(decodeImportCell)).toEqual(values);
  });
});
