// An update offer as the updater plug-in answers it, and the download channel it reports on.
import type { DownloadEvent } from "../../../../web/src/platform/updater";
import type { HostDouble } from "../../support/host";

export type Args = Record<string, unknown>;

export const OFFER = { rid: 4, version: "1.27.0", currentVersion: "1.26.0", date: null, body: null, rawJson: {} };

/** Sends messages down the channel that a download command was given. */
export function channelOf(host: HostDouble, args: Args): (message: DownloadEvent) => void {
  const id = (args.onEvent as { id: number }).id;
  return (message) => host.run(id, message);
}
