import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { describe, it } from "node:test";

function runWithoutDisplay(args) {
  const home = mkdtempSync(join(tmpdir(), "tornvale-start-"));
  try {
    const env = { ...process.env, HOME: home, ASAN_OPTIONS: "detect_leaks=0" };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    return spawnSync(process.env.TORNVALE_BIN, args, { env, encoding: "utf8", timeout: 30000, input: "" });
  } finally {
    rmSync(home, { recursive: true, force: true });
  }
}

describe("run-mode switch", () => {
  // Without a display the desktop application cannot start (status 101), while
  // host mode ends cleanly at the end of its empty input.
  const cases = [
    [["--native-messaging-host"], 0],
    [["--unrelated", "--native-messaging-host"], 0],
    [["--NATIVE-MESSAGING-HOST"], 101],
    [["--native-messaging-host=1"], 101],
    [["--native-messaging"], 101],
  ];
  for (const [args, status] of cases) {
    it(`${args.join(" ")} -> ${status}`, () => {
      const run = runWithoutDisplay(args);
      assert.equal(run.status, status, run.stderr);
    });
  }
});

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
