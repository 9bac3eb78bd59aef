#!/usr/bin/env node
// The item list in the real web view with 10,000 items of two organizations from
// the test vault server: time from the unlock's key derivation to a painted,
// scrollable list; frame times while scrolling it top to bottom; and the time
// one typed search letter takes to re-filter the list and paint it.
//
// WebDriver automation exists only in a test build; the bench build is one without
// debug code and sanitizers, so that the native side (the HTTP plug-in) runs at
// release speed:
//   bash scripts/build.sh bench
//   TORNVALE_BIN=$PWD/build/bench/src/tornvale bash scripts/with-test-session.sh node bench/ui/item_list.bench.mjs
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

const quantile = (ordered, q) => ordered[Math.min(ordered.length - 1, Math.floor(q * ordered.length))];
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
      window.__bench = { macChecks: [] };
      // Every MAC check (the user key, each organization key, then each item) and when it ended.
      const verify = SubtleCrypto.prototype.verify;
      SubtleCrypto.prototype.verify = function (...args) {
        const started = performance.now();
        return verify.apply(this, args).then((valid) => {
          window.__bench.macChecks.push([started, performance.now()]);
          return valid;
        });
      };
      const derive = SubtleCrypto.prototype.deriveBits;
      SubtleCrypto.prototype.deriveBits = function (algorithm, ...rest) {
        return derive.call(this, algorithm, ...rest).then((bits) => {
          if (algorithm?.name === "PBKDF2") window.__bench.derived = performance.now();
          return bits;
        });
      };
      // Every response body read as text, and when its reading started and ended.
      const text = Response.prototype.text;
      window.__bench.bodies = [];
      Response.prototype.text = function () {
        const started = performance.now();
        return text.call(this).then((body) => {
          window.__bench.bodies.push([started, performance.now(), body.length]);
          return body;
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

    // Scrolls an element top to bottom, one step a frame; answers the frame intervals.
    const SCROLL = `const done = arguments[arguments.length - 1];
       const [selector, step] = arguments;
       const body = document.querySelector(selector);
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
       requestAnimationFrame(() => requestAnimationFrame(frame));`;
    const frames = await app.asyncScript(SCROLL, "[data-testid=item-list-body]", SCROLL_STEP_PX);
    const reached = await app.script(
      `const rows = [...document.querySelectorAll("[data-testid=item-row]")]; return rows.at(-1)?.textContent ?? "";`,
    );
    // What this display manages without any script: the same rows, 1,000 of them
    // drawn once as static copies in a block of the list's size, scrolled alike.
    await app.script(`
      const body = document.querySelector("[data-testid=item-list-body]");
      const row = body.querySelector("[data-testid=item-row]");
      const height = row.offsetHeight;
      const copy = document.createElement("div");
      copy.id = "static-copy";
      const box = body.getBoundingClientRect();
      copy.style.cssText = "position:fixed;z-index:50;overflow-y:auto;background:var(--color-surface);left:" + box.left + "px;top:" + box.top + "px;width:" + box.width + "px;height:" + box.height + "px";
      const inner = document.createElement("div");
      inner.style.cssText = "position:relative;height:" + height * 1000 + "px";
      for (let i = 0; i < 1000; i++) {
        const clone = row.cloneNode(true);
        clone.style.top = i * height + "px";
        inner.appendChild(clone);
      }
      copy.appendChild(inner);
      document.body.appendChild(copy);`);
    const baseline = await app.asyncScript(SCROLL, "#static-copy", SCROLL_STEP_PX);
    await app.script(`document.getElementById("static-copy").remove();`);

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
           // The field's change is drawn at once: the list is filtered and its rows replaced by now.
           const filtered = performance.now();
           const changed = count() !== before;
           requestAnimationFrame(() => {
             results.push({ filtered: filtered - started, painted: performance.now() - started, changed, count: count() });
             once(i + 1);
           });
         }));
       };
       once(0);`,
      SEARCH_RUNS,
    );

    const sorted = (values) => [...values].sort((a, b) => a - b);
    const summary = (values) => {
      const s = sorted(values);
      return `median ${ms(quantile(s, 0.5))}, p95 ${ms(quantile(s, 0.95))}, max ${ms(s.at(-1))}`;
    };
    const over = (intervals, limit) => intervals.filter((i) => i > limit).length;
    if (!searches.every((run) => run.changed)) throw new Error("a search letter did not change the list within its event");
    console.log(`items: 10000 in two organizations; list height ${frames.height} px; last row reached: ${reached}`);
    console.log(`unlock key derivation -> painted list: ${ms(timing.painted - timing.derived)} (goal <= 1000 ms)`);
    // The last 10,000 checks are the items'; those before them the keys'.
    const itemChecks = timing.macChecks.slice(-2 * ITEMS_PER_ORG);
    const firstItem = Math.min(...itemChecks.map(([started]) => started));
    const lastItem = Math.max(...itemChecks.map(([, ended]) => ended));
    console.log(
      `  of which: organizations and item lists fetched ${ms(firstItem - timing.derived)}, ` +
        `items decrypted ${ms(lastItem - firstItem)}, list drawn and painted ${ms(timing.painted - lastItem)}`,
    );
    // The two item lists are the large bodies (read side by side); before them the unlock's own work.
    const lists = timing.bodies.filter(([started, , length]) => started > timing.derived && length > 100000);
    const megabytes = lists.reduce((sum, [, , length]) => sum + length, 0) / 1e6;
    const spans = lists.map(([started, ended]) => `${ms(started - timing.derived)}-${ms(ended - timing.derived)}`).join(", ");
    console.log(
      `  timeline after the derivation: item list bodies (${lists.length}, ${megabytes.toFixed(1)} MB) read ${spans}; items decrypted from ` +
        `${ms(firstItem - timing.derived)} to ${ms(lastItem - timing.derived)}; painted at ${ms(timing.painted - timing.derived)}`,
    );
    console.log(
      `scroll the list top to bottom, ${frames.intervals.length} frames at ${SCROLL_STEP_PX} px: ${summary(frames.intervals)}; ` +
        `frames above 25 ms: ${over(frames.intervals, 25)} (goal p95 <= 16 ms)`,
    );
    console.log(
      `  same display, 1,000 static rows without script: ${summary(baseline.intervals)}; frames above 25 ms: ${over(baseline.intervals, 25)}`,
    );
    console.log(
      `one search letter over 10000 items (${searches[0].count}), ${SEARCH_RUNS} runs: filtered and drawn ${summary(searches.map((r) => r.filtered))} ` +
        `(goal <= 50 ms); to the next painted frame ${summary(searches.map((r) => r.painted))}`,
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
