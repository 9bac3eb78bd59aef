// Stands in for the vault layout and its pages until they land: the guards and
// redirects around it are the real ones, and the user can lock and sign out.

import { Lock, LogOut } from "lucide-react";
import type { MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Outlet, useNavigate } from "react-router-dom";
import { appLogger } from "../../platform/logger";
import { authStore, useAuthStore } from "../../vault/authStore";
import { NotificationToasts } from "../components/NotificationToasts";
import { logoutClickInfo } from "./logoutClickInfo";

export function VaultLayoutPlaceholder() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const email = useAuthStore((s) => s.user?.email ?? "");

  async function lockVault() {
    await authStore.getState().lock();
    void navigate("/unlock", { replace: true });
  }

  async function signOut(event: MouseEvent<HTMLButtonElement>) {
    const details = logoutClickInfo(event.nativeEvent);
    const { authenticated, locked, userKey, organizations } = authStore.getState();
    void appLogger.info("ui.sidebar_logout_clicked", "Sidebar logout button activated", {
      ...details,
      authenticated,
      locked,
      has_user_key: userKey !== null,
      organizations_count: organizations.length,
    });
    // No navigation: the guard leads to sign-in once the state is signed out.
    await authStore.getState().logout("sidebar", details);
  }

  const navButton =
    "flex w-full items-center gap-2 rounded-lg px-3 py-2 text-left text-sm text-white/60 transition-colors hover:bg-white/5 hover:text-white";
  return (
    <div className="flex h-full w-full" data-testid="vault-layout">
      <nav className="flex w-56 shrink-0 flex-col gap-1 border-r border-white/5 bg-sidebar-bg p-3 text-white">
        <div className="mb-4 truncate px-3 py-2 text-[13px]">{email || "Tornvale"}</div>
        <div className="flex-1" />
        <button type="button" className={navButton} onClick={() => void lockVault()} data-testid="lock-vault">
          <Lock size={16} /> {t("Lock")}
        </button>
        <button
          type="button"
          className={`${navButton} text-red-400 hover:bg-red-500/10 hover:text-red-400`}
          onClick={(event) => void signOut(event)}
          data-testid="sign-out"
        >
          <LogOut size={16} /> {t("Logout")}
        </button>
      </nav>
      <main className="relative flex min-w-0 flex-1 flex-col bg-surface">
        <Outlet />
        <NotificationToasts />
      </main>
    </div>
  );
}

/** One placeholder for every vault page; it names the page it stands for. */
export function VaultPagePlaceholder({ titleKey }: { titleKey: "Passwords" | "PrivateNotes" | "Addresses" | "CreditCards" | "BankAccounts" | "PasswordGenerator" | "ConnectedBrowsers" | "Settings" }) {
  const { t } = useTranslation();
  return (
    <div className="flex flex-1 items-center justify-center text-sm text-text-muted" data-testid="vault-page">
      {t(titleKey)}
    </div>
  );
}
