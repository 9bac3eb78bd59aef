// Steps that several end-to-end files take in the real window: reading the
// application log, waiting for a route or a text, signing in, answering the
// system's file choosers and keeping screenshots.
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { createVaultServer } from "../vault-server/server.mjs";

export const EMAIL_FIELD = "input[type=email]";
export const PASSWORD_FIELD = "input[autocomplete=current-password]";
export const SUBMIT = "button[type=submit]";

/** A test vault server on a free port with these accounts. */
export async function startVault(accounts) {
  const vault = createVaultServer();
  const { url: base } = await vault.listen(0);
  for (const account of accounts) await vault.addAccount(account);
  return { vault, base };
}

/** The application log's records, oldest first. */
export function appLog(app) {
  const file = join(app.home, "data", "io.tornvale.desktop", "logs", "tornvale.ndjson");
  return existsSync(file) ? readFileSync(file, "utf8").trim().split("\n").map((line) => JSON.parse(line)) : [];
}

export const route = (app) => app.script("return location.hash");
export async function waitRoute(app, hash, timeoutMs = 30000) {
  try {
    await app.waitFor(async () => (await route(app)) === hash, timeoutMs);
  } catch (error) {
    // What the page did last tells a slow machine from a wrong turn.
    const events = appLog(app).slice(-12).map((r) => `${r.event} ${JSON.stringify(r.fields ?? {})}`);
    throw new Error(`${error.message}; waiting for ${hash} at ${await route(app).catch(() => "?")}; last records:\n${events.join("\n")}`);
  }
}
export const bodyText = (app) => app.script("return document.body.textContent");
export const waitText = (app, text, timeoutMs = 30000) => app.waitFor(async () => (await bodyText(app)).includes(text), timeoutMs);

export async function fillSignIn(app, { email, password, server }) {
  await app.waitFor(() => app.script("return document.querySelector(arguments[0]) !== null", EMAIL_FIELD), 30000);
  // A later sign-in finds the last address already filled in.
  for (const [css, text] of [[EMAIL_FIELD, email], [PASSWORD_FIELD, password]]) {
    if (!text) continue;
    const field = await app.find(css);
    await app.clear(field);
    await app.type(field, text);
  }
  if (server) {
    await app.clickElement(await app.button("Server"));
    const field = await app.find("input[type=url]");
    await app.clear(field);
    await app.type(field, server);
  }
}

/**
 * Ends whatever session the window shows (the vault, or the unlock screen) and waits
 * for the sign-in screen. The secret store outlives each test's home, so a session
 * that one test leaves behind would be restored by the next start.
 */
export async function endSession(app) {
  const shown = await app.waitFor(
    () =>
      app.script(`if (document.querySelector("[data-testid=sign-out]")) return "vault";
        if (document.querySelector(arguments[0])) return "login";
        if (document.body.textContent.includes("Sign out / use a different account")) return "unlock";
        return null;`, EMAIL_FIELD),
    30000,
  );
  if (shown === "vault") await app.click("[data-testid=sign-out]");
  if (shown === "unlock") await app.clickElement(await app.button("Sign out / use a different account"));
  await waitRoute(app, "#/login");
}

/**
 * The window for the next test, on the sign-in screen: the one the last test left,
 * or a new one from `start` when that one is stuck (a dialog left open, a page that
 * no longer answers). Each test starts here, whatever the one before it did.
 */
export async function atSignIn(app, start) {
  if (app) {
    try {
      await endSession(app);
      return app;
    } catch (error) {
      console.warn(`a new window for the next test: ${error.message.split("\n")[0]}`);
      await app.stop().catch(() => {});
    }
  }
  const fresh = await start();
  await endSession(fresh);
  return fresh;
}

/** Signs in and waits for the vault. */
export async function signIn(app, credentials) {
  await endSession(app);
  await fillSignIn(app, credentials);
  await app.click(SUBMIT);
  await waitRoute(app, "#/passwords", 60000);
}

// WebDriver key codes: Control held until the null key, then Backspace.
const CLEAR_FIELD = "\uE009a\uE000\uE003";

/** Replaces a field's text as the keyboard would. */
export async function retype(app, css, text) {
  const element = await app.find(css);
  await app.type(element, CLEAR_FIELD);
  if (text) await app.type(element, text);
}

/** Clicks an element once the page has drawn it. */
export async function press(app, css) {
  await app.waitFor(() => app.script("return document.querySelector(arguments[0]) !== null", css), 30000);
  await app.click(css);
}

