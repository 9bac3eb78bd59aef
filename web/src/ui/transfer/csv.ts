// The cell rules of the vault's CSV files. Export guards cells that a
// spreadsheet would run as a formula; import undoes the guard, cuts overlong
// values and splits the text into rows.

export const CSV_FORMULA_PREFIXES = ["=", "+", "-", "@", "\t", "\r"] as const;

/** Counted in UTF-16 code units, like every text length in the page. */
export const MAX_IMPORT_CELL_LENGTH = 10_000;

const FORMULA_PREFIXES: ReadonlySet<string> = new Set(CSV_FORMULA_PREFIXES);

export function encodeCsvCell(text: string): string {
  const guarded = text !== "" && FORMULA_PREFIXES.has(text[0]!) ? `'${text}` : text;
  // A carriage return on its own also ends a row when the file is read back,
  // so it is quoted like a line feed.
  return /[",\n\r]/.test(guarded) ? `"${guarded.replaceAll('"', '""')}"` : guarded;
}

/** A CSV cell as imported: the export's formula guard undone, then cut. */
export function decodeImportCell(text: string): string {
  return cutImportText(unguardImportCell(text));
}

/** A CSV cell with the export's formula guard undone, not yet cut. */
export function unguardImportCell(text: string): string {
  return text.length >= 2 && text[0] === "'" && FORMULA_PREFIXES.has(text[1]!) ? text.slice(1) : text;
}

/**
 * A text value as imported, cut to its first characters. The JSON backup is
 * written unguarded, so its values keep a leading apostrophe.
 */
export function cutImportText(text: string): string {
  return text.slice(0, MAX_IMPORT_CELL_LENGTH);
}

/** Rows of raw cell texts; quotes may open and close anywhere in a cell. */
export function splitCsvRows(text: string): string[][] {
  const rows: string[][] = [];
  let row: string[] = [];
  let cell = "";
  let inQuotes = false;
  for (let i = 0; i < text.length; i++) {
    const char = text[i]!;
    if (char === '"') {
      if (inQuotes && text[i + 1] === '"') {
        cell += '"';
        i++;
      } else {
        inQuotes = !inQuotes;
      }
    } else if (inQuotes) {
      cell += char;
    } else if (char === ",") {
      row.push(cell);
      cell = "";
    } else if (char === "\n" || char === "\r") {
      if (char === "\r" && text[i + 1] === "\n") i++;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = "";
    } else {
      cell += char;
    }
  }
  if (cell !== "" || row.length > 0) {
    row.push(cell);
    rows.push(row);
  }
  return rows;
}
