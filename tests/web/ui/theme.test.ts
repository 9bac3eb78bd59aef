import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const WEB_SRC = join(__dirname, "../../../web/src");
const sheet = readFileSync(join(WEB_SRC, "index.css"), "utf8");

function declarations(selector: string): Map<string, string> {
  const start = sheet.indexOf(`${selector} {`);
  const body = sheet.slice(start, sheet.indexOf("}", start));
  return new Map([...body.matchAll(/(--[\w-]+):\s*([^;]+);/g)].map((m) => [m[1]!, m[2]!.trim()]));
}

// Light values stand on the root; the dark class overrides where they differ.
const TOKENS: Array<[string, string, string]> = [
  ["--color-primary", "#5707ff", "#5707ff"],
  ["--color-primary-hover", "#4a06d9", "#4a06d9"],
  ["--color-primary-light", "#7c3aed", "#7c3aed"],
  ["--color-sidebar-bg", "#1e1e2e", "#06070a"],
  ["--color-header-bg", "#fff", "#0a0f17"],
  ["--color-surface", "#fff", "#06070a"],
  ["--color-surface-secondary", "#f8f9fa", "#0a0f17"],
  ["--color-border", "#e2e8f0", "#ffffff0f"],
  ["--color-text-primary", "#1a1a2e", "#e8e8e8"],
  ["--color-text-secondary", "#64748b", "#8b93a1"],
  ["--color-text-muted", "#94a3b8", "#5a6170"],
  ["--color-danger", "#ef4444", "#ef4444"],
  ["--color-danger-hover", "#dc2626", "#dc2626"],
  ["--color-warning", "#f59e0b", "#f59e0b"],
];

describe("colour tokens", () => {
  const light = declarations("@theme static");
  const dark = declarations(".dark");

  it.each(TOKENS)("%s is %s in the light theme and %s in the dark", (token, lightValue, darkValue) => {
    expect(light.get(token)).toBe(lightValue);
    expect(dark.get(token) ?? light.get(token)).toBe(darkValue);
  });

  it("names no other token and lets native controls draw dark under the dark class", () => {
    expect([...light.keys()].sort()).toEqual(TOKENS.map(([token]) => token).sort());
    expect([...dark.keys()].every((token) => light.has(token))).toBe(true);
    expect(sheet).toMatch(/\.dark \{[^}]*color-scheme: dark;/);
  });
});

describe("shared components", () => {
  const folder = join(WEB_SRC, "ui/components");
  it.each(readdirSync(folder))("%s imports neither the vault client nor a plug-in client", (file) => {
    const source = readFileSync(join(folder, file), "utf8");
    const imports = [...source.matchAll(/from\s+"([^"]+)"/g)].map((m) => m[1]!);
    const outside = imports.filter((path) => path.includes("/vault/") || /\/platform\/(?!uiStore$)/.test(path));
    expect(outside).toEqual([]);
  });
});
