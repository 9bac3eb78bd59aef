// The vault layout in the real window against the test vault server: the list,
// its letter tiles, the shared search (case and accents folded alike in every
// language) and its count, the highlight, the favourite switch, the
// delete confirmation of the web view (refused and accepted), lock and logout, and
// the search text that a lock keeps and a sign-out takes away.
// With TORNVALE_SCREENSHOTS=DIR the run also keeps pictures of the layout there.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession, windowsNamed } from "./harness.mjs";
import { atSignIn, fillSignIn, retype, SUBMIT } from "./screens.mjs";
import { captureWindow, listedRows, ppmToPng, readPpm, signIn, startVault, storedItem, unlock } from "./vaultApp.mjs";

const EMAIL = "ada@tornvale.test";
const PASSWORD = "correct horse battery staple";

const password = (name, host, extra = {}) => ({
  item_type: 1,
  metadata: { name, uri_hint: host },
  data: { name, username: `${name.toLowerCase().replace(/\W/g, ".")}@example.com`, password: "pw", notes: "", uris: host ? [{ uri: `https://${host}/`, match: null }] : [] },
  ...extra,
});

const note = (name) => ({ item_type: 2, metadata: { name }, data: { name, notes: "", attachments: [] } });

// Titles whose first character draws nothing, or is no letter, and the letter their tile shows.
const TILES = [
  [" Blank first", "B"],
  ["\tTab first", "T"],
  ["\u200BZero-width first", "Z"],
  ["\u200FDirection mark first", "D"],
  ["\u0301Combining mark first", "C"],
  ["— 42 gate", "4"],
  ["\u200B… !", "?"],
];

const OTHER_EMAIL = "bea@tornvale.test";

const SEED = {
  email: EMAIL,
  password: PASSWORD,
  name: "Ada Lovelace",
  organizations: [
    {
      name: "Personal",
      is_personal: true,
      items: [
        password("GitHub", "github.com", { is_favorite: true }),
        password("Bank portal", "bank.example"),
        password("Router", ""),
        password("Mail", "mail.example.com"),
        ...[...TILES.map(([title]) => title), "İzmir ofis"].map(note),
      ],
    },
    { name: "Team", plan: "teams-2025", items: [password("Team wiki", "wiki.example.org"), { item_type: 2, metadata: { name: "Door code" }, data: { name: "Door code", notes: "1234", attachments: [] } }] },
  ],
};

// Pictures come from the X server, which shows the window as the user sees it.
function shoot(name, ppm) {
  const dir = process.env.TORNVALE_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, name), ppmToPng(ppm));
}

// What the X server shows once the page's last change has been drawn: software drawing
// reaches the X server a little later, so the picture counts once two in a row agree.
async function drawn(app, windowId) {
  await app.asyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  let last = captureWindow(windowId);
  return app.waitFor(() => {
    const now = captureWindow(windowId);
    const same = now.equals(last);
    last = now;
    return same && now;
  });
}

// Nothing under the pointer, so that no button shows its hover look in a picture.
const pointerAway = (app) => app.movePointer(1, 690);

const text = (app, css) => app.script(`return document.querySelector(arguments[0])?.textContent ?? null`, css);
const hash = (app) => app.script("return location.hash");

