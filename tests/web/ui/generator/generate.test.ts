import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import {
  AMBIGUOUS_CHARACTERS,
  CHARACTER_CLASSES,
  DEFAULT_GENERATOR_OPTIONS,
  generatePassword,
  passwordEntropyBits,
  passwordPool,
  passwordStrength,
  secureRandomIndex,
  type GeneratorOptions,
} from "../../../../web/src/ui/generator/generate";
import { usePasswordGenerator } from "../../../../web/src/ui/generator/usePasswordGenerator";

const options = (changes: Partial<GeneratorOptions> = {}): GeneratorOptions => ({ ...DEFAULT_GENERATOR_OPTIONS, ...changes });
const NO_CLASSES = { uppercase: false, lowercase: false, numbers: false, symbols: false };

afterEach(() => {
  vi.restoreAllMocks();
});

/** Makes the random source hand out these 32-bit values, one per call. */
function scriptRandomSource(values: number[]): () => number {
  let calls = 0;
  vi.spyOn(crypto, "getRandomValues").mockImplementation(<T extends ArrayBufferView | null>(array: T): T => {
    const next = values[calls++];
    if (next === undefined) throw new Error("random source exhausted");
    (array as unknown as Uint32Array)[0] = next;
    return array;
  });
  return () => calls;
}

describe("secureRandomIndex", () => {
  it.each([
    // n, values drawn, index, draws used
    [1, [4294967295], 0, 1],
    [3, [4294967295, 7], 1, 2], // 2^32 - 1 is the one value past the last multiple of 3
    [3, [4294967294], 2, 1],
    [10, [4294967290, 4294967295, 4294967289], 9, 3], // 2^32 mod 10 = 6 values rejected
    [2 ** 31 + 1, [2 ** 31 + 1, 2 ** 31], 2 ** 31, 2], // the limit is n itself: nearly half the values are redrawn
    [2 ** 31 + 1, [4294967295, 2 ** 31 + 1, 5], 5, 3],
    [2 ** 32, [4294967295], 4294967295, 1], // every value is in range
  ])("n = %d draws %j and answers %d after %d draws", (n, values, expected, draws) => {
    const used = scriptRandomSource(values);
    expect(secureRandomIndex(n)).toBe(expected);
    expect(used()).toBe(draws);
  });

  it.each([0, -1, 1.5, 2 ** 32 + 1, Number.NaN])("refuses n = %d", (n) => {
    expect(() => secureRandomIndex(n)).toThrow(RangeError);
  });

  // Chi-square goodness of fit over the real random source. The bounds are the
  // upper 1e-6 quantiles for n - 1 degrees of freedom, so a correct source fails
  // about once in a million runs.
  it.each([
    [2, 23.93],
    [3, 27.63],
    [7, 38.26],
    [10, 44.81],
  ])("is uniform over n = %d (chi-square below %d)", (n, bound) => {
    const samples = 60_000;
    const counts = new Array<number>(n).fill(0);
    for (let i = 0; i < samples; i++) counts[secureRandomIndex(n)]! += 1;
    const expected = samples / n;
    const chiSquare = counts.reduce((sum, count) => sum + (count - expected) ** 2 / expected, 0);
    expect(chiSquare).toBeLessThan(bound);
  });
});

