import { useEffect, useRef } from "react";
import { useLocation, useNavigate, useRoutes } from "react-router-dom";
import { useTheme } from "../platform/useTheme";
import { authStore, useAuthStore } from "../vault/authStore";
import { vaultTimeoutWatcher } from "./session/vaultTimeoutWatcher";
import { BootstrapGate } from "./shell/BootstrapGate";
import { routes } from "./shell/routes";
import { useAuthExpiredAnswer, useAuthStateRecord, useSignOutResets } from "./shell/useAuthWatchers";
import { UpdateNotifier } from "./updates/UpdateNotifier";

function RouteTable() {
  return useRoutes(routes);
}

/** The root component, rendered once inside the hash router. */
export function App() {
  useTheme();
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const { pathname } = useLocation();
  const authenticated = useAuthStore((s) => s.authenticated);
  const userKey = useAuthStore((s) => s.userKey);
  const locked = useAuthStore((s) => s.locked);

  // From the first render on, also while the gate still holds the screens back.
  useAuthStateRecord();
  useAuthExpiredAnswer(navigate);
  useSignOutResets();

  useEffect(
    () =>
      vaultTimeoutWatcher({
        lock: () => authStore.getState().lock(),
        logout: (source) => authStore.getState().logout(source),
        navigate: (path, options) => void navigateRef.current(path, options),
      }),
    [authenticated, userKey, locked, pathname],
  );

  return (
    <BootstrapGate>
      <RouteTable />
      <UpdateNotifier />
    </BootstrapGate>
  );
}
