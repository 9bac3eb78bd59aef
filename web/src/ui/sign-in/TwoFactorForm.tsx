import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { useUiStore } from "../../platform/uiStore";
import { isSessionEnded, useAuthStore } from "../../vault/authStore";
import { Button } from "../components/Button";
import { TextField } from "../components/TextField";
import { ErrorBox } from "./ErrorBox";
import {
  checkTwoFactorInput,
  RECOVERY_CODE_MAX_LENGTH,
  twoFactorFailureMessage,
  VERIFICATION_CODE_LENGTH,
  type ScreenMessage,
} from "./signInRules";
import { useScreenMessage } from "./useScreenMessage";

export function TwoFactorForm() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const verifyTwoFactor = useAuthStore((s) => s.verifyTwoFactor);
  const cancelTwoFactor = useAuthStore((s) => s.cancelTwoFactor);
  const ending = useAuthStore((s) => s.sessionEnding);
  const addNotification = useUiStore((s) => s.addNotification);
  const text = useScreenMessage();

  const [code, setCode] = useState("");
  const [recovery, setRecovery] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ScreenMessage | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const check = checkTwoFactorInput(code, recovery);
    if (!check.ok) {
      if (check.message) setError(check.message);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      await verifyTwoFactor(check.code, recovery);
      void navigate("/passwords");
    } catch (failure) {
      // "Back to login" or a logout overtook the check: its answer is not wanted.
      if (isSessionEnded(failure)) return;
      const message = twoFactorFailureMessage(failure);
      setError(message);
      addNotification("error", text(message));
    } finally {
      setBusy(false);
    }
  }

  function switchMode() {
    setRecovery((on) => !on);
    setCode("");
    setError(null);
  }

  function backToLogin() {
    cancelTwoFactor();
    void navigate("/login");
  }

  return (
    <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)} noValidate>
      <div className="text-center">
        <h1 className="text-xl font-semibold text-white">{t("TwoFactorAuth")}</h1>
        <p className="mt-2 text-sm text-text-secondary">{recovery ? t("TwoFactorRecoverySubtitle") : t("TwoFactorSubtitle")}</p>
      </div>
      <TextField
        key={recovery ? "recovery" : "code"}
        label={recovery ? t("RecoveryCode") : t("VerificationCode")}
        placeholder={recovery ? t("EnterRecoveryCode") : "000000"}
        maxLength={recovery ? RECOVERY_CODE_MAX_LENGTH : VERIFICATION_CODE_LENGTH}
        value={code}
        onChange={(event) => setCode(event.target.value)}
        autoComplete="one-time-code"
        autoFocus
      />
      <ErrorBox message={error} />
      <Button type="submit" size="lg" className="w-full" loading={busy} disabled={ending}>
        {t("Verify")}
      </Button>
      <button type="button" className="mx-auto text-sm text-primary-light transition-colors hover:text-white" onClick={switchMode}>
        {recovery ? t("UseAuthenticatorCode") : t("UseRecoveryCode")}
      </button>
      <button type="button" className="mx-auto text-xs text-text-muted transition-colors hover:text-text-secondary" onClick={backToLogin}>
        {"← "}
        {t("BackToLogin")}
      </button>
    </form>
  );
}
