// A lock or logout while the keyring's collection is locked, in the real window
// against the test server and the test session's gnome-keyring. The keyring asks
// to be unlocked before each write (a prompt of its own on the display); the user
// refuses. The session still ends on screen at once, the user is told that the
// secret store kept something, the log says so instead of a success, and no later
// start opens the vault from what the store kept: not while the keyring stays
// locked, nor once the user unlocks it, when the leftovers are removed.
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { AppSession, removeHome } from "./harness.mjs";
import { appLog, route, signIn, startVault, waitRoute } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const SERVICE = "io.tornvale.desktop";
// What scripts/with-test-session.sh unlocks the keyring with.
const KEYRING_PASSWORD = "tornvale-test";
const PROMPT_TITLE = "Unlock Login Keyring";
const NOT_CLEARED = "The system's secret store could not be cleared. The next start will not open the vault from it and will try again.";

function secretService(objectPath, method, ...args) {
  return execFileSync(
    "gdbus",
    ["call", "--session", "--dest", "org.freedesktop.secrets", "--object-path", objectPath, "--method", method, ...args],
    { encoding: "utf8" },
  );
}

/** The collection behind the "default" alias, where the application's entries live. */
function defaultCollection() {
  const answer = secretService("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.ReadAlias", "default");
  const path = /'([^']+)'/.exec(answer)?.[1];
  assert.ok(path && path !== "/", answer);
  return path;
}

const collectionLocked = (path) =>
  /true/.test(secretService(path, "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked"));

// Through the Secret Service itself: `secret-tool lock` can hang.
function lockCollection(path) {
  secretService("/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock", `['${path}']`);
  assert.ok(collectionLocked(path));
}

// Never waits on a prompt that went away meanwhile: the answers run beside a window that waits for them.
const xdotool = (...args) => execFileSync("xdotool", args, { encoding: "utf8", timeout: 10_000 }).trim();

/** The keyring's unlock prompts on the display. */
function promptsShown() {
  try {
    return xdotool("search", "--onlyvisible", "--name", `^${PROMPT_TITLE}$`).split("\n").filter(Boolean);
  } catch {
    return [];
  }
}

/**
 * Answers every unlock prompt of the keyring as the user would, until stopped:
 * `answer` "refuse" cancels it, "unlock" types the keyring's password. A prompt is
 * answered again while it stays on screen (a key sent before it took the focus is lost).
 */
