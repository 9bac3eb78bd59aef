import { useCallback, useEffect, useState } from "react";
import { DEFAULT_GENERATOR_OPTIONS, generatePassword, type GeneratedPassword, type GeneratorOptions } from "./generate";

export interface PasswordGenerator extends GeneratedPassword {
  options: GeneratorOptions;
  /** Replaces the whole options record; a new password follows. */
  setOptions(options: GeneratorOptions): void;
  /** A new password with the current options. */
  generate(): void;
}

const INITIAL_RESULT: GeneratedPassword = { password: "", entropy: 0, strength: "Strong" };

// State lives with the component: leaving the page drops the password, and
// coming back starts from the defaults.
export function usePasswordGenerator(): PasswordGenerator {
  const [options, setOptions] = useState<GeneratorOptions>(() => ({ ...DEFAULT_GENERATOR_OPTIONS }));
  const [result, setResult] = useState<GeneratedPassword>(INITIAL_RESULT);

  const generate = useCallback(() => setResult(generatePassword(options)), [options]);

  useEffect(() => {
    generate();
  }, [generate]);

  return { ...result, options, setOptions, generate };
}
