import { useEffect } from "react";
import { Outlet } from "react-router-dom";
import { getSessionSecret } from "../../platform/sessionSecrets";
import { useAuthStore } from "../../vault/authStore";
import { useVaultStore } from "../../vault/vaultStore";
import { ContentFrame } from "./ContentFrame";
import { Sidebar } from "./Sidebar";

/** The unlocked vault: the sidebar beside the content frame, which shows the matched page. */
export function VaultLayout() {
  const authenticated = useAuthStore((state) => state.authenticated);
  const hasUserKey = useAuthStore((state) => state.userKey !== null);
  const organizationsCount = useAuthStore((state) => state.organizations.length);

  // Loads on mount and when the session or the number of organizations changes;
  // moving between the pages of the layout does not load again.
  useEffect(() => {
    if (!authenticated || !hasUserKey || organizationsCount === 0) return;
    // Without an access token the session has expired and its logout is under
    // way (a restore whose refresh failed opens the gate before the state is
    // signed out): a load now would meet a 401 and raise a second expiry.
    if (getSessionSecret("access_token") === null) return;
    // A failed load is logged by the store; the rejection is left to the global capture.
    void useVaultStore.getState().fetchItems();
  }, [authenticated, hasUserKey, organizationsCount]);

  return (
    <div className="flex h-full w-full" data-testid="vault-layout">
      <Sidebar />
      <ContentFrame>
        <Outlet />
      </ContentFrame>
    </div>
  );
}
