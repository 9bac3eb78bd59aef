import {
  CreditCard,
  Globe,
  KeyRound,
  Landmark,
  Lock,
  LogOut,
  MapPin,
  MessageSquare,
  Settings,
  Shuffle,
  StickyNote,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useState, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { Link, useLocation, useNavigate } from "react-router-dom";
import { UNTRANSLATED, type TranslationKey } from "../../i18n";
import { getVersion } from "../../platform/app";
import { appLogger } from "../../platform/logger";
import { authStore, useAuthStore } from "../../vault/authStore";
import { logoutClickInfo } from "../shell/logoutClickInfo";
import { FEEDBACK_URL } from "./buildSettings";
import { isNavActive } from "./navRules";

interface NavItem {
  target: string;
  icon: LucideIcon;
  labelKey: TranslationKey;
}

export const categoryNavItems: readonly NavItem[] = [
  { target: "/passwords", icon: KeyRound, labelKey: "Passwords" },
  { target: "/notes", icon: StickyNote, labelKey: "PrivateNotes" },
  { target: "/addresses", icon: MapPin, labelKey: "Addresses" },
  { target: "/credit-cards", icon: CreditCard, labelKey: "CreditCards" },
  { target: "/bank-accounts", icon: Landmark, labelKey: "BankAccounts" },
];

export const toolNavItems: readonly NavItem[] = [
  { target: "/password-generator", icon: Shuffle, labelKey: "PasswordGenerator" },
  { target: "/connected-browsers", icon: Globe, labelKey: "ConnectedBrowsers" },
  { target: "/settings", icon: Settings, labelKey: "Settings" },
];

const ROW = "flex w-full items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm transition-colors";

/** The navigation column: account, categories, tools, feedback, lock, logout and version. */
export function Sidebar() {
  const { t } = useTranslation();
  const { pathname } = useLocation();
  const version = useAppVersion();

  return (
    <nav className="flex h-full w-56 shrink-0 flex-col border-r border-white/[0.04] bg-sidebar-bg text-white" data-testid="sidebar">
      <AccountTile />
      <div className="flex min-h-0 flex-1 flex-col overflow-y-auto px-2">
        <p className="px-3 pb-2 pt-4 text-[10px] font-medium uppercase tracking-widest text-white/30">{t("Categories")}</p>
        <NavLinks items={categoryNavItems} look={CATEGORY_LOOK} pathname={pathname} />
        <div className="my-3 border-t border-white/[0.06]" />
        <NavLinks items={toolNavItems} look={TOOL_LOOK} pathname={pathname} />
        <div className="flex-1" />
        <SessionButtons />
      </div>
      {version !== null && (
        <p className="px-5 pb-3 pt-1 text-[10px] text-white/20" data-testid="sidebar-version">
          {t("Version")} {version}
        </p>
      )}
    </nav>
  );
}

interface NavLook {
  /** Names the kind of link for tests. */
  testId: string;
  active: string;
  inactive: string;
  /** The pictogram's tile, for links that have one. */
  tile?: { active: string; inactive: string };
}

const CATEGORY_LOOK: NavLook = {
  testId: "nav-category",
  active: "bg-primary/15 font-medium text-white",
  inactive: "text-white/60 hover:bg-white/[0.04]",
  tile: { active: "bg-primary/20 text-primary-light", inactive: "" },
};

const TOOL_LOOK: NavLook = {
  testId: "nav-tool",
  active: "bg-white/[0.06] text-white",
  inactive: "text-white/50 hover:bg-white/[0.04] hover:text-white/80",
};

function NavLinks({ items, look, pathname }: { items: readonly NavItem[]; look: NavLook; pathname: string }) {
  const { t } = useTranslation();
  return (
    <ul className="flex flex-col gap-0.5">
      {items.map(({ target, icon: Icon, labelKey }) => {
        const active = isNavActive(pathname, target);
        const icon = <Icon size={16} aria-hidden="true" className="shrink-0" />;
        return (
          <li key={target}>
            <Link to={target} aria-current={active ? "page" : undefined} className={`${ROW} ${active ? look.active : look.inactive}`} data-testid={look.testId}>
              {look.tile ? (
                <span className={`flex h-7 w-7 shrink-0 items-center justify-center rounded-md ${active ? look.tile.active : look.tile.inactive}`}>{icon}</span>
              ) : (
                icon
              )}
              <span className="truncate">{t(labelKey)}</span>
            </Link>
          </li>
        );
      })}
    </ul>
  );
}

/** The version as the window host reports it, read once; null until known or when the read fails. */
function useAppVersion(): string | null {
  const [version, setVersion] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getVersion().then(
      (value) => live && setVersion(value),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}

function AccountTile() {
  const email = useAuthStore((state) => (typeof state.user?.email === "string" ? state.user.email : ""));
  const name = useAuthStore((state) => (typeof state.user?.name === "string" ? state.user.name : ""));
  const pro = useAuthStore((state) => state.hasProPlan());
  const letter = email ? Array.from(email)[0]!.toUpperCase() : "T";
  return (
    <div className="flex items-center gap-3 px-5 pb-2 pt-5" data-testid="account-tile">
      <div className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-gradient-to-br from-primary to-primary-light text-sm font-semibold">
        {letter}
      </div>
      <div className="flex min-w-0 flex-col gap-1">
        <span className="truncate text-[13px] font-medium" data-testid="account-name">
          {name || email || UNTRANSLATED.accountFallbackName}
        </span>
        <span
          className={`w-fit rounded px-1.5 py-px text-[10px] font-semibold tracking-wide ${
            pro ? "bg-gradient-to-r from-primary/30 to-primary-light/30 text-primary-light" : "bg-white/[0.06] text-white/40"
          }`}
          data-testid="plan-badge"
        >
          {pro ? UNTRANSLATED.planPro : UNTRANSLATED.planFree}
        </span>
      </div>
    </div>
  );
}

function SessionButtons() {
  const { t } = useTranslation();
  const navigate = useNavigate();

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

  return (
    <div className="flex flex-col gap-0.5 pb-2 pt-3">
      <button
        type="button"
        className={`${ROW} text-white/50 hover:bg-white/[0.04] hover:text-white/80`}
        // Neither the opener nor the referrer goes to the form.
        onClick={() => window.open(FEEDBACK_URL, "_blank", "noopener,noreferrer")}
        data-testid="give-feedback"
      >
        <MessageSquare size={16} aria-hidden="true" className="shrink-0" />
        <span className="truncate">{t("GiveFeedback")}</span>
      </button>
      <button type="button" className={`${ROW} text-white/50 hover:bg-white/[0.04] hover:text-white/80`} onClick={() => void lockVault()} data-testid="lock-vault">
        <Lock size={16} aria-hidden="true" className="shrink-0" />
        <span className="truncate">{t("Lock")}</span>
      </button>
      <button type="button" className={`${ROW} text-red-400 hover:bg-red-500/10`} onClick={(event) => void signOut(event)} data-testid="sign-out">
        <LogOut size={16} aria-hidden="true" className="shrink-0" />
        <span className="truncate">{t("Logout")}</span>
      </button>
    </div>
  );
}
