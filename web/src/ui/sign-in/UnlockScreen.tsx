import { useEffect, useState, type FormEvent, type MouseEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { isBiometricUnlockAvailable, isBiometricUnlockEnabled } from "../../platform/biometric";
import { appLogger } from "../../platform/logger";
import { useUiStore } from "../../platform/uiStore";
import { authStore, isSessionEnded, useAuthStore } from "../../vault/authStore";
import { Button } from "../components/Button";
import { TextField } from "../components/TextField";
import { logoutClickInfo } from "../shell/logoutClickInfo";
import { AuthLayout } from "./AuthLayout";
import { ErrorBox } from "./ErrorBox";
import type { ScreenMessage } from "./signInRules";
import { readStorage, STORAGE_KEYS } from "../../platform/storage";
import { useScreenMessage } from "./useScreenMessage";

export function UnlockScreen() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const unlock = useAuthStore((s) => s.unlock);
  const unlockWithBiometrics = useAuthStore((s) => s.unlockWithBiometrics);
  // A sign-out that runs: the unlock waits until it has removed the session.
  const ending = useAuthStore((s) => s.sessionEnding);
  const addNotification = useUiStore((s) => s.addNotification);
  const text = useScreenMessage();

  const [email] = useState(() => readStorage(STORAGE_KEYS.email.name) ?? "");
  const [masterPassword, setMasterPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [biometricBusy, setBiometricBusy] = useState(false);
  const [biometricOffered, setBiometricOffered] = useState(false);
  const [error, setError] = useState<ScreenMessage | null>(null);

  useEffect(() => {
    let open = true;
    void isBiometricUnlockAvailable().then((available) => {
      if (open) setBiometricOffered(available && isBiometricUnlockEnabled());
    });
    return () => {
      open = false;
    };
  }, []);

  function fail(message: ScreenMessage, type: "error" | "warning") {
    setError(message);
    addNotification(type, text(message));
  }

  async function submit(event: FormEvent) {
    event.preventDefault();
    if (!masterPassword) {
      setError({ key: "Please fill all the necessary fields" });
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await unlock(masterPassword);
      void navigate("/passwords", { replace: true });
    } catch (failure) {
      // A sign-out overtook the unlock: the user is already on the way to sign-in.
      if (!isSessionEnded(failure)) fail({ key: "InvalidLoginCredentials" }, "error");
    } finally {
      setBusy(false);
    }
  }

  async function biometricUnlock() {
    setBiometricBusy(true);
    setError(null);
    try {
      await unlockWithBiometrics();
      void navigate("/passwords", { replace: true });
    } catch (failure) {
      if (!isSessionEnded(failure)) fail({ key: "BiometricUnlockFailed" }, "warning");
    } finally {
      setBiometricBusy(false);
    }
  }

  async function signOut(event: MouseEvent<HTMLButtonElement>) {
    const details = logoutClickInfo(event.nativeEvent);
    const { authenticated, locked, userKey } = authStore.getState();
    void appLogger.info("ui.unlock_logout_clicked", "Unlock screen logout button activated", {
      ...details,
      authenticated,
      locked,
      has_user_key: userKey !== null,
    });
    await authStore.getState().logout("unlock_screen", details);
    void navigate("/login", { replace: true });
  }

  return (
    <AuthLayout>
      <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)} noValidate>
        <p className="truncate text-center text-sm text-text-muted" data-testid="unlock-email">
          {email}
        </p>
        {biometricOffered && (
          <div className="flex flex-col gap-2">
            <Button
              type="button"
              variant="secondary"
              size="lg"
              className="w-full"
              loading={biometricBusy}
              disabled={busy || ending}
              onClick={() => void biometricUnlock()}
            >
              {t("UnlockWithTouchID")}
            </Button>
            <p className="text-center text-xs text-text-muted">{t("MasterPasswordFallbackAvailable")}</p>
          </div>
        )}
        <TextField
          label={t("MasterPassword")}
          showToggle
          value={masterPassword}
          onChange={(event) => setMasterPassword(event.target.value)}
          autoComplete="current-password"
          autoFocus={!biometricOffered}
        />
        <ErrorBox message={error} />
        <Button type="submit" size="lg" className="w-full" loading={busy} disabled={biometricBusy || ending}>
          {t("Unlock")}
        </Button>
        <button
          type="button"
          className="mx-auto text-xs text-text-muted transition-colors hover:text-text-secondary"
          onClick={(event) => void signOut(event)}
        >
          {t("SignOutDifferentAccount")}
        </button>
      </form>
    </AuthLayout>
  );
}
