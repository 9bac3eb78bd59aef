#!/usr/bin/env node
// Resident memory of the desktop application with 10,000 items in two
// organizations, after sign-in and after each of 5 lock/unlock cycles, beside the
// minimal GTK + WebKitGTK program (bench/startup/minimal_webview.c, compiled here)
// measured in the same run. Memory is the sum over the process and its web view's
// processes (web, network); every run is a new process of each.
//
//   bash scripts/build.sh bench
//   TORNVALE_BIN=$PWD/build/bench/src/tornvale bash scripts/with-test-session.sh node bench/ui/lock_cycles.bench.mjs
// BENCH_RUNS (default 10) sets the number of runs.
import { execFileSync, spawn } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { AppSession, homeEnvironment } from "../../tests/e2e/harness.mjs";
import { signIn, startVault, unlock } from "../../tests/e2e/vaultApp.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 10);
const CYCLES = 5;
const ITEMS_PER_ORG = 5000;
const SETTLE_MS = 3000;
const email = (run) => `bench${run}@tornvale.test`;
const PASSWORD = "bench master password";

function items(org) {
  return Array.from({ length: ITEMS_PER_ORG }, (_, index) => {
    const name = `${org} site ${String(index).padStart(5, "0")}`;
    const host = `site${index % 50}.example`;
    return {
      item_type: 1,
      metadata: { name, uri_hint: host },
      data: { name, username: `user${index}@example.com`, password: `pw-${index}`, notes: "", uris: [{ uri: `https://${host}/login`, match: null }] },
    };
  });
}

/** The process and every process below it. */
function tree(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const parent = Number(/^PPid:\s+(\d+)/m.exec(readFileSync(`/proc/${entry}/status`, "utf8"))[1]);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push(Number(entry));
    } catch {
      // gone meanwhile
    }
  }
  const out = [];
  const walk = (p) => {
    out.push(p);
    for (const child of children.get(p) ?? []) walk(child);
  };
  walk(pid);
  return out;
}

function residentMiB(pids) {
  let kib = 0;
  for (const pid of pids) {
    try {
      kib += Number(/^VmRSS:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      // gone meanwhile
    }
  }
  return kib / 1024;
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function buildMinimal(dir) {
  const source = join(dirname(fileURLToPath(import.meta.url)), "../startup/minimal_webview.c");
  const flags = execFileSync("pkg-config", ["--cflags", "--libs", "gtk+-3.0", "webkit2gtk-4.1"], { encoding: "utf8" }).trim().split(/\s+/);
  const binary = join(dir, "minimal_webview");
  execFileSync("cc", ["-O2", "-o", binary, source, ...flags]);
  return binary;
}

async function minimalResident(binary) {
  const home = mkdtempSync(join(tmpdir(), "tornvale-minimal-"));
  const child = spawn(binary, [], { env: { ...process.env, ...homeEnvironment(home), NO_AT_BRIDGE: "1" }, stdio: "ignore" });
  try {
    // Its web process has painted the page and gone idle by then.
    await sleep(SETTLE_MS + 2000);
    return residentMiB(tree(child.pid));
  } finally {
    child.kill();
    await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once("exit", resolve)));
    rmSync(home, { recursive: true, force: true });
  }
}

const quantile = (ordered, q) => ordered[Math.min(ordered.length - 1, Math.floor(q * ordered.length))];
const spread = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return `${s[0].toFixed(0)} / ${quantile(s, 0.5).toFixed(0)} / ${s.at(-1).toFixed(0)} MiB`;
};

const scratch = mkdtempSync(join(tmpdir(), "tornvale-bench-"));
const minimal = buildMinimal(scratch);
const seed = (run) => ({
  email: email(run),
  password: PASSWORD,
  organizations: [
    { name: "Personal", is_personal: true, items: items("Personal") },
    { name: "Team", plan: "teams-2025", items: items("Team") },
  ],
});
const server = await startVault(seed(0));
for (let run = 1; run < RUNS; run++) await server.vault.addAccount(seed(run));
const references = [];
const runs = [];
try {
  for (let run = 0; run < RUNS; run++) {
    references.push(await minimalResident(minimal));
    const app = await AppSession.start();
    try {
      const appPid = Number(execFileSync("ps", ["-o", "pid=", "--ppid", String(app.driver.pid)], { encoding: "utf8" }).trim().split(/\s+/)[0]);
      const countIs = (text) => app.script(`return document.querySelector("[data-testid=item-count]")?.textContent === arguments[0]`, text);
      await signIn(app, { server: server.url, email: email(run), password: PASSWORD });
      await app.waitFor(() => countIs("10000 all items"), 120000);
      await sleep(SETTLE_MS);
      const resident = [residentMiB(tree(appPid))];
      for (let cycle = 0; cycle < CYCLES; cycle++) {
        await app.click("[data-testid=lock-vault]");
        await unlock(app, PASSWORD);
        await app.waitFor(() => countIs("10000 all items"), 120000);
        await sleep(SETTLE_MS);
        resident.push(residentMiB(tree(appPid)));
      }
      runs.push(resident);
      // The test session's secret store outlives the process: signed in, the next
      // start would restore this session instead of showing the sign-in form.
      await app.click("[data-testid=sign-out]");
      await app.waitFor(() => app.script(`return location.hash === "#/login"`));
      console.log(`run ${run + 1}: minimal ${references.at(-1).toFixed(0)} MiB; application ${resident.map((r) => r.toFixed(0)).join(" -> ")} MiB`);
    } finally {
      await app.stop();
    }
  }
} finally {
  await server.close();
  rmSync(scratch, { recursive: true, force: true });
}

console.log(`runs: ${RUNS}; figures are min / median / max over the runs`);
console.log(`minimal GTK + WebKitGTK program, idle: ${spread(references)}`);
console.log(`application with 10000 items, signed in: ${spread(runs.map((r) => r[0]))}`);
for (let cycle = 1; cycle <= CYCLES; cycle++) console.log(`  after lock/unlock cycle ${cycle}: ${spread(runs.map((r) => r[cycle]))}`);
console.log(`  growth from cycle 1 to cycle ${CYCLES}: ${spread(runs.map((r) => r[CYCLES] - r[1]))} (goal: none beyond noise; <= 550 MiB in total)`);
