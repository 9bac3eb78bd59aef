import assert from "node:assert/strict";
import { after, before, describe, it } from "node:test";
import { AppSession } from "./harness.mjs";
import { systemClipboard } from "./screens.mjs";

describe("clipboard in the real window", () => {
  let app;
  before(async () => {
    app = await AppSession.start();
  });
  after(async () => {
    await app?.stop();
  });

  it("treats the page's origin as secure, so the clipboard is offered", async () => {
    const page = await app.script(
      "return { origin: location.origin, secure: window.isSecureContext, clipboard: typeof navigator.clipboard?.writeText };",
    );
    assert.deepEqual(page, { origin: "tornvale://localhost", secure: true, clipboard: "function" });
  });

  it("puts a copied text on the system clipboard after a click", async () => {
    const text = `Tornvale çğış ${process.pid}-${Date.now()}`;
    // A probe outside the application's root, so the screens' rendering cannot replace it.
    await app.script(
      `const button = document.createElement("button");
       button.id = "copy-probe";
       button.textContent = "copy";
       button.style.cssText = "position:fixed;top:0;left:0;z-index:99999;width:80px;height:40px";
       button.addEventListener("click", () => {
         navigator.clipboard.writeText(arguments[0]).then(
           () => (window.__copyOutcome = "written"),
           (error) => (window.__copyOutcome = error.name + ": " + error.message));
       });
       document.body.appendChild(button);`,
      text,
    );
    await app.click("#copy-probe");
    assert.equal(await app.waitFor(() => app.script("return window.__copyOutcome")), "written");
    assert.equal(await app.waitFor(() => systemClipboard() === text && text), text);
  });
});