describe("pool, entropy and strength", () => {
  it.each([
    ["defaults", {}, 88, 129, "VeryStrong"],
    ["defaults without ambiguous characters", { excludeAmbiguous: true }, 82, 127, "Strong"],
    ["length 8", { length: 8 }, 88, 52, "Fair"],
    ["length 10", { length: 10 }, 88, 65, "Good"],
    ["length 16", { length: 16 }, 88, 103, "Strong"],
    ["digits at length 8", { ...NO_CLASSES, numbers: true, length: 8 }, 10, 27, "Weak"],
    ["digits 2 to 9 at length 8", { ...NO_CLASSES, numbers: true, length: 8, excludeAmbiguous: true }, 8, 24, "Weak"],
    ["no class switched on", NO_CLASSES, 26, 94, "Strong"],
    ["no class, no ambiguous", { ...NO_CLASSES, excludeAmbiguous: true }, 25, 93, "Strong"],
    ["symbols without the bar", { ...NO_CLASSES, symbols: true, excludeAmbiguous: true }, 25, 93, "Strong"],
    ["upper and lower at 64", { numbers: false, symbols: false, length: 64 }, 52, 365, "VeryStrong"],
  ] as const)("%s: pool %d, %d bits, %s", (_name, changes, poolSize, entropy, strength) => {
    const chosen = options(changes);
    expect(passwordPool(chosen)).toHaveLength(poolSize);
    const result = generatePassword(chosen);
    expect(result.password).toHaveLength(chosen.length);
    expect(result.entropy).toBe(entropy);
    expect(result.strength).toBe(strength);
  });

  it.each([
    [0, 88, 0],
    [20, 0, 0],
    [-3, 88, 0],
    [1, 2, 1],
    [1, 3, 2], // 1.58 rounds up
    [3, 5, 7], // 6.97
    [8, 94, 52], // 52.44 rounds down
  ])("passwordEntropyBits(%d, %d) = %d", (length, pool, bits) => {
    expect(passwordEntropyBits(length, pool)).toBe(bits);
  });

  it.each([
    [200, "VeryStrong"],
    [128, "VeryStrong"],
    [127, "Strong"],
    [80, "Strong"],
    [79, "Good"],
    [60, "Good"],
    [59, "Fair"],
    [40, "Fair"],
    [39, "Weak"],
    [0, "Weak"],
  ])("passwordStrength(%d) = %s", (bits, strength) => {
    expect(passwordStrength(bits)).toBe(strength);
  });
});

describe("generatePassword", () => {
  const classOf = (char: string) => CHARACTER_CLASSES.find((cls) => cls.chars.includes(char))?.option;

  it.each([
    ["every class", {}],
    ["every class at length 8", { length: 8 }],
    ["upper and digits", { lowercase: false, symbols: false, length: 8 }],
    ["symbols only", { ...NO_CLASSES, symbols: true }],
    ["every class without ambiguous", { excludeAmbiguous: true, length: 8 }],
  ] as const)("%s: each password holds every active class and only pool characters", (_name, changes) => {
    const chosen = options(changes);
    const pool = passwordPool(chosen);
    const active = CHARACTER_CLASSES.filter((cls) => chosen[cls.option]).map((cls) => cls.option);
    for (let round = 0; round < 300; round++) {
      const { password } = generatePassword(chosen);
      expect([...password].every((c) => pool.includes(c))).toBe(true);
      expect(new Set([...password].map(classOf))).toEqual(new Set(active));
      if (chosen.excludeAmbiguous) expect([...password].some((c) => AMBIGUOUS_CHARACTERS.includes(c))).toBe(false);
    }
  });

  it("puts the guaranteed characters at random positions", () => {
    // With four classes in eight characters, the digit and the symbol would
    // always sit in the first places if the shuffle were missing.
    const chosen = options({ length: 8 });
    const firstClasses = new Set<string | undefined>();
    for (let round = 0; round < 200; round++) firstClasses.add(classOf(generatePassword(chosen).password[0]!));
    expect(firstClasses.size).toBe(4);
  });

  it("draws each class's character, then the fill, then the swaps", () => {
    const draws: number[] = [];
    const result = generatePassword(options({ length: 6, symbols: false }), (n) => {
      draws.push(n);
      return 0;
    });
    // Guaranteed A, a, 0; fill from the pool's first character; every swap with position 0.
    expect(draws).toEqual([26, 26, 10, 62, 62, 62, 6, 5, 4, 3, 2]);
    expect(result.password).toBe("a0AAAA");
  });
});

describe("usePasswordGenerator", () => {
  it("generates on first use and after every change of the options", () => {
    const { result } = renderHook(() => usePasswordGenerator());
    const first = result.current.password;
    expect(result.current.options).toEqual(DEFAULT_GENERATOR_OPTIONS);
    expect(first).toHaveLength(20);
    expect(result.current.entropy).toBe(129);
    expect(result.current.strength).toBe("VeryStrong");

    act(() => result.current.setOptions({ ...result.current.options, length: 32, symbols: false }));
    expect(result.current.password).toMatch(/^[A-Za-z0-9]{32}$/);
    expect(result.current.entropy).toBe(191);

    const before = result.current.password;
    act(() => result.current.generate());
    expect(result.current.password).toHaveLength(32);
    expect(result.current.password).not.toBe(before);
  });
});
