import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";

describe("desktop start", () => {
  it("ends with status 101 and says why when the window host cannot run", () => {
    const home = mkdtempSync(join(tmpdir(), "tornvale-start-"));
    try {
      const env = { ...process.env, HOME: home, ASAN_OPTIONS: "detect_leaks=0" };
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const run = spawnSync(process.env.TORNVALE_BIN, [], { env, encoding: "utf8", timeout: 30000 });
      assert.equal(run.status, 101, run.stderr);
      assert.match(run.stderr, /running tornvale application/);
    } finally {
      rmSync(home, { recursive: true, force: true });
    }
  });
});
