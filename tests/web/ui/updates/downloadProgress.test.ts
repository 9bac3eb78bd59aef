import { describe, expect, it } from "vitest";
import type { DownloadEvent } from "../../../../web/src/platform/updater";
import { downloadProgress } from "../../../../web/src/ui/updates/downloadProgress";

const started = (contentLength?: number): DownloadEvent => ({ event: "Started", data: contentLength === undefined ? {} : { contentLength } });
const chunk = (chunkLength: number): DownloadEvent => ({ event: "Progress", data: { chunkLength } });
const finished: DownloadEvent = { event: "Finished" };

describe("downloadProgress", () => {
  it.each([
    ["2,000,000 bytes in four chunks", [started(2_000_000), chunk(500_000), chunk(500_000), chunk(500_000), chunk(500_000), finished], [null, 25, 50, 75, 100, 100]],
    ["no size announced", [started(), chunk(1_000), chunk(1_000), finished], [null, null, null, 100]],
    ["a size of zero counts as unknown", [started(0), chunk(10), finished], [null, null, 100]],
    ["shares round to the nearest percent", [started(3), chunk(1), chunk(1), chunk(1)], [null, 33, 67, 100]],
    ["more bytes than announced stay at 100", [started(100), chunk(150)], [null, 100]],
  ])("%s", (_name, events, expected) => {
    const track = downloadProgress();
    expect(events.map(track)).toEqual(expected);
  });
});
