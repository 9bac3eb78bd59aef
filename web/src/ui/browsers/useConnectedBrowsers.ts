// The page's view of the pairings file and of the host's registration. The
// native messaging host adds pairings from another process at any time, so both
// are polled while the page is shown.

import { useCallback, useEffect, useState } from "react";
import {
  getConnectedBrowsers,
  getNativeHostDiagnostics,
  removeBrowser,
  type NativeHostDiagnostics,
  type PairedBrowser,
} from "../../platform/browsers";
import { useShownRef } from "../components/useShownRef";

export const BROWSERS_POLL_MS = 5_000;

export interface ConnectedBrowsers {
  browsers: PairedBrowser[];
  diagnostics: NativeHostDiagnostics | null;
  /** Set when the last diagnostics load failed. */
  diagnosticsFailed: boolean;
  diagnosticsLoading: boolean;
  remove(origin: string): void;
  refreshDiagnostics(): void;
}

/**
 * `restartKey` (the language) restarts the poll like a change of `panelShown`
 * does. Answers are taken as they arrive: with overlapping polls the last one wins.
 */
export function useConnectedBrowsers(panelShown: boolean, restartKey: string): ConnectedBrowsers {
  const [browsers, setBrowsers] = useState<PairedBrowser[]>([]);
  const [diagnostics, setDiagnostics] = useState<NativeHostDiagnostics | null>(null);
  const [diagnosticsFailed, setDiagnosticsFailed] = useState(false);
  const [diagnosticsLoading, setDiagnosticsLoading] = useState(false);
  const shown = useShownRef();

  const loadBrowsers = useCallback(() => {
    getConnectedBrowsers().then(
      (list) => shown.current && setBrowsers(list),
      () => shown.current && setBrowsers([]),
    );
  }, []);

  const loadDiagnostics = useCallback(() => {
    setDiagnosticsLoading(true);
    getNativeHostDiagnostics()
      .then(
        (answer) => {
          if (!shown.current) return;
          setDiagnostics(answer);
          setDiagnosticsFailed(false);
        },
        () => {
          if (!shown.current) return;
          setDiagnostics(null);
          setDiagnosticsFailed(true);
        },
      )
      .finally(() => shown.current && setDiagnosticsLoading(false));
  }, []);

  useEffect(() => {
    const poll = () => {
      loadBrowsers();
      if (panelShown) loadDiagnostics();
    };
    poll();
    const timer = setInterval(poll, BROWSERS_POLL_MS);
    return () => clearInterval(timer);
  }, [panelShown, restartKey, loadBrowsers, loadDiagnostics]);

  const remove = useCallback((origin: string) => {
    // A failure leaves the row; the next poll shows what the file really holds.
    removeBrowser(origin).then(
      () => shown.current && setBrowsers((list) => list.filter((browser) => browser.origin !== origin)),
      () => undefined,
    );
  }, []);

  return { browsers, diagnostics, diagnosticsFailed, diagnosticsLoading, remove, refreshDiagnostics: loadDiagnostics };
}
