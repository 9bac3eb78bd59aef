// The browser extensions paired with the native messaging host, and whether the
// host's registration for the browser is in order. The host itself writes the
// pairings; the desktop side only reads and forgets them.
import { invoke } from "./bridge";

export interface PairedBrowser {
  origin: string;
  /** Milliseconds since the Unix epoch. */
  connectedAt: number;
}

/** Registry findings of another platform; this one never reports them. */
export interface WindowsRegistryDiagnostics {
  chromeKeyExists: boolean;
  chromeValue: string | null;
  chromeMatchesManifestPath: boolean;
  edgeKeyExists: boolean;
  edgeValue: string | null;
  edgeMatchesManifestPath: boolean;
}

export interface NativeHostDiagnostics {
  manifestPath: string;
  manifestExists: boolean;
  hostPath: string | null;
  hostExists: boolean;
  allowedOrigins: string[];
  expectedOrigins: string[];
  windowsRegistry: WindowsRegistryDiagnostics | null;
}

/** The pairings file's valid records, in file order. */
export function getConnectedBrowsers(): Promise<PairedBrowser[]> {
  return invoke<PairedBrowser[]>("get_connected_browsers");
}

/** Forgets every pairing of that origin; the native side swallows its own failures. */
export function removeBrowser(origin: string): Promise<void> {
  return invoke("remove_browser", { origin });
}

export function getNativeHostDiagnostics(): Promise<NativeHostDiagnostics> {
  return invoke<NativeHostDiagnostics>("get_native_host_diagnostics");
}
