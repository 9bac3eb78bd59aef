// Password generation: the character classes, the pool they form, the draw of
// characters from the platform's cryptographic random source and the strength
// rating shown beside the result. No React here; the hook and the page build on it.

export interface GeneratorOptions {
  length: number;
  uppercase: boolean;
  lowercase: boolean;
  numbers: boolean;
  symbols: boolean;
  excludeAmbiguous: boolean;
}

export const DEFAULT_GENERATOR_OPTIONS: Readonly<GeneratorOptions> = Object.freeze({
  length: 20,
  uppercase: true,
  lowercase: true,
  numbers: true,
  symbols: true,
  excludeAmbiguous: false,
});

export const GENERATOR_MIN_LENGTH = 8;
export const GENERATOR_MAX_LENGTH = 64;
export const GENERATOR_LENGTH_PRESETS = [16, 20, 24, 32] as const;

type ClassOption = "uppercase" | "lowercase" | "numbers" | "symbols";

// The order matters: it is the order in which the classes enter the pool and
// receive their guaranteed character.
export const CHARACTER_CLASSES: ReadonlyArray<{ option: ClassOption; chars: string }> = [
  { option: "uppercase", chars: "ABCDEFGHIJKLMNOPQRSTUVWXYZ" },
  { option: "lowercase", chars: "abcdefghijklmnopqrstuvwxyz" },
  { option: "numbers", chars: "0123456789" },
  { option: "symbols", chars: "!@#$%^&*()_+-=[]{}|;:,.<>?" },
];

export const AMBIGUOUS_CHARACTERS = "lI1O0|";

export type PasswordStrength = "VeryStrong" | "Strong" | "Good" | "Fair" | "Weak";

export interface GeneratedPassword {
  password: string;
  entropy: number;
  strength: PasswordStrength;
}

const UINT32_RANGE = 4294967296;

/**
 * A uniformly distributed integer in 0 .. n-1 (n from 1 to 2^32). Values at or
 * above the largest multiple of n that fits in 32 bits are drawn again, so the
 * modulo favours no index.
 */
export function secureRandomIndex(n: number): number {
  if (!Number.isInteger(n) || n < 1 || n > UINT32_RANGE) {
    throw new RangeError("secureRandomIndex needs a whole number from 1 to 2^32");
  }
  const limit = Math.floor(UINT32_RANGE / n) * n;
  const draw = new Uint32Array(1);
  for (;;) {
    crypto.getRandomValues(draw);
    const value = draw[0]!;
    if (value < limit) return value % n;
  }
}

/** Whole bits: length × log2(pool size), halves rounded up; 0 when either is not positive. */
export function passwordEntropyBits(length: number, poolSize: number): number {
  if (length <= 0 || poolSize <= 0) return 0;
  return Math.round(length * Math.log2(poolSize));
}

export function passwordStrength(entropy: number): PasswordStrength {
  if (entropy >= 128) return "VeryStrong";
  if (entropy >= 80) return "Strong";
  if (entropy >= 60) return "Good";
  if (entropy >= 40) return "Fair";
  return "Weak";
}

function withoutAmbiguous(chars: string, exclude: boolean): string {
  return exclude ? [...chars].filter((c) => !AMBIGUOUS_CHARACTERS.includes(c)).join("") : chars;
}

/** The active classes' characters, in class order; lower case alone when no class is switched on. */
export function activeClassCharacters(options: GeneratorOptions): string[] {
  const active = CHARACTER_CLASSES.filter((cls) => options[cls.option]);
  const classes = active.length > 0 ? active : CHARACTER_CLASSES.filter((cls) => cls.option === "lowercase");
  return classes.map((cls) => withoutAmbiguous(cls.chars, options.excludeAmbiguous));
}

export function passwordPool(options: GeneratorOptions): string {
  return activeClassCharacters(options).join("");
}

export function generatePassword(
  options: GeneratorOptions,
  randomIndex: (n: number) => number = secureRandomIndex,
): GeneratedPassword {
  const classes = activeClassCharacters(options);
  const pool = classes.join("");
  const chosen: string[] = [];
  for (const chars of classes) {
    if (chars.length > 0) chosen.push(chars[randomIndex(chars.length)]!);
  }
  while (chosen.length < options.length) chosen.push(pool[randomIndex(pool.length)]!);
  // Fisher-Yates, so the guaranteed characters do not sit at the front.
  for (let i = chosen.length - 1; i >= 1; i--) {
    const j = randomIndex(i + 1);
    [chosen[i], chosen[j]] = [chosen[j]!, chosen[i]!];
  }
  const entropy = passwordEntropyBits(options.length, pool.length);
  return { password: chosen.join(""), entropy, strength: passwordStrength(entropy) };
}
