// The front end's import graph, read from its sources: no module reaches itself
// again through its imports, and the layers point one way (ui -> vault ->
// platform -> bridge).
import { existsSync, readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

const SRC = resolve(dirname(fileURLToPath(import.meta.url)), "../../web/src");
const SPECIFIERS = /\b(?:import|export)\s[^;]*?\sfrom\s*["']([^"']+)["']|\bimport\s*\(\s*["']([^"']+)["']\s*\)|\bimport\s+["']([^"']+)["']/g;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.tsx?$/.test(name) && !/\.d\.ts$/.test(name) ? [path] : [];
  });
}

function resolveImport(from: string, specifier: string): string | null {
  if (!specifier.startsWith(".")) return null; // a package
  const base = resolve(dirname(from), specifier);
  for (const candidate of [base, `${base}.ts`, `${base}.tsx`, join(base, "index.ts"), join(base, "index.tsx")]) {
    if (existsSync(candidate) && statSync(candidate).isFile()) return candidate;
  }
  return null;
}

/** Module (relative to web/src) -> the modules it imports, type-only imports included. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(SRC)) {
    const text = readFileSync(file, "utf8");
    const targets = [...text.matchAll(SPECIFIERS)]
      .map((match) => resolveImport(file, match[1] ?? match[2] ?? match[3] ?? ""))
      .filter((target): target is string => target !== null)
      .map((target) => relative(SRC, target));
    graph.set(relative(SRC, file), [...new Set(targets)]);
  }
  return graph;
}

function cycles(graph: Map<string, string[]>): string[][] {
  const found: string[][] = [];
  const state = new Map<string, "open" | "done">();
  const path: string[] = [];
  const visit = (node: string) => {
    state.set(node, "open");
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      if (state.get(next) === "open") found.push([...path.slice(path.indexOf(next)), next]);
      else if (!state.has(next)) visit(next);
    }
    path.pop();
    state.set(node, "done");
  };
  for (const node of graph.keys()) if (!state.has(node)) visit(node);
  return found;
}

describe("front-end imports", () => {
  const graph = importGraph();

  it("reads the stores and their imports", () => {
    expect(graph.get("vault/vaultStore.ts")).toContain("vault/authStore.ts");
    expect(graph.get("vault/authStore.ts")).toContain("vault/session.ts");
  });

  it("hold no cycle", () => {
    expect(cycles(graph).map((cycle) => cycle.join(" -> "))).toEqual([]);
  });

  it.each([
    { from: "platform/", to: "vault/" },
    { from: "platform/", to: "ui/" },
    { from: "vault/", to: "ui/" },
    { from: "ui/", to: "platform/bridge.ts" },
  ])("nothing in $from imports $to", ({ from, to }) => {
    const crossing = [...graph].flatMap(([module, targets]) =>
      module.startsWith(from) ? targets.filter((target) => target.startsWith(to)).map((target) => `${module} -> ${target}`) : [],
    );
    expect(crossing).toEqual([]);
  });
});