describe("vault layout", () => {
  let server;
  let app;
  let windowId;

  before(async () => {
    server = await startVault(SEED);
    await server.vault.addAccount({
      email: OTHER_EMAIL,
      password: PASSWORD,
      organizations: [{ name: "Personal", is_personal: true, items: [password("Zephyr gym", "gym.example"), password("Bus pass", "")] }],
    });
  });
  // Every test signs in anew, into a page whose probes record from the first list on.
  beforeEach(async () => {
    app = await atSignIn(app, () => AppSession.start());
    windowId = await app.waitFor(() => windowsNamed("Tornvale")[0] ?? "");
    await signIn(app, { server: server.url, email: EMAIL, password: PASSWORD }, () =>
      app.script(`window.__violations = [];
        window.__iconSources = new Set();
        document.addEventListener("securitypolicyviolation", (e) => window.__violations.push(e.violatedDirective + " " + e.blockedURI));
        new MutationObserver(() => {
          for (const img of document.querySelectorAll("[data-testid=item-icon-image]")) window.__iconSources.add(img.getAttribute("src"));
        }).observe(document.body, { childList: true, subtree: true });
        // Pictures asked for off the page count too.
        const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
        Object.defineProperty(HTMLImageElement.prototype, "src", { ...src, set(value) { window.__iconSources.add(String(value)); src.set.call(this, value); } });
        // Every picture of the page itself that failed to load (error events do not bubble).
        window.__failedPictures = [];
        document.addEventListener("error", (e) => { if (e.target instanceof HTMLImageElement) window.__failedPictures.push(e.target.getAttribute("src")); }, true);`),
    );
    await app.waitFor(async () => Number((await text(app, "[data-testid=item-count]"))?.split(" ")[0]) > 0);
  });
  after(async () => {
    await app?.stop();
    await server?.close();
  });

  /** Opens the item of that title and waits for its detail. */
  async function select(title) {
    const [[id]] = (await listedRows(app)).filter(([, row]) => row === title);
    await app.click(`[data-testid=item-row][data-item-id='${id}']`);
    await app.waitFor(async () => (await hash(app)) === `#/passwords/${id}`);
    // The detail is drawn a moment after the address moves.
    await app.waitFor(async () => (await text(app, "[data-testid=item-detail-title]")) === title);
    return id;
  }

  it("lists the category's items of both organizations in store order with the account and version", async () => {
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "5 all items");
    assert.deepEqual(
      (await listedRows(app)).map(([, title]) => title),
      ["GitHub", "Bank portal", "Router", "Mail", "Team wiki"],
    );
    assert.equal(await text(app, "[data-testid=account-name]"), "Ada Lovelace");
    assert.equal(await text(app, "[data-testid=plan-badge]"), "FREE");
    assert.equal(await app.waitFor(() => text(app, "[data-testid=sidebar-version]")), "Version 1.26.0");
    assert.deepEqual(await app.script(`return [...document.querySelectorAll("a[aria-current=page]")].map((a) => a.textContent)`), ["Passwords"]);
  });

  it("asks the favicon service for site icons within the page's policy and shows letter tiles while none arrives", async () => {
    const sources = await app.script("return [...window.__iconSources].sort()");
    const csp = await app.asyncScript(`const done = arguments[arguments.length - 1];
      fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));`);
    const origin = /img-src 'self' (https:\/\/\S+) data:/.exec(csp)?.[1];
    assert.ok(origin, csp);
    assert.deepEqual(
      sources,
      ["bank.example", "github.com", "mail.example.com", "wiki.example.org"].map((host) => `${origin}/ip3/${host}.ico`),
    );
    // No network here: no picture arrives, and every row keeps its letter.
    await app.waitFor(async () => (await app.script(`return document.querySelectorAll("[data-testid=item-icon-letter]").length`)) === 5);
    assert.deepEqual(await app.script("return window.__violations"), []);
    // A failing picture inside the page is drawn as the web view's broken-image box,
    // whose first use holds the list's next frame back for hundreds of milliseconds.
    assert.deepEqual(await app.script("return window.__failedPictures"), []);
  });

  it("filters by the shared search, leading blank included, and counts what stays", async () => {
    await app.type(await app.find("[data-testid=search-box]"), " wiki");
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "1 all items");
    assert.deepEqual((await listedRows(app)).map(([, title]) => title), ["Team wiki"]);
    // The text stays when moving to another page and filters there too.
    await app.click("a[href='#/notes']");
    await app.waitFor(async () => (await text(app, "[data-testid=item-list-empty]")) === "There is nothing here, yet...");
    assert.equal(await text(app, "[data-testid=item-count]"), "0 all items");
    await app.click("a[href='#/passwords']");
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "1 all items");
    await pointerAway(app);
    shoot("vault-list-search.png", await drawn(app, windowId));
    await app.type(await app.find("[data-testid=search-box]"), "\uE003".repeat(" wiki".length));
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "5 all items");
  });

  it("draws each note's tile with the first letter or digit of its title, and a neutral glyph without one", async () => {
    await app.click("a[href='#/notes']");
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === `${TILES.length + 2} all items`);
    const tiles = await app.script(
      `return [...document.querySelectorAll("[data-testid=item-row]")].map((row) => [
        row.querySelector(".truncate")?.textContent ?? "", row.querySelector("[data-testid=item-icon-letter]")?.textContent ?? null]);`,
    );
    assert.deepEqual(tiles.filter(([title]) => TILES.some(([tile]) => tile === title)), TILES);
  });

  it("finds a Turkish capital by its title in any case", async () => {
    await app.click("a[href='#/notes']");
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === `${TILES.length + 2} all items`);
    for (const query of ["izmir", "IZMIR", "İzmir", "İZMİR OFİS"]) {
      await retype(app, "[data-testid=search-box]", query);
      // The box and the list come from the same state: once the box shows the query, the list is its own.
      const shown = await app.waitFor(() =>
        app.script(`const box = document.querySelector("[data-testid=search-box]");
          return box.value === arguments[0] && [...document.querySelectorAll("[data-testid=item-row]")].map((row) => row.querySelector(".truncate").textContent);`, query),
      );
      assert.deepEqual(shown, ["İzmir ofis"], query);
    }
    await retype(app, "[data-testid=search-box]", "");
  });

  it("selects a clicked row, highlights it and shows its detail", async () => {
    const id = await select("Mail");
    assert.deepEqual(await app.script(`return [...document.querySelectorAll("[data-testid=item-row][aria-current=true]")].map((r) => r.dataset.itemId)`), [id]);
    await pointerAway(app);
    shoot("vault-layout.png", await drawn(app, windowId));
  });

  it("switches the favourite flag and the server stores it", async () => {
    const id = await select("Mail");
    await app.click("[data-testid=item-favorite]");
    await app.waitFor(async () => (await storedItem(server.url, id))?.is_favorite === true);
    await app.waitFor(() => app.script(`return document.querySelector("[data-testid=item-row][data-item-id='${id}']").textContent.includes("★")`));
    assert.equal((await storedItem(server.url, id)).plaintext.name, "Mail");
  });

  it("shows the web view's confirmation in the window; a refusal leaves the item and the route", async () => {
    const id = await select("Mail");
    // The pointer rests where the click will press, so that its hover look is in both pictures.
    const [x, y] = await app.script(`const r = document.querySelector("[data-testid=item-delete]").getBoundingClientRect();
      return [Math.round(r.x + r.width / 2), Math.round(r.y + r.height / 2)];`);
    await app.movePointer(x, y);
    const before = await drawn(app, windowId);
    await app.click("[data-testid=item-delete]");
    assert.equal(await app.waitFor(() => app.alertText()), "Delete?");
    // The X server's picture of the window holds the dialog that WebKit draws over the page.
    const during = await app.waitFor(() => {
      const now = captureWindow(windowId);
      return !readPpm(now).rgb.equals(readPpm(before).rgb) && now;
    });
    shoot("vault-delete-confirm.png", during);
    await app.dismissAlert();

    assert.equal(await hash(app), `#/passwords/${id}`);
    assert.equal(await text(app, "[data-testid=item-detail-title]"), "Mail");
    assert.ok((await listedRows(app)).some(([rowId]) => rowId === id));
    assert.notEqual(await storedItem(server.url, id), null);
  });

  it("deletes on consent and goes back to the list", async () => {
    const count = Number((await text(app, "[data-testid=item-count]")).split(" ")[0]);
    const id = await select("Mail");
    await app.click("[data-testid=item-delete]");
    assert.equal(await app.waitFor(() => app.alertText()), "Delete?");
    await app.acceptAlert();
    await app.waitFor(async () => (await hash(app)) === "#/passwords");
    assert.equal(await text(app, "[data-testid=item-count]"), `${count - 1} all items`);
    assert.equal(await storedItem(server.url, id), null);
  });

  it("locks to the unlock screen, loads the items again after unlock, and logs out to sign-in", async () => {
    const count = await text(app, "[data-testid=item-count]");
    await app.click("[data-testid=lock-vault]");
    await unlock(app, PASSWORD);
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === count, 30000);
    await app.click("[data-testid=sign-out]");
    await app.waitFor(async () => (await hash(app)) === "#/login");
  });

  it("keeps the search through a lock, and a sign-out gives the next account an empty search box", async () => {
    const search = () => app.script(`return document.querySelector("[data-testid=search-box]").value`);
    await app.type(await app.find("[data-testid=search-box]"), "wiki");
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "1 all items");
    await app.click("[data-testid=lock-vault]");
    await unlock(app, PASSWORD);
    await app.waitFor(() => app.script(`return document.querySelector("[data-testid=vault-layout]") !== null`), 30000);
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "1 all items", 30000);
    assert.equal(await search(), "wiki");

    await app.click("[data-testid=sign-out]");
    await app.waitFor(async () => (await hash(app)) === "#/login");
    // The same page life: the form keeps the server's address, only the account changes.
    await fillSignIn(app, { email: OTHER_EMAIL, password: PASSWORD });
    await app.click(SUBMIT);
    await app.waitFor(async () => (await text(app, "[data-testid=item-count]")) === "2 all items", 30000);
    assert.equal(await search(), "");
    assert.deepEqual((await listedRows(app)).map(([, title]) => title).sort(), ["Bus pass", "Zephyr gym"]);
  });
});
