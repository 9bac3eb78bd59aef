// The real window against a vault server that lies: plain metadata that names
// another site than the item's encrypted data. The server here is the test
// server, seeded or steered (/__test/faults) to answer as a hostile one would.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { after, before, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { atSignIn, endSession, openItem, press, signIn, startVault } from "./screens.mjs";

const PASSWORD = "correct horse battery staple";
const LOGIN_EMAIL = "mallory-target@example.test";

// What another program on the same display reads from the clipboard.
function systemClipboard() {
  const run = spawnSync("xclip", ["-o", "-selection", "clipboard"], { encoding: "utf8", timeout: 5000 });
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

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
    app = await atSignIn(null, () => AppSession.start());
  });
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
});
