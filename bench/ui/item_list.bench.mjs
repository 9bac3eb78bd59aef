#!/usr/bin/env node
// The item list in the real web view with 10,000 items of two organizations from
// the test vault server: time from the unlock's key derivation to a painted,
// scrollable list; frame times while scrolling it top to bottom; and the time
// one typed search letter takes to re-filter the list and paint it.
//
// WebDriver automation exists only in a test build, so this drives build/test:
//   bash scripts/build.sh test
//   TORNVALE_BIN=$PWD/build/test/src/tornvale bash scripts/with-test-session.sh node bench/ui/item_list.bench.mjs
import { AppSession } from "../../tests/e2e/harness.mjs";
import { signIn, startVault, unlock } from "../../tests/e2e/vaultApp.mjs";

const ITEMS_PER_ORG = 5000;
const HOSTS = 50;
// A brisk fling: 1,200 frames for the whole list at 400 pixels a frame.
const SCROLL_STEP_PX = 400;
const SEARCH_RUNS = 15;
const EMAIL = "bench@tornvale.test";
const PASSWORD = "bench master password";

function items(org) {
  return Array.from({ length: ITEMS_PER_ORG }, (_, index) => {
    const name = `${org} site ${String(index).padStart(5, "0")}`;
    const host = `site${index % HOSTS}.example`;
    return {
      item_type: 1,
      metadata: { name, uri_hint: host },
      data: { name, username: `user${index}@example.com`, password: `pw-${index}`, notes: "", uris: [{ uri: `https://${host}/login`, match: null }] },
    };
  });
}

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
const ms = (value) => `${value.toFixed(1)} ms`;

async function main() {
  const server = await startVault({
    email: EMAIL,
    password: PASSWORD,
    organizations: [
      { name: "Personal", is_personal: true, items: items("Personal") },
      { name: "Team", plan: "teams-2025", items: items("Team") },
    ],
  });
  const app = await AppSession.start();
  try {
    await app.setTimeouts({ script: 280000 });
    await signIn(app, { server: server.url, email: EMAIL, password: PASSWORD });
    const countIs = (text) => app.script(`return document.querySelector("[data-testid=item-count]")?.textContent === arguments[0]`, text);
    await app.waitFor(() => countIs("10000 all items"), 120000);
    await app.click("[data-testid=lock-vault]");

    // The end of the master key's derivation, and the first frame that shows the full list.
    await app.script(`
      window.__bench = {};
      const derive = SubtleCrypto.prototype.deriveBits;
      SubtleCrypto.prototype.deriveBits = function (algorithm, ...rest) {
        return derive.call(this, algorithm, ...rest).then((bits) => {
          if (algorithm?.name === "PBKDF2") window.__bench.derived = performance.now();
          return bits;
        });
      };
      const watch = () => {
        const body = document.querySelector("[data-testid=item-list-body]");
        const count = document.querySelector("[data-testid=item-count]")?.textContent;
        if (window.__bench.derived && body && count === "10000 all items" && body.querySelector("[data-testid=item-row]")) {
          // The next frame's callback runs after this state was painted.
          requestAnimationFrame(() => (window.__bench.painted = performance.now()));
          return;
        }
        requestAnimationFrame(watch);
      };
      requestAnimationFrame(watch);`);
    await unlock(app, PASSWORD);
    const timing = await app.waitFor(() => app.script("return window.__bench.painted ? window.__bench : null"), 120000);

    const frames = await app.asyncScript(
      `const done = arguments[arguments.length - 1];
       const body = document.querySelector("[data-testid=item-list-body]");
       const step = arguments[0];
       const intervals = [];
       let last;
       const frame = (now) => {
         if (last !== undefined) intervals.push(now - last);
         last = now;
         if (body.scrollTop + body.clientHeight >= body.scrollHeight) return done({ intervals, height: body.scrollHeight });
         body.scrollTop += step;
         requestAnimationFrame(frame);
       };
       body.scrollTop = 0;
       requestAnimationFrame(() => requestAnimationFrame(frame));`,
      SCROLL_STEP_PX,
    );
    const reached = await app.script(
      `const rows = [...document.querySelectorAll("[data-testid=item-row]")]; return rows.at(-1)?.textContent ?? "";`,
    );

    const searches = await app.asyncScript(
      `const done = arguments[arguments.length - 1];
       const runs = arguments[0];
       const input = document.querySelector("[data-testid=search-box]");
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       const type = (text) => {
         setValue.call(input, text);
         input.dispatchEvent(new Event("input", { bubbles: true }));
       };
       const count = () => document.querySelector("[data-testid=item-count]").textContent;
       const results = [];
       const once = (i) => {
         if (i === runs) return done(results);
         type("");
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const before = count();
           const started = performance.now();
           type("7");
           const settle = () => {
             if (count() === before) return requestAnimationFrame(settle);
             // Measured at the frame after the filtered list was drawn.
             requestAnimationFrame(() => {
               results.push({ ms: performance.now() - started, count: count() });
               once(i + 1);
             });
           };
           settle();
         }));
       };
       once(0);`,
      SEARCH_RUNS,
    );

    const sortedFrames = [...frames.intervals].sort((a, b) => a - b);
    const sortedSearch = searches.map((s) => s.ms).sort((a, b) => a - b);
    const over = (limit) => frames.intervals.filter((i) => i > limit).length;
    console.log(`items: 10000 in two organizations; list height ${frames.height} px; last row reached: ${reached}`);
    console.log(`unlock key derivation -> painted list: ${ms(timing.painted - timing.derived)} (goal <= 1000 ms)`);
    console.log(
      `scroll top to bottom, ${frames.intervals.length} frames at ${SCROLL_STEP_PX} px: median ${ms(quantile(sortedFrames, 0.5))}, ` +
        `p95 ${ms(quantile(sortedFrames, 0.95))}, max ${ms(sortedFrames.at(-1))}; frames above 25 ms: ${over(25)}`,
    );
    console.log(
      `one search letter (${searches[0].count}) to a painted list, ${SEARCH_RUNS} runs: median ${ms(quantile(sortedSearch, 0.5))}, ` +
        `p95 ${ms(quantile(sortedSearch, 0.95))} (goal <= 50 ms)`,
    );
  } finally {
    await app.stop();
    await server.close();
  }
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
