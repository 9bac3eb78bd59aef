import { useEffect, useState, type ReactNode } from "react";
import { BootSpinner } from "../BootSpinner";
import { authBootstrap, authBootstrapStarted } from "./authBootstrap";

/** Holds every screen back until the stored session has been restored. */
export function BootstrapGate({ children }: { children: ReactNode }) {
  const [ready, setReady] = useState(authBootstrapStarted);

  useEffect(() => {
    let mounted = true;
    const open = () => {
      if (mounted) setReady(true);
    };
    // `finally` passes a rejection on unhandled, so it reaches the global error
    // capture; the gate opens either way and the guards decide on whatever state exists.
    void authBootstrap().finally(open);
    return () => {
      mounted = false;
    };
  }, []);

  return ready ? <>{children}</> : <BootSpinner />;
}
