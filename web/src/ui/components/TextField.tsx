import { Copy, Eye, EyeOff, Shuffle } from "lucide-react";
import { useId, useState, type InputHTMLAttributes } from "react";
import { useTranslation } from "react-i18next";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { FIELD_ERROR, FIELD_INPUT, FIELD_LABEL } from "./fieldStyles";
import { useClipboardCopy } from "./useClipboardCopy";

export interface TextFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, "type" | "value"> {
  label?: string;
  type?: string;
  /** Adds the reveal button; the field is a password field until revealed. */
  showToggle?: boolean;
  /** Adds the copy button while the value is not empty. */
  copyable?: boolean;
  onGenerate?: () => void;
  error?: string;
  value?: string | number;
}

const ACTION = "rounded p-1 text-text-muted transition-colors";

export function TextField({
  label,
  type = "text",
  showToggle = false,
  copyable = false,
  onGenerate,
  error,
  value,
  className,
  id,
  ...rest
}: TextFieldProps) {
  const { t } = useTranslation();
  const { copy } = useClipboardCopy();
  const [revealed, setRevealed] = useState(false);
  const generatedId = useId();
  const inputId = id ?? generatedId;

  const text = value === undefined || value === null ? "" : String(value);
  const inputType = showToggle ? (revealed ? "text" : "password") : type;
  const showCopy = copyable && text !== "";

  return (
    <div className={className}>
      {label !== undefined && (
        <label htmlFor={inputId} className={FIELD_LABEL}>
          {label}
        </label>
      )}
      <div className="relative">
        <input
          {...rest}
          id={inputId}
          type={inputType}
          value={value}
          className={`${FIELD_INPUT} pr-20`}
          aria-invalid={error ? true : undefined}
        />
        <div className="absolute inset-y-0 right-0 flex items-center gap-1 pr-2">
          {onGenerate && (
            <button
              type="button"
              className={`${ACTION} hover:text-primary`}
              title={UNTRANSLATED.generateTooltip}
              aria-label={UNTRANSLATED.generateTooltip}
              onClick={onGenerate}
            >
              <Shuffle size={14} aria-hidden="true" />
            </button>
          )}
          {showToggle && (
            <button
              type="button"
              className={ACTION}
              aria-label={revealed ? t("Hide") : t("Show")}
              aria-pressed={revealed}
              onClick={() => setRevealed((shown) => !shown)}
            >
              {revealed ? <EyeOff size={14} aria-hidden="true" /> : <Eye size={14} aria-hidden="true" />}
            </button>
          )}
          {showCopy && (
            <button type="button" className={ACTION} aria-label={t("Copy")} onClick={() => void copy(text)}>
              <Copy size={14} aria-hidden="true" />
            </button>
          )}
        </div>
      </div>
      {error && <p className={FIELD_ERROR}>{error}</p>}
    </div>
  );
}
