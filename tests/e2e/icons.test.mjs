// Site icons in the real window while the icon service never answers: the web
// view's own loads go to a local proxy that accepts every connection and holds it.
// Every row shows its letter from the first frame in which it is drawn, in the
// list and in the first search of the page life, and keeps it while the loads hang.
import assert from "node:assert/strict";
import { createServer } from "node:net";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { atSignIn, EMAIL_FIELD, fillSignIn, startVault, SUBMIT, waitRoute } from "./screens.mjs";
import { listedRows } from "./vaultApp.mjs";

const EMAIL = "icons@tornvale.test";
const PASSWORD = "correct horse battery staple";

const login = (name, host) => ({
  item_type: 1,
  metadata: { name, uri_hint: host },
  data: { name, username: "user@example.com", password: "pw", notes: "", uris: [{ uri: `https://${host}/`, match: null }] },
});
// More rows than fit in view, each of its own host: the search shows rows, and
// asks for icons, that the list had not drawn.
const ITEMS = [
  ...Array.from({ length: 100 }, (_, i) => login(`Alpha ${i}`, `alpha${i}.example`)),
  ...Array.from({ length: 10 }, (_, i) => login(`Omega ${i}`, `omega${i}.example`)),
];
const SEARCH = "omega";

/** A proxy that accepts every connection, reads the request and never answers. */
async function holdingProxy() {
  const requests = [];
  const sockets = new Set();
  const server = createServer((socket) => {
    sockets.add(socket);
    socket.once("data", (data) => requests.push(data.toString("latin1").split("\r\n")[0]));
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}`,
    requests,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        server.close(resolve);
      }),
  };
}

// Installed before the vault is shown. At every frame it reads the rows as they are
// about to be painted: a row has its letter when its tile shows the first letter of
// its title (or its picture has arrived). It keeps the first frame with rows, the
// first frame of the search, and every frame in which some row lacked its letter;
// and every picture address the page asked for, off the page or in it.
const PROBE = `
  const probe = (window.__iconProbe = { firstList: null, firstSearch: null, lacking: [], asked: [], failedPictures: [] });
  const src = Object.getOwnPropertyDescriptor(HTMLImageElement.prototype, "src");
  Object.defineProperty(HTMLImageElement.prototype, "src", { ...src, set(value) { probe.asked.push(String(value)); src.set.call(this, value); } });
  document.addEventListener("error", (e) => { if (e.target instanceof HTMLImageElement) probe.failedPictures.push(e.target.getAttribute("src")); }, true);
  const frame = () => {
    const rows = [...document.querySelectorAll("[data-testid=item-row]")].map((row) => {
      const title = row.querySelector(".truncate")?.textContent ?? "";
      const tile = row.querySelector("[data-testid=item-icon-letter]")?.textContent ?? null;
      const picture = row.querySelector("[data-testid=item-icon-image]") !== null;
      return { title, hasLetter: picture || tile === title.charAt(0).toUpperCase() };
    });
    if (rows.length > 0) {
      const lacking = rows.filter((row) => !row.hasLetter).map((row) => row.title);
      const query = document.querySelector("[data-testid=search-box]")?.value ?? "";
      probe.firstList ??= { rows: rows.length, lacking };
      if (query && !probe.firstSearch && rows.every((row) => row.title.toLowerCase().includes(query.toLowerCase()))) {
        probe.firstSearch = { rows: rows.length, lacking };
      }
      if (lacking.length > 0) probe.lacking.push(lacking);
    }
    requestAnimationFrame(frame);
  };
  requestAnimationFrame(frame);`;

describe("site icons that never arrive", () => {
  let proxy;
  let vault;
  let base;
  let app;

  before(async () => {
    proxy = await holdingProxy();
    ({ vault, base } = await startVault([{ email: EMAIL, password: PASSWORD, organizations: [{ name: "Personal", is_personal: true, items: ITEMS }] }]));
  });
  beforeEach(async () => {
    app = await atSignIn(app, () => AppSession.start({ env: { TORNVALE_TEST_WEB_PROXY: proxy.url } }));
  });
  after(async () => {
    await app?.stop();
    await vault?.close();
    await proxy?.close();
  });

  const probe = () => app.script("return window.__iconProbe");
  // The page has asked for these hosts' icons, and the icon service's connection is held open.
  async function loadsHeld(hosts) {
    const held = async () => {
      const { asked } = await probe();
      const origins = new Set(asked.map((address) => new URL(address).host));
      const askedAll = hosts.every((host) => asked.some((address) => address.endsWith(`/ip3/${host}.ico`)));
      return askedAll && origins.size > 0 && [...origins].every((origin) => proxy.requests.some((line) => line.startsWith(`CONNECT ${origin}:443 `)));
    };
    try {
      await app.waitFor(held, 30000);
    } catch (error) {
      const { asked } = await probe();
      throw new Error(`${error.message}; hosts ${hosts.join(" ")}; asked ${asked.join(" ")}; proxy saw ${proxy.requests.join(" | ")}`);
    }
    // Two more frames drawn while the loads hang.
    await app.asyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(() => done()));");
  }

  it("draws every row's letter from the first frame of the list and of the first search, and keeps it", async () => {
    // A new page life on the sign-in screen: no host's icon has been asked for yet.
    await app.script("window.__beforeReload = true; location.reload();");
    await app.waitFor(() => app.script("return !window.__beforeReload && document.querySelector(arguments[0]) !== null", EMAIL_FIELD));
    await fillSignIn(app, { email: EMAIL, password: PASSWORD, server: base });
    await app.script(PROBE);
    await app.click(SUBMIT);
    await waitRoute(app, "#/passwords", 60000);
    await app.waitFor(async () => (await app.script(`return document.querySelector("[data-testid=item-count]")?.textContent`)) === "110 all items");

    await app.waitFor(async () => (await probe()).firstList !== null);
    // "Alpha 12" is the item of alpha12.example.
    const shownHosts = async () => (await listedRows(app)).map(([, title]) => `${title.toLowerCase().replace(" ", "")}.example`);
    const listHosts = await shownHosts();
    assert.ok(listHosts.length < ITEMS.length - 10, `${listHosts.length} rows drawn: the search would show no new row`);
    await loadsHeld(listHosts);

    await app.type(await app.find("[data-testid=search-box]"), SEARCH);
    await app.waitFor(async () => (await app.script(`return document.querySelector("[data-testid=item-count]")?.textContent`)) === "10 all items");
    await app.waitFor(async () => (await probe()).firstSearch !== null);
    const searchHosts = await shownHosts();
    assert.ok(searchHosts.some((host) => !listHosts.includes(host)), "the search shows no row that the list had not drawn");
    await loadsHeld(searchHosts);

    const seen = await probe();
    assert.deepEqual(seen.firstList.lacking, [], "rows without their letter in the list's first frame");
    assert.deepEqual(seen.firstSearch.lacking, [], "rows without their letter in the first frame of the search");
    assert.deepEqual(seen.lacking, [], "frames in which some row lacked its letter");
    // The pictures were asked for off the page: none of the page's own failed into a broken-image box.
    assert.deepEqual(seen.failedPictures, []);
    // One load per host, however often its rows were drawn.
    assert.equal(seen.asked.length, new Set(seen.asked).size, seen.asked.join("\n"));
  });
});
