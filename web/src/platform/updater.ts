// Client of the window host's updater plug-in. The host fetches the release
// server's manifest, compares versions, downloads, verifies the package's minisign
// signature against its configured key and installs; the page sees an offer (or
// none), the download events and a failure for any refused package.

import { Channel, invoke, unregisterCallback } from "./bridge";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export interface CheckOptions {
  /** Platform key of the manifest; the host's own platform when absent. */
  target?: string;
}

interface UpdateMetadata {
  rid: number;
  version: string;
  currentVersion: string;
  date: string | null;
  body: string | null;
  rawJson: Record<string, unknown>;
}

async function withEvents(
  command: string,
  rid: number,
  onEvent: ((event: DownloadEvent) => void) | undefined,
): Promise<void> {
  const channel = new Channel<DownloadEvent>();
  if (onEvent) channel.onmessage = onEvent;
  try {
    await invoke<null>(command, { rid, onEvent: channel });
  } finally {
    unregisterCallback(channel.id);
  }
}

/** An update that the release server offers; newer than the running version. */
export class Update {
  readonly available = true;
  readonly version: string;
  readonly currentVersion: string;
  readonly date: string | undefined;
  readonly body: string | undefined;
  readonly rawJson: Record<string, unknown>;
  private readonly rid: number;

  constructor(metadata: UpdateMetadata) {
    this.rid = metadata.rid;
    this.version = metadata.version;
    this.currentVersion = metadata.currentVersion;
    this.date = metadata.date ?? undefined;
    this.body = metadata.body ?? undefined;
    this.rawJson = metadata.rawJson;
  }

  /** Downloads and verifies the package without installing it. */
  download(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withEvents("plugin:updater|download", this.rid, onEvent);
  }

  /** Installs a package that `download` has fetched and verified. */
  async install(): Promise<void> {
    await invoke<null>("plugin:updater|install", { rid: this.rid });
  }

  downloadAndInstall(onEvent?: (event: DownloadEvent) => void): Promise<void> {
    return withEvents("plugin:updater|download_and_install", this.rid, onEvent);
  }
}

/** Asks the release server for a newer version; null when this one is current. */
export async function check(options: CheckOptions = {}): Promise<Update | null> {
  const args: Record<string, unknown> = {};
  if (options.target !== undefined) args.target = options.target;
  const metadata = await invoke<UpdateMetadata | null>("plugin:updater|check", args);
  return metadata ? new Update(metadata) : null;
}