/** Opens the item of that title from the list of the page shown. */
export async function openItem(app, title) {
  const id = await app.waitFor(
    () =>
      app.script(
        `const row = [...document.querySelectorAll("[data-testid=item-row]")].find((r) => r.textContent.includes(arguments[0]));
         return row ? row.dataset.itemId : null;`,
        title,
      ),
    30000,
  );
  await app.click(`[data-testid=item-row][data-item-id='${id}']`);
  await app.waitFor(async () => (await app.script("return document.querySelector('[data-testid=item-detail-title]')?.textContent")) === title);
  return id;
}

/** Follows a sidebar link to one of the vault's pages. */
export async function openPage(app, hash) {
  const link = `a[href='${hash}']`;
  await app.waitFor(() => app.script("return document.querySelector(arguments[0]) !== null", link));
  await app.click(link);
  await waitRoute(app, hash);
}

/** Picks an option of one of the page's drop-down lists, named by its label, and waits until it shows. */
export async function chooseOption(app, label, option) {
  await app.clickElement(await app.find(`button[aria-label='${label}']`));
  // The option in this list: other buttons may carry the same text (the sidebar's "Lock").
  const options = `[role=listbox][aria-label='${label}'] [role=option]`;
  const index = await app.script("return [...document.querySelectorAll(arguments[0])].findIndex((o) => o.textContent === arguments[1])", options, option);
  await app.clickElement(await app.find(`${options}:nth-child(${index + 1})`));
  await app.waitFor(async () => (await app.script("return document.querySelector(arguments[0]).textContent", `button[aria-label='${label}']`)) === option);
}

/** What another program on the same display reads from the clipboard. */
export function systemClipboard() {
  const run = spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

export function xdotool(...args) {
  return execFileSync("xdotool", args, { encoding: "utf8" }).trim();
}

/** The id of the top-level window with exactly this title, or "" while there is none. */
export function windowNamed(name) {
  try {
    return xdotool("search", "--name", `^${name}$`).split("\n").find((id) => xdotool("getwindowname", id) === name) ?? "";
  } catch {
    return "";
  }
}

/**
 * Gives the keyboard to the top-level window of that title (a system file chooser)
 * once it is on screen and has taken the focus; its window id.
 */
export async function focusWindow(app, title) {
  const id = await app.waitFor(() => {
    const found = windowNamed(title);
    try {
      return found && xdotool("search", "--onlyvisible", "--name", `^${title}$`).split("\n").includes(found) && found;
    } catch {
      return "";
    }
  });
  xdotool("windowfocus", "--sync", id);
  await app.waitFor(() => xdotool("getwindowfocus") === id);
  return id;
}

/** Types a path into the system's file chooser of that title and accepts it. */
export async function answerFileChooser(app, title, path) {
  await focusWindow(app, title);
  // Ctrl+L opens the location field in both the open and the save chooser.
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "5", path);
  xdotool("key", "--clearmodifiers", "Return");
  await app.waitFor(() => windowNamed(title) === "");
}

/** Chooses a folder in the system's folder chooser of that title. */
export async function chooseFolder(app, title, folder) {
  await focusWindow(app, title);
  // Without a folder proposed the chooser opens on its recent files, where a typed
  // folder is not taken; Alt+Home leaves them for the home folder. A typed folder
  // that ends in a slash is then chosen by Return at once, whether or not the chooser
  // has listed any folder yet: every key is handled in the order it was sent.
  xdotool("key", "--clearmodifiers", "alt+Home");
  xdotool("key", "--clearmodifiers", "ctrl+l");
  xdotool("key", "--clearmodifiers", "ctrl+a");
  xdotool("type", "--delay", "5", `${folder}/`);
  xdotool("key", "--clearmodifiers", "Return");
  await app.waitFor(() => windowNamed(title) === "");
}

/**
 * Keeps a picture of the window in TORNVALE_SCREENSHOTS (when set) as NAME-THEME.png for
 * each theme, with nothing focused or under the pointer and no toast left.
 */
export async function shoot(app, name, themes = ["dark", "light"]) {
  const dir = process.env.TORNVALE_SCREENSHOTS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  await app.script("document.activeElement?.blur()");
  await app.movePointer(1, 1);
  await app.waitFor(() => app.script("return document.querySelector('[aria-live]') === null"));
  const wasDark = await app.script("return document.documentElement.classList.contains('dark')");
  for (const theme of themes) {
    await app.script("document.documentElement.classList.toggle('dark', arguments[0] === 'dark')", theme);
    // The colour transitions end before the picture.
    await new Promise((r) => setTimeout(r, 400));
    const file = themes.length === 1 ? `${name}.png` : `${name}-${theme}.png`;
    writeFileSync(join(dir, file), await app.screenshot());
  }
  await app.script("document.documentElement.classList.toggle('dark', arguments[0])", wasDark);
}
