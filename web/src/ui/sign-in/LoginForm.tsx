import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router-dom";
import { useUiStore } from "../../platform/uiStore";
import { apiClient } from "../../vault/api";
import { isSessionEnded, useAuthStore } from "../../vault/authStore";
import { Button } from "../components/Button";
import { TextField } from "../components/TextField";
import { SAMPLE_EMAIL, SIGN_UP_URL } from "./buildSettings";
import { ErrorBox } from "./ErrorBox";
import { checkLoginInput, loginFailureMessage, type ScreenMessage } from "./signInRules";
import { readStorage, STORAGE_KEYS } from "../../platform/storage";
import { useScreenMessage } from "./useScreenMessage";

export function LoginForm() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const login = useAuthStore((s) => s.login);
  // A logout that still removes the last session: a sign-in starts after it.
  const ending = useAuthStore((s) => s.sessionEnding);
  const addNotification = useUiStore((s) => s.addNotification);
  const text = useScreenMessage();

  const [email, setEmail] = useState(() => readStorage(STORAGE_KEYS.email.name) ?? "");
  const [masterPassword, setMasterPassword] = useState("");
  const [server, setServer] = useState(() => readStorage(STORAGE_KEYS.server.name) ?? apiClient.getBaseURL());
  const [serverShown, setServerShown] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<ScreenMessage | null>(null);

  async function submit(event: FormEvent) {
    event.preventDefault();
    const check = checkLoginInput({ email, masterPassword, server });
    if (!check.ok) {
      setError(check.message);
      return;
    }
    setBusy(true);
    setError(null);
    try {
      const answer = await login({ email: check.email, master_password: masterPassword, server: check.server });
      void navigate(answer.two_factor_required ? "/two-factor" : "/passwords");
    } catch (failure) {
      // A logout overtook the sign-in: the user is already where the logout led.
      if (isSessionEnded(failure)) return;
      const message = loginFailureMessage(failure);
      setError(message);
      addNotification("error", text(message));
    } finally {
      setBusy(false);
    }
  }

  return (
    <form className="flex flex-col gap-4" onSubmit={(event) => void submit(event)} noValidate>
      <TextField
        label={t("EMailAddress")}
        type="email"
        value={email}
        onChange={(event) => setEmail(event.target.value)}
        placeholder={SAMPLE_EMAIL}
        autoComplete="username"
        autoFocus
      />
      <TextField
        label={t("MasterPassword")}
        showToggle
        value={masterPassword}
        onChange={(event) => setMasterPassword(event.target.value)}
        autoComplete="current-password"
      />
      {serverShown && (
        <TextField label={t("ServerURL")} type="url" value={server} onChange={(event) => setServer(event.target.value)} />
      )}
      <ErrorBox message={error} />
      <Button type="submit" size="lg" className="w-full" loading={busy} disabled={ending}>
        {t("Login")}
      </Button>
      <Button type="button" variant="secondary" size="lg" className="w-full" onClick={() => window.open(SIGN_UP_URL, "_blank")}>
        {t("SignUp")}
      </Button>
      <button
        type="button"
        className="mx-auto text-xs text-text-muted transition-colors hover:text-text-secondary"
        onClick={() => setServerShown((shown) => !shown)}
      >
        {serverShown ? t("Hide") : t("Server")}
      </button>
    </form>
  );
}
