import { describe, expect, it } from "vitest";
import { computeTotp, decodeTotpSecret, totpSecondsRemaining, totpTimeStep } from "../../../../web/src/ui/generator/totp";

// The RFC 6238 SHA-1 key, ASCII "12345678901234567890", in Base32.
const RFC_KEY = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

describe("computeTotp", () => {
  // RFC 6238 appendix B, SHA-1 column; the six digits are the last six of its eight.
  it.each([
    [59, "287082"],
    [1111111109, "081804"],
    [1111111111, "050471"],
    [1234567890, "005924"],
    [2000000000, "279037"],
    [20000000000, "353130"],
  ])("matches the RFC 6238 vector at Unix time %d", async (seconds, code) => {
    await expect(computeTotp(RFC_KEY, seconds * 1000)).resolves.toBe(code);
  });

  it("uses the same code for the whole step, counter 1 covering 30 to 59 s", async () => {
    const codes = await Promise.all([30_000, 45_500, 59_999].map((ms) => computeTotp(RFC_KEY, ms)));
    expect(codes).toEqual(["287082", "287082", "287082"]);
    await expect(computeTotp(RFC_KEY, 60_000)).resolves.not.toBe("287082");
  });

  it.each([
    ["lower case", "gezdgnbvgy3tqojqgezdgnbvgy3tqojq"],
    ["groups of four", "GEZD GNBV GY3T QOJQ GEZD GNBV GY3T QOJQ"],
    ["hyphens", "gezd-gnbv-gy3t-qojq-gezd-gnbv-gy3t-qojq"],
    ["tabs, line feeds and padding", "\tGEZDGNBVGY3TQOJQ\nGEZDGNBVGY3TQOJQ===="],
  ])("reads a secret written in %s like its plain form", async (_name, secret) => {
    await expect(computeTotp(secret, 59_000)).resolves.toBe("287082");
  });

  it.each([
    ["a character outside the alphabet", "GEZDGNBV1", "Invalid base32 character in TOTP secret"],
    ["a digit 0", "GEZ0", "Invalid base32 character in TOTP secret"],
    ["an underscore", "GEZD_GNBV", "Invalid base32 character in TOTP secret"],
    ["nothing", "", undefined],
    ["only separators", " - = ", undefined],
    ["a single character", "G", undefined],
  ])("rejects %s", async (_name, secret, message) => {
    const rejection = expect(computeTotp(secret, 59_000)).rejects;
    await (message ? rejection.toThrow(message) : rejection.toThrow());
  });
});

describe("decodeTotpSecret", () => {
  it.each([
    ["MY", [0x66]], // 10 bits: one byte, two bits dropped
    ["MZXQ", [0x66, 0x6f]],
    ["MZXW6", [0x66, 0x6f, 0x6f]],
    ["MZXW6YQ=", [0x66, 0x6f, 0x6f, 0x62]],
    ["MZXW6YTB", [0x66, 0x6f, 0x6f, 0x62, 0x61]],
    ["77777777", [0xff, 0xff, 0xff, 0xff, 0xff]],
  ])("%s decodes to %j", (secret, bytes) => {
    expect([...decodeTotpSecret(secret)]).toEqual(bytes);
  });
});

describe("time steps", () => {
  it.each([
    [0, 0, 30],
    [999, 0, 30],
    [1000, 0, 29],
    [25_000, 0, 5],
    [29_999, 0, 1],
    [30_000, 1, 30],
    [59_000, 1, 1],
  ])("at %d ms the step is %d with %d s left", (ms, step, remaining) => {
    expect(totpTimeStep(ms)).toBe(step);
    expect(totpSecondsRemaining(ms)).toBe(remaining);
  });
});
