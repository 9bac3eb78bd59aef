import { Copy } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { useClipboardCopy } from "../components/useClipboardCopy";
import { computeTotp, TOTP_PERIOD_SECONDS, TOTP_PLACEHOLDER, totpSecondsRemaining, totpTimeStep } from "./totp";

const WARNING_SECONDS = 5;

export interface TotpDisplayProps {
  secret: string;
}

/** The live one-time code of a login item, with its countdown ring. */
export function TotpDisplay({ secret }: TotpDisplayProps) {
  const { t } = useTranslation();
  const { copy } = useClipboardCopy();
  const [code, setCode] = useState(TOTP_PLACEHOLDER);
  const [remaining, setRemaining] = useState(TOTP_PERIOD_SECONDS);

  useEffect(() => {
    // A computation still running for the previous secret must not show its code.
    let current = true;
    let computedStep = -1;
    const compute = (nowMs: number) => {
      computedStep = totpTimeStep(nowMs);
      computeTotp(secret, nowMs).then(
        (next) => current && setCode(next),
        () => current && setCode(TOTP_PLACEHOLDER),
      );
    };
    const tick = () => {
      const now = Date.now();
      setRemaining(totpSecondsRemaining(now));
      if (totpTimeStep(now) !== computedStep) compute(now);
    };
    tick();
    const timer = setInterval(tick, 1000);
    return () => {
      current = false;
      clearInterval(timer);
      setCode(TOTP_PLACEHOLDER);
    };
  }, [secret]);

  const warning = remaining <= WARNING_SECONDS;

  return (
    <div>
      <div className="mb-1 text-xs font-medium tracking-wider text-text-secondary uppercase">{UNTRANSLATED.totpLabel}</div>
      <div className="flex items-center gap-3 rounded-lg border border-border bg-surface-secondary px-3 py-2">
        <span className="flex-1 font-mono text-2xl font-bold tracking-widest text-text-primary" data-testid="totp-code">
          {`${code.slice(0, 3)} ${code.slice(3)}`}
        </span>
        <div className="relative h-8 w-8" data-testid="totp-ring" data-warning={warning || undefined}>
          <svg viewBox="0 0 36 36" className="h-8 w-8" aria-hidden="true">
            <circle cx="18" cy="18" r="15" fill="none" strokeWidth="3" stroke="var(--color-border)" />
            <circle
              cx="18"
              cy="18"
              r="15"
              fill="none"
              strokeWidth="3"
              pathLength={100}
              transform="rotate(-90 18 18)"
              stroke={warning ? "var(--color-danger)" : "var(--color-primary)"}
              strokeDasharray={`${(remaining / TOTP_PERIOD_SECONDS) * 100} 100`}
              style={{ transition: "stroke-dasharray 1s linear" }}
              data-testid="totp-arc"
            />
          </svg>
          <span
            className={`absolute inset-0 flex items-center justify-center text-[10px] font-bold ${
              warning ? "text-danger" : "text-text-secondary"
            }`}
            data-testid="totp-seconds"
          >
            {remaining}
          </span>
        </div>
        <button
          type="button"
          className="rounded p-1 text-text-muted transition-colors hover:text-primary"
          title={t("Copy")}
          aria-label={t("Copy")}
          onClick={() => void copy(code)}
        >
          <Copy size={14} aria-hidden="true" />
        </button>
      </div>
    </div>
  );
}
