#!/usr/bin/env node
// The item list in the real web view with 10,000 items of two organizations from
// the test vault server: time from the unlock's key derivation to a painted,
// scrollable list, beside the test server's own time for both lists; frame times
// while scrolling it top to bottom; and the first search letter of a page life
// (its site icons not tried yet) beside the letters after it. Every timing is
// taken RUNS times (BENCH_RUNS, default 10) and reported as min/median/max.
//
// WebDriver automation exists only in a test build; the bench build is one without
// debug code and sanitizers, so that the native side (the HTTP plug-in) runs at
// release speed:
//   bash scripts/build.sh bench
//   TORNVALE_BIN=$PWD/build/bench/src/tornvale bash scripts/with-test-session.sh node bench/ui/item_list.bench.mjs
import { AppSession } from "../../tests/e2e/harness.mjs";
import { signIn, startVault, unlock } from "../../tests/e2e/vaultApp.mjs";
import * as vc from "../../tests/vault-server/crypto.mjs";

const RUNS = Number(process.env.BENCH_RUNS ?? 10);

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
const spread = (values) => {
  const s = [...values].sort((a, b) => a - b);
  return `${ms(s[0])} / ${ms(quantile(s, 0.5))} / ${ms(s.at(-1))}`;
};

// The test server alone: both organizations' lists asked for at once, as the page
// asks, from a client of its own (node), read whole.
async function serverAlone(url) {
  const prelogin = await (await fetch(`${url}/auth/prelogin?email=${encodeURIComponent(EMAIL)}`)).json();
  const masterKey = await vc.deriveMasterKey(PASSWORD, prelogin.kdf_salt, prelogin.kdf_iterations);
  const signedIn = await (
    await fetch(`${url}/auth/signin`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ email: EMAIL, master_password_hash: Buffer.from(vc.loginProof(masterKey)).toString("base64"), app: "desktop" }),
    })
  ).json();
  const headers = { authorization: `Bearer ${signedIn.access_token}` };
  const organizations = await (await fetch(`${url}/api/organizations`, { headers })).json();
  const times = [];
  for (let run = 0; run < RUNS; run++) {
    const started = performance.now();
    await Promise.all(
      organizations.map(async (org) => (await fetch(`${url}/api/organizations/${org.public_id}/items?per_page=5000`, { headers })).text()),
    );
    times.push(performance.now() - started);
  }
  return times;
}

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
    const reference = await serverAlone(server.url);

    // Search letters typed into the field one after another; each answers the time
    // its event took (filtered and drawn), the time to the next painted frame, and
    // the longest frame of the 400 ms after it (a stall that comes a frame later).
    const LETTERS = `const done = arguments[arguments.length - 1];
       const letters = arguments[0];
       const input = document.querySelector("[data-testid=search-box]");
       const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
       const count = () => document.querySelector("[data-testid=item-count]").textContent;
       const results = [];
       const once = (i) => {
         if (i === letters.length) return done(results);
         requestAnimationFrame(() => requestAnimationFrame(() => {
           const before = count();
           const started = performance.now();
           setValue.call(input, letters[i]);
           input.dispatchEvent(new Event("input", { bubbles: true }));
           const filtered = performance.now();
           const changed = count() !== before;
           let last = started, painted, longest = 0;
           const frame = (now) => {
             if (painted === undefined) painted = now - started;
             longest = Math.max(longest, now - last);
             last = now;
             if (now - started < 400) return requestAnimationFrame(frame);
             results.push({ filtered: filtered - started, painted, longest, changed });
             once(i + 1);
           };
           requestAnimationFrame(frame);
         }));
       };
       once(0);`;
    const firstLetters = [];
    const laterLetters = [];
    for (let run = 0; run < RUNS; run++) {
      // A new page life: the session comes back from the secret store, and no site icon has been tried.
      await app.script(`window.__beforeReload = true; location.reload();`);
      await app.waitFor(
        () => app.script(`return !window.__beforeReload && (location.hash === "#/unlock" || document.querySelector("[data-testid=item-count]")?.textContent === "10000 all items")`),
        120000,
      );
      if (await app.script(`return location.hash === "#/unlock"`)) await unlock(app, PASSWORD);
      await app.waitFor(() => countIs("10000 all items"), 120000);
      // The icons of the rows in view have been tried by now.
      await new Promise((resolve) => setTimeout(resolve, 1500));
      const [first, ...later] = await app.asyncScript(LETTERS, ["7", "", "7", "", "7"]);
      if (![first, ...later].every((letter) => letter.changed)) throw new Error("a search letter did not change the list within its event");
      firstLetters.push(first);
      laterLetters.push(...later);
      await app.asyncScript(LETTERS, [""]);
    }

    // The end of the master key's derivation, and the first frame that shows the full list.
    const INSTRUMENT = `
      window.__bench = { macChecks: [], bodies: [] };
      if (!window.__benchWrapped) {
        window.__benchWrapped = true;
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
        Response.prototype.text = function () {
          const started = performance.now();
          return text.call(this).then((body) => {
            window.__bench.bodies.push([started, performance.now(), body.length]);
            return body;
          });
        };
      }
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
      requestAnimationFrame(watch);`;
    const unlocks = [];
    for (let run = 0; run < RUNS; run++) {
      await app.click("[data-testid=lock-vault]");
      await app.waitFor(() => app.script(`return location.hash === "#/unlock"`));
      await app.script(INSTRUMENT);
      await unlock(app, PASSWORD);
      const timing = await app.waitFor(() => app.script("return window.__bench.painted ? window.__bench : null"), 120000);
      // The last 10,000 checks are the items'; those before them the keys'.
      const itemChecks = timing.macChecks.slice(-2 * ITEMS_PER_ORG);
      const firstItem = Math.min(...itemChecks.map(([started]) => started));
      const lastItem = Math.max(...itemChecks.map(([, ended]) => ended));
      // The two item lists are the large bodies (read side by side); before them the unlock's own work.
      const lists = timing.bodies.filter(([started, , length]) => started > timing.derived && length > 100000);
      unlocks.push({
        total: timing.painted - timing.derived,
        fetched: firstItem - timing.derived,
        decrypted: lastItem - firstItem,
        drawn: timing.painted - lastItem,
        bodies: lists.map(([started, ended]) => [started - timing.derived, ended - timing.derived]),
        megabytes: lists.reduce((sum, [, , length]) => sum + length, 0) / 1e6,
      });
    }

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
    console.log(`runs: ${RUNS}; figures are min / median / max`);
    console.log(`unlock key derivation -> painted list: ${spread(unlocks.map((u) => u.total))} (goal <= 600 ms)`);
    console.log(`  test server alone, both lists at once: ${spread(reference)}`);
    console.log(
      `  of which: organizations and item lists fetched ${spread(unlocks.map((u) => u.fetched))}; ` +
        `items decrypted ${spread(unlocks.map((u) => u.decrypted))}; list drawn and painted ${spread(unlocks.map((u) => u.drawn))}`,
    );
    const median = unlocks.map((u) => u.total).sort((x, y) => x - y)[Math.floor(RUNS / 2)];
    const typical = unlocks.find((u) => u.total === median);
    console.log(
      `  timeline of the median run after the derivation: item list bodies (${typical.bodies.length}, ${typical.megabytes.toFixed(1)} MB) read ` +
        `${typical.bodies.map(([from, to]) => `${ms(from)}-${ms(to)}`).join(", ")}; items decrypted from ${ms(typical.fetched)} ` +
        `to ${ms(typical.fetched + typical.decrypted)}; painted at ${ms(typical.total)}`,
    );
    console.log(
      `scroll the list top to bottom, ${frames.intervals.length} frames at ${SCROLL_STEP_PX} px: ${summary(frames.intervals)}; ` +
        `frames above 25 ms: ${over(frames.intervals, 25)} (goal p95 <= 16 ms)`,
    );
    console.log(
      `  same display, 1,000 static rows without script: ${summary(baseline.intervals)}; frames above 25 ms: ${over(baseline.intervals, 25)}`,
    );
    const letterLine = (letters) =>
      `filtered and drawn ${spread(letters.map((r) => r.filtered))}; to the next painted frame ${spread(letters.map((r) => r.painted))}; ` +
      `longest frame in the 400 ms after it ${spread(letters.map((r) => r.longest))}`;
    console.log(`first search letter of a page life (${RUNS} page lives): ${letterLine(firstLetters)} (goal <= 50 ms)`);
    console.log(`  the ${laterLetters.length} letters after it in the same page lives: ${letterLine(laterLetters)}`);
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
