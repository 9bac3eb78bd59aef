// The real window against the test vault server: an account with items, sign-in
// and unlock through the screens, and pictures of what the X server shows.
import { execFileSync } from "node:child_process";
import { deflateSync } from "node:zlib";
import { createVaultServer } from "../vault-server/server.mjs";

/** A vault server on 127.0.0.1 with one account; `seed` is the account's seed (organizations and items). */
export async function startVault(seed) {
  const vault = createVaultServer();
  const { url } = await vault.listen(0);
  const account = await vault.addAccount(seed);
  return { vault, url, account, close: () => vault.close() };
}

/** The test server's own reading of a stored item: GET /__test/items/:id. */
export async function storedItem(url, id) {
  const res = await fetch(`${url}/__test/items/${encodeURIComponent(id)}`);
  return res.ok ? res.json() : null;
}

/**
 * Signs in through the sign-in screen and waits for the vault layout;
 * `beforeSubmit` runs in the freshly loaded page before the form is sent.
 */
export async function signIn(app, { server, email, password }, beforeSubmit = async () => {}) {
  await app.script(
    `localStorage.setItem("server", arguments[0]); localStorage.setItem("email", arguments[1]);
     window.__beforeReload = true; location.hash = "#/login"; location.reload();`,
    server,
    email,
  );
  // The page that asked for the reload must be gone, or the typing lands in it.
  await app.waitFor(() => app.script(`return !window.__beforeReload && document.querySelector("form input[type=password]") !== null`));
  await beforeSubmit();
  await app.type(await app.find("form input[type=password]"), password);
  await app.click("form button[type=submit]");
  await app.waitFor(() => app.script(`return document.querySelector("[data-testid=vault-layout]") !== null`), 30000);
}

/** Unlocks through the unlock screen. */
export async function unlock(app, password) {
  await app.waitFor(() => app.script(`return location.hash === "#/unlock" && document.querySelector("form input[type=password]") !== null`));
  await app.type(await app.find("form input[type=password]"), password);
  await app.click("form button[type=submit]");
}

/** Rows of the item list as drawn: [id, title]. */
export function listedRows(app) {
  return app.script(
    `return [...document.querySelectorAll("[data-testid=item-row]")].map((row) => [row.dataset.itemId, row.querySelector(".truncate")?.textContent ?? ""]);`,
  );
}

/** What the X server shows of a window (web view overlays included), as a binary PPM image. */
export function captureWindow(windowId) {
  const tool = process.env.TORNVALE_WINDOW_CAPTURE;
  if (!tool) throw new Error("TORNVALE_WINDOW_CAPTURE must name the window_capture helper");
  return execFileSync(tool, [windowId], { maxBuffer: 64 * 1024 * 1024 });
}

/** The pixels of a binary PPM (P6, 8 bits) image: {width, height, rgb}. */
export function readPpm(ppm) {
  const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 64).toString("latin1"));
  if (!header) throw new Error("not a binary PPM image");
  return { width: Number(header[1]), height: Number(header[2]), rgb: ppm.subarray(header[0].length) };
}

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const byte of bytes) c = CRC_TABLE[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const body = Buffer.concat([Buffer.from(type, "latin1"), data]);
  const length = Buffer.alloc(4);
  length.writeUInt32BE(data.length);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([length, body, crc]);
}

/** A PPM image as a PNG file (8-bit RGB, no filter). */
export function ppmToPng(ppm) {
  const { width, height, rgb } = readPpm(ppm);
  const stride = width * 3;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) rgb.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  const head = Buffer.alloc(13);
  head.writeUInt32BE(width, 0);
  head.writeUInt32BE(height, 4);
  head.set([8, 2, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", head),
    chunk("IDAT", deflateSync(raw)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}
