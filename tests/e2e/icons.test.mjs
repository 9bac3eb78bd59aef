// Site icons in the real window: the web view's own loads go to a local proxy.
// While the icon service never answers (the proxy accepts every connection and
// holds it), every row shows its letter from the first frame in which it is drawn,
// in the list and in the first search of the page life, and keeps it while the
// loads hang. When a slow service answers every host, every row ends with its picture.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer as createHttpServer } from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createSecureContext, TLSSocket } from "node:tls";
import { after, before, beforeEach, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { atSignIn, EMAIL_FIELD, fillSignIn, signIn, startVault, SUBMIT, waitRoute } from "./screens.mjs";
import { listedRows, ppmToPng } from "./vaultApp.mjs";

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
// What the page loads at once (the web view's connections to one host over HTTP/1.1).
const ICON_LOADS_AT_ONCE = 6;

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
  // The page has asked for as many of these hosts' icons as load at once (the rest
  // wait their turn), and the icon service's connection is held open.
  async function loadsHeld(hosts) {
    const held = async () => {
      const { asked } = await probe();
      const origins = new Set(asked.map((address) => new URL(address).host));
      const askedFor = hosts.filter((host) => asked.some((address) => address.endsWith(`/ip3/${host}.ico`)));
      return askedFor.length >= Math.min(hosts.length, ICON_LOADS_AT_ONCE) && origins.size > 0 &&
        [...origins].every((origin) => proxy.requests.some((line) => line.startsWith(`CONNECT ${origin}:443 `)));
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

// The icon service's host in the test build (its VITE_TORNVALE_FAVICON_ORIGIN default).
const ICON_HOST = "icons.tornvale.io";
const ICON_DELAY_MS = 300;
const ONE_PIXEL = ppmToPng(Buffer.concat([Buffer.from("P6\n1 1\n255\n"), Buffer.from([0x57, 0x07, 0xff])]));

/**
 * The icon service behind a proxy: it takes each CONNECT to the icon host, speaks
 * TLS with a certificate made for this run (which the test build's web view is
 * told to accept) and answers every icon over HTTP/1.1 after ICON_DELAY_MS.
 */
async function slowIconService() {
  const folder = mkdtempSync(join(tmpdir(), "tornvale-icons-"));
  const key = join(folder, "key.pem");
  const certificate = join(folder, "certificate.pem");
  execFileSync("openssl", ["req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
    "-keyout", key, "-out", certificate, "-days", "2", "-subj", `/CN=${ICON_HOST}`, "-addext", `subjectAltName=DNS:${ICON_HOST}`],
  { stdio: "ignore" });
  const secureContext = createSecureContext({ key: readFileSync(key), cert: readFileSync(certificate) });
  const asked = new Map();
  const icons = createHttpServer((request, response) => {
    const host = /^\/ip3\/(.+)\.ico$/.exec(request.url ?? "")?.[1];
    if (host) asked.set(host, (asked.get(host) ?? 0) + 1);
    setTimeout(() => {
      if (!host) return response.writeHead(404).end();
      response.writeHead(200, { "content-type": "image/png", "cache-control": "max-age=86400" }).end(ONE_PIXEL);
    }, ICON_DELAY_MS);
  });
  const sockets = new Set();
  const proxy = createServer((socket) => {
    sockets.add(socket);
    socket.on("error", () => {});
    socket.on("close", () => sockets.delete(socket));
    socket.once("data", (head) => {
      if (!head.toString("latin1").startsWith(`CONNECT ${ICON_HOST}:443 `)) return socket.end("HTTP/1.1 502 Bad Gateway\r\n\r\n");
      socket.write("HTTP/1.1 200 Connection Established\r\n\r\n");
      const tls = new TLSSocket(socket, { isServer: true, secureContext, ALPNProtocols: ["http/1.1"] });
      tls.on("error", () => {});
      icons.emit("connection", tls);
    });
  });
  await new Promise((resolve) => proxy.listen(0, "127.0.0.1", resolve));
  return {
    url: `http://127.0.0.1:${proxy.address().port}`,
    certificate,
    asked,
    close: () =>
      new Promise((resolve) => {
        for (const socket of sockets) socket.destroy();
        icons.close();
        proxy.close(() => {
          rmSync(folder, { recursive: true, force: true });
          resolve();
        });
      }),
  };
}

describe("site icons from a slow icon service", () => {
  const email = "slow-icons@tornvale.test";
  // Far more hosts than the web view loads at once, each answered late.
  const hosts = Array.from({ length: 300 }, (_, i) => `site${String(i).padStart(3, "0")}.example`);
  let service;
  let vault;
  let base;
  let app;

  before(async () => {
    service = await slowIconService();
    const items = hosts.map((host) => login(host.replace(".example", ""), host));
    ({ vault, base } = await startVault([{ email, password: PASSWORD, organizations: [{ name: "Personal", is_personal: true, items }] }]));
  });
  beforeEach(async () => {
    const env = { TORNVALE_TEST_WEB_PROXY: service.url, TORNVALE_TEST_WEB_CERTIFICATE: service.certificate };
    app = await atSignIn(app, () => AppSession.start({ env }));
  });
  after(async () => {
    await app?.stop();
    await vault?.close();
    await service?.close();
  });

  // Every drawn row's icon: its title, and "picture", "pending" or "failed".
  const drawnIcons = () =>
    app.script(`return [...document.querySelectorAll("[data-testid=item-row]")].map((row) => [
      row.querySelector(".truncate")?.textContent ?? "",
      row.querySelector("[data-testid=item-icon-image]") ? "picture" : row.querySelector("[data-icon-outcome]")?.dataset.iconOutcome,
    ]);`);
  const scrollTo = (top) =>
    app.asyncScript(
      `const [top, done] = arguments; document.querySelector("[data-testid=item-list-body]").scrollTop = top;
       requestAnimationFrame(() => requestAnimationFrame(() => done()));`,
      top,
    );

  it("ends every row of a host that answered with its picture, however many rows asked at once", async () => {
    await signIn(app, { email, password: PASSWORD, server: base });
    await app.waitFor(async () => (await app.script(`return document.querySelector("[data-testid=item-count]")?.textContent`)) === "300 all items");
    const { view, height } = await app.script(
      `const body = document.querySelector("[data-testid=item-list-body]"); return { view: body.clientHeight, height: body.scrollHeight };`,
    );
    // A fast scroll through the whole list: every row is drawn, and asks for its icon, for a frame or two.
    for (let top = 0; top < height; top += view) await scrollTo(top);

    // Then view by view from the top: each drawn row settles, and none may have failed.
    const settled = new Map();
    for (let top = 0; top < height; top += view) {
      await scrollTo(top);
      await app.waitFor(async () => {
        const icons = await drawnIcons();
        for (const [title, outcome] of icons) if (outcome !== "pending") settled.set(title, outcome);
        return icons.every(([, outcome]) => outcome !== "pending");
      }, 120000);
    }
    const failed = [...settled].filter(([, outcome]) => outcome !== "picture").map(([title]) => title);
    assert.deepEqual(failed, [], `${failed.length} rows without their picture`);
    assert.equal(settled.size, hosts.length);
    assert.deepEqual(hosts.filter((host) => !service.asked.has(host)), [], "hosts whose icon was never asked for");
  });
});
