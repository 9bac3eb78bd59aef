// The real window against a vault server that lies or stalls: plain metadata
// that names another site than the item's encrypted data, an answer that
// inflates to gigabytes, an answer that never comes. The server here is the test
// server, seeded or steered (/__test/faults) to answer as a hostile one would.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, afterEach, before, describe, it } from "node:test";
import { AppSession, webProcessPid } from "./harness.mjs";
import { atSignIn, endSession, fillSignIn, openItem, press, signIn, startVault, SUBMIT, systemClipboard, waitRoute, waitText } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const LOGIN_EMAIL = "mallory-target@example.test";

/** A memory figure of /proc/PID/status in MiB: VmRSS now, VmHWM the peak so far. */
function memoryMiB(pid, key) {
  const kib = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1];
  assert.ok(kib, `${key} of ${pid}`);
  return Number(kib) / 1024;
}

const fault = (base, body) => fetch(`${base}/__test/faults`, { method: "POST", body: JSON.stringify(body) });
const loginEnabled = (app) => app.script("return document.querySelector(arguments[0])?.disabled === false", SUBMIT);

describe("a hostile vault server in the real window", () => {
  let vault;
  let base;
  let app;

  before(async () => {
    ({ vault, base } = await startVault([
      {
        email: LOGIN_EMAIL,
        password: PASSWORD,
        organizations: [
          {
            name: "Personal",
            is_personal: true,
            items: [
              {
                item_type: 1,
                // The server's plain hint points elsewhere than the encrypted address.
                metadata: { name: "Bank", uri_hint: "bank-login.evil.example" },
                data: { name: "Bank", username: "ann", password: "pw", notes: "", uris: [{ uri: "https://bank.example/login", match: null }] },
              },
            ],
          },
        ],
      },
    ]));
    // A test build takes a shorter silence than the shipped half minute.
    app = await atSignIn(null, () => AppSession.start({ env: { TORNVALE_HTTP_TIMEOUT_SECONDS: "2" } }));
  });
  afterEach(() => fetch(`${base}/__test/faults`, { method: "DELETE" }));
  after(async () => {
    try {
      if (app) await endSession(app);
    } finally {
      await app?.stop();
      await vault?.close();
    }
  });

  it("shows and copies the login's address from its encrypted data, not the server's hint", async () => {
    await signIn(app, { email: LOGIN_EMAIL, password: PASSWORD, server: base });
    await openItem(app, "Bank");
    const shown = await app.script(`return document.querySelector("[data-testid=detail-fields] input[data-field=url]").value`);
    assert.equal(shown, "bank.example");
    await press(app, "input[data-field=url] ~ div button[aria-label=Copy]");
    await app.waitFor(() => systemClipboard() === "bank.example");
    const page = await app.script(`return document.body.textContent + [...document.querySelectorAll("input")].map((i) => i.value).join(" ")`);
    assert.ok(!page.includes("evil"), page);
  });

  it("refuses a prelogin answer that inflates to 1.5 GiB without the web process growing past a few hundred MiB", async () => {
    const inflated = 1.5 * 1024 ** 3;
    assert.equal((await fault(base, { method: "GET", path: "/auth/prelogin", status: 200, inflate_bytes: inflated, times: 1 })).status, 200);
    await endSession(app);
    const pid = webProcessPid(app);
    assert.ok(pid, "the page's web process");
    const before = memoryMiB(pid, "VmRSS");
    await fillSignIn(app, { email: LOGIN_EMAIL, password: PASSWORD, server: base });
    await app.click(SUBMIT);
    await waitText(app, "The server's answer was too large to read.");
    const peak = memoryMiB(pid, "VmHWM");
    assert.ok(peak - before < 384, `the web process grew from ${before.toFixed(0)} MiB to a peak of ${peak.toFixed(0)} MiB`);
    assert.equal(await loginEnabled(app), true);
    // The window goes on: the next answer is read as usual.
    await app.click(SUBMIT);
    await waitRoute(app, "#/passwords", 60000);
  });

  it("gives up on a server that never answers, and the sign-in can be sent again", async () => {
    assert.equal((await fault(base, { method: "GET", path: "/auth/prelogin", hold: true, times: 1 })).status, 200);
    await endSession(app);
    await fillSignIn(app, { email: LOGIN_EMAIL, password: PASSWORD, server: base });
    await app.click(SUBMIT);
    await waitText(app, "The server did not answer in time. Please try again.");
    assert.equal(await loginEnabled(app), true);
    await app.click(SUBMIT);
    await waitRoute(app, "#/passwords", 60000);
  });
});
