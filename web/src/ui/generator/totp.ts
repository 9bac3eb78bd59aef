// Time-based one-time codes (RFC 6238 over RFC 4226): HMAC-SHA-1, 30-second
// steps from the Unix epoch, six digits, the key given as Base32 text.

export const TOTP_PERIOD_SECONDS = 30;
export const TOTP_PLACEHOLDER = "------";

const BASE32_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

/**
 * The raw key of a secret as people paste it: lower case, grouped by blanks or
 * hyphens and padded with "=" all mean the same key.
 */
export function decodeTotpSecret(secret: string): Uint8Array<ArrayBuffer> {
  const cleaned = secret.replace(/[\s\-=]/gu, "").toUpperCase();
  const bytes: number[] = [];
  let buffer = 0;
  let bits = 0;
  for (const char of cleaned) {
    const index = BASE32_ALPHABET.indexOf(char);
    if (index < 0) throw new Error("Invalid base32 character in TOTP secret");
    buffer = ((buffer << 5) | index) & 0xfff;
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      bytes.push((buffer >> bits) & 0xff);
    }
  }
  return Uint8Array.from(bytes);
}

/** The RFC 6238 counter of a moment given in milliseconds since the epoch. */
export function totpTimeStep(nowMs: number): number {
  return Math.floor(Math.floor(nowMs / 1000) / TOTP_PERIOD_SECONDS);
}

/** Whole seconds left in the current step, 1 to 30. */
export function totpSecondsRemaining(nowMs: number): number {
  return TOTP_PERIOD_SECONDS - (Math.floor(nowMs / 1000) % TOTP_PERIOD_SECONDS);
}

export async function computeTotp(secret: string, nowMs: number = Date.now()): Promise<string> {
  const key = decodeTotpSecret(secret);
  if (key.length === 0) throw new Error("TOTP secret holds no key bytes");
  const counter = new Uint8Array(8);
  new DataView(counter.buffer).setBigUint64(0, BigInt(totpTimeStep(nowMs)));
  const hmacKey = await crypto.subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-1" }, false, ["sign"]);
  const mac = new Uint8Array(await crypto.subtle.sign("HMAC", hmacKey, counter));
  const offset = mac[mac.length - 1]! & 0x0f;
  const number = new DataView(mac.buffer).getUint32(offset) & 0x7fffffff;
  return String(number % 1_000_000).padStart(6, "0");
}
