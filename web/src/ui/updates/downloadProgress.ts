import type { DownloadEvent } from "./updaterService";

/**
 * Follows one download's events and answers the whole percent to show after
 * each, or null when it cannot be told yet (no size announced).
 */
export function downloadProgress(): (event: DownloadEvent) => number | null {
  let total = 0;
  let received = 0;
  return (event) => {
    switch (event.event) {
      case "Started":
        if (event.data.contentLength) total = event.data.contentLength;
        return null;
      case "Progress":
        received += event.data.chunkLength;
        // A package larger than announced must not push the bar past its end.
        return total > 0 ? Math.min(100, Math.round((received / total) * 100)) : null;
      case "Finished":
        return 100;
    }
  };
}
