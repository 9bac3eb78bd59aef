import { Copy, RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { TranslationKey } from "../../i18n";
import { UNTRANSLATED } from "../../i18n/untranslated";
import { useClipboardCopy } from "../components/useClipboardCopy";
import {
  GENERATOR_LENGTH_PRESETS,
  GENERATOR_MAX_LENGTH,
  GENERATOR_MIN_LENGTH,
  type GeneratorOptions,
} from "./generate";
import { usePasswordGenerator } from "./usePasswordGenerator";

type SwitchOption = Exclude<keyof GeneratorOptions, "length">;

const SWITCHES: ReadonlyArray<{ key: TranslationKey; option: SwitchOption }> = [
  { key: "UppercaseLetters", option: "uppercase" },
  { key: "LowercaseLetters", option: "lowercase" },
  { key: "Numbers", option: "numbers" },
  { key: "Symbols", option: "symbols" },
  { key: "ExcludeAmbiguous", option: "excludeAmbiguous" },
];

const STRENGTH_COLOURS: Record<string, string> = {
  VeryStrong: "bg-green-500",
  Strong: "bg-green-400",
  Good: "bg-yellow-400",
  Fair: "bg-orange-400",
  Weak: "bg-red-400",
};

/** Share of the bar that is filled: full from 128 bits on. */
export function strengthBarPercent(entropy: number): number {
  return Math.min(100, (entropy / 128) * 100);
}

const ICON_BUTTON = "rounded-lg p-2 text-text-secondary transition-colors hover:bg-border hover:text-primary";

export function PasswordGeneratorPage() {
  const { t } = useTranslation();
  const { copy } = useClipboardCopy();
  const { password, options, entropy, strength, setOptions, generate } = usePasswordGenerator();

  const change = (changes: Partial<GeneratorOptions>) => setOptions({ ...options, ...changes });

  return (
    <div className="h-full w-full overflow-y-auto p-6">
      <div className="mx-auto max-w-xl">
        <h1 className="text-xl font-semibold text-text-primary">{t("PasswordGenerator")}</h1>
        <p className="mt-1 text-sm text-text-secondary">{t("PasswordGeneratorDesc")}</p>

        <section className="mt-6 rounded-xl border border-border bg-surface-secondary p-4">
          <div className="flex items-start gap-2">
            <output
              className="min-h-10 flex-1 font-mono text-sm break-all text-text-primary select-text"
              data-testid="generated-password"
            >
              {password}
            </output>
            <button type="button" className={ICON_BUTTON} title={t("Copy")} aria-label={t("Copy")} onClick={() => void copy(password)}>
              <Copy size={16} aria-hidden="true" />
            </button>
            <button type="button" className={ICON_BUTTON} title={t("Generate")} aria-label={t("Generate")} onClick={generate}>
              <RefreshCw size={16} aria-hidden="true" />
            </button>
          </div>
          <div className="mt-3 flex items-center gap-3">
            <div className="h-1.5 flex-1 overflow-hidden rounded-full bg-border">
              <div
                className={`h-full rounded-full transition-all ${STRENGTH_COLOURS[strength] ?? "bg-gray-400"}`}
                style={{ width: `${strengthBarPercent(entropy)}%` }}
                data-testid="strength-bar"
              />
            </div>
            <span className="text-xs font-medium whitespace-nowrap text-text-secondary" data-testid="strength-label">
              {`${t(strength)} (${entropy} ${UNTRANSLATED.entropyUnit})`}
            </span>
          </div>
        </section>

        <section className="mt-6">
          <div className="flex items-center justify-between text-sm">
            <label htmlFor="generator-length" className="font-medium text-text-primary">
              {t("Length")}
            </label>
            <span className="font-mono text-text-secondary" data-testid="length-value">
              {options.length}
            </span>
          </div>
          <input
            id="generator-length"
            type="range"
            min={GENERATOR_MIN_LENGTH}
            max={GENERATOR_MAX_LENGTH}
            step={1}
            value={options.length}
            onChange={(event) => change({ length: Number(event.target.value) })}
            className="mt-2 w-full accent-primary"
          />
          <div className="mt-2 flex gap-2">
            {GENERATOR_LENGTH_PRESETS.map((preset) => {
              const active = options.length === preset;
              return (
                <button
                  key={preset}
                  type="button"
                  aria-pressed={active}
                  onClick={() => change({ length: preset })}
                  className={`rounded-full px-3 py-1 text-xs font-medium transition-colors ${
                    active
                      ? "bg-primary text-white"
                      : "border border-border bg-surface-secondary text-text-secondary hover:text-text-primary"
                  }`}
                >
                  {preset}
                </button>
              );
            })}
          </div>
        </section>

        <section className="mt-6 divide-y divide-border rounded-xl border border-border">
          {SWITCHES.map(({ key, option }) => (
            <label key={option} className="flex cursor-pointer items-center justify-between px-4 py-3 text-sm text-text-primary">
              <span>{t(key)}</span>
              <input
                type="checkbox"
                checked={options[option]}
                onChange={(event) => change({ [option]: event.target.checked })}
                className="h-4 w-4 accent-primary"
              />
            </label>
          ))}
        </section>
      </div>
    </div>
  );
}