function answerPrompts(answer) {
  let stopped = false;
  const prompts = { answer, answered: 0 };
  const loop = (async () => {
    while (!stopped) {
      for (const id of promptsShown()) {
        try {
          xdotool("windowfocus", "--sync", id);
          if (prompts.answer === "unlock") {
            xdotool("key", "--clearmodifiers", "ctrl+a");
            xdotool("type", "--delay", "5", KEYRING_PASSWORD);
          }
          xdotool("key", "--clearmodifiers", prompts.answer === "unlock" ? "Return" : "Escape");
          prompts.answered++;
        } catch {
          // Gone meanwhile: answered by an earlier key.
        }
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  })();
  prompts.stop = async () => {
    stopped = true;
    await loop;
  };
  return prompts;
}

/**
 * Unlocks the collection as a user would: a write into it asks for the password,
 * which the prompt is given.
 */
async function unlockCollection(path) {
  if (!collectionLocked(path)) return;
  const prompts = answerPrompts("unlock");
  try {
    const write = spawn("secret-tool", ["store", "--label=unlock", "service", `${SERVICE}.test`, "username", "unlock"], { stdio: ["pipe", "ignore", "ignore"] });
    write.stdin.end("unlock");
    await new Promise((resolve) => write.once("exit", resolve));
    assert.ok(!collectionLocked(path), "the keyring stayed locked");
  } finally {
    await prompts.stop();
    spawnSync("secret-tool", ["clear", "service", `${SERVICE}.test`]);
  }
}

/** The secret-store entry of this account, or null (the collection must be unlocked). */
function storedSecret(account) {
  const found = spawnSync("secret-tool", ["lookup", "service", SERVICE, "username", account], { encoding: "utf8" });
  return found.status === 0 ? found.stdout : null;
}

const events = (records) => records.map((r) => r.event);

/**
 * Notes in the page, in order, each route the window shows and each toast it
 * raises: a toast goes after 4 s, and the window may be busy with the keyring then.
 */
const WATCH_SCREEN = `window.__shown = [];
  let last = location.hash;
  const note = () => {
    if (location.hash !== last) window.__shown.push("route " + (last = location.hash));
    for (const toast of document.querySelectorAll("[data-toast-type]")) {
      const seen = "toast " + toast.dataset.toastType + " " + toast.textContent;
      if (!window.__shown.includes(seen)) window.__shown.push(seen);
    }
  };
  new MutationObserver(note).observe(document.body, { childList: true, subtree: true, characterData: true });`;

describe("a lock or logout that the locked keyring refuses", () => {
  let vault;
  let base;
  let collection;

  before(async () => {
    ({ vault, base } = await startVault([
      { email: "refused-lock@example.test", password: PASSWORD },
      { email: "refused-logout@example.test", password: PASSWORD },
    ]));
    collection = defaultCollection();
  });
  after(async () => {
    await vault?.close();
  });
  beforeEach(() => {
    spawnSync("secret-tool", ["clear", "service", SERVICE]);
  });
  // Every later test needs the keyring open, whatever this one did.
  afterEach(async () => {
    await unlockCollection(collection);
    spawnSync("secret-tool", ["clear", "service", SERVICE]);
  });

  for (const { action, email, press, ended, failure, success, start, bundleLeft } of [
    {
      action: "lock",
      email: "refused-lock@example.test",
      press: "[data-testid=lock-vault]",
      ended: "#/unlock",
      failure: "auth.lock_secret_store_failed",
      success: "auth.lock_success",
      // Unlocked again, the start takes the bundle as locked and writes it so.
      start: "#/unlock",
      bundleLeft: ["access_token", "refresh_token", "protected_user_key"],
    },
    {
      action: "logout",
      email: "refused-logout@example.test",
      press: "[data-testid=sign-out]",
      ended: "#/login",
      failure: "auth.logout_secret_store_failed",
      success: "auth.logout_success",
      start: "#/login",
      bundleLeft: null,
    },
  ]) {
    it(`a ${action} ends the session at once and no later start opens the vault, until the leftovers are removed`, async () => {
      let app = await AppSession.start();
      const home = app.home;
      // Answered for the whole test: a window waits for the keyring's answer.
      const prompts = answerPrompts("refuse");
      try {
        await signIn(app, { email, password: PASSWORD, server: base });
        assert.ok(storedSecret(email));
        await app.script(WATCH_SCREEN);
        lockCollection(collection);

        await app.click(press);
        await app.waitFor(() => appLog(app).some((r) => r.event === failure || r.event === success));
        assert.ok(prompts.answered > 0, "the keyring asked to be unlocked");
        const records = appLog(app);
        assert.ok(!events(records).includes(success), events(records).join(", "));
        assert.deepEqual(records.filter((r) => r.event === failure).map((r) => r.level), ["error"]);
        await app.waitFor(async () => (await app.script("return window.__shown")).some((s) => s.startsWith("toast ")));
        // The screen changed before the store had answered: the toast came after it.
        assert.deepEqual(await app.script("return window.__shown"), [`route ${ended}`, `toast error ${NOT_CLEARED}`]);
        assert.equal(await route(app), ended);
        const logText = JSON.stringify(records);
        assert.ok(!logText.includes(email) && !logText.includes(PASSWORD));
        await app.stop({ keepHome: true });

        // Still locked: the start reads nothing and opens nothing.
        let seen = appLog(app).length;
        app = await AppSession.start({ home });
        await waitRoute(app, "#/login");
        // It tried the removals again, and the store still refused them.
        await app.waitFor(() => ["auth.restore_no_session", "secure_storage.ended_session_clear_failed"].every((e) => events(appLog(app).slice(seen)).includes(e)));
        await app.stop({ keepHome: true });
        assert.ok(collectionLocked(collection));

        // The user unlocks the keyring when the next start asks: the start takes the
        // bundle as the lock or logout left it and removes what should be gone.
        prompts.answer = "unlock";
        seen = appLog(app).length;
        app = await AppSession.start({ home });
        await app.waitFor(() => events(appLog(app).slice(seen)).includes("app.bootstrap_done"));
        const restart = events(appLog(app).slice(seen));
        assert.ok(!restart.includes("auth.restore_unlocked"), restart.join(", "));
        assert.ok(restart.includes("secure_storage.ended_session_cleared"), restart.join(", "));
        await waitRoute(app, start);
        assert.equal(storedSecret(email), null);
        const bundle = storedSecret("session_bundle_v1");
        assert.deepEqual(bundle === null ? null : Object.keys(JSON.parse(bundle)), bundleLeft);
      } finally {
        // The window may be waiting for the keyring: it ends only once answered.
        await app.stop({ keepHome: true }).catch(() => {});
        await prompts.stop();
        await removeHome(home);
      }
    });
  }
});
