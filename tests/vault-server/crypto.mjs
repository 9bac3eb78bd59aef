// The vault server's own cryptography, written on Node's crypto module and kept
// apart from the front end's Web Crypto code so that each side checks the other.

import { createCipheriv, createDecipheriv, createHmac, pbkdf2, randomBytes, timingSafeEqual } from "node:crypto";
import { promisify } from "node:util";

const pbkdf2Async = promisify(pbkdf2);

/** HKDF-Expand (RFC 5869) with SHA-256; the key is used as the PRK directly. */
export function hkdfExpandSha256(prk, info, length) {
  if (length > 255 * 32) throw new Error("HKDF output too long");
  const blocks = [];
  let previous = Buffer.alloc(0);
  for (let i = 1, produced = 0; produced < length; i++) {
    previous = createHmac("sha256", prk)
      .update(Buffer.concat([previous, Buffer.from(info, "utf8"), Buffer.from([i])]))
      .digest();
    blocks.push(previous);
    produced += previous.length;
  }
  return Buffer.concat(blocks).subarray(0, length);
}

/** PBKDF2-HMAC-SHA-256 over the UTF-8 password with the salt text's UTF-8 bytes. */
export function deriveMasterKey(password, saltText, iterations) {
  return pbkdf2Async(Buffer.from(password, "utf8"), Buffer.from(saltText, "utf8"), iterations, 32, "sha256");
}

export function loginProof(masterKey) {
  return hkdfExpandSha256(masterKey, "auth", 32);
}

/** The 64-byte key (encryption half, then MAC half) that wraps the user key. */
export function stretchMasterKey(masterKey) {
  return Buffer.concat([hkdfExpandSha256(masterKey, "enc", 32), hkdfExpandSha256(masterKey, "mac", 32)]);
}

export function newSymmetricKey() {
  return randomBytes(64);
}

function splitKey(key) {
  if (!Buffer.isBuffer(key) || key.length !== 64) throw new Error("key must be 64 bytes");
  return { encKey: key.subarray(0, 32), macKey: key.subarray(32) };
}

/** Type-2 encrypted string: AES-256-CBC, then HMAC-SHA-256 over IV and ciphertext. */
export function seal(plaintext, key) {
  const { encKey, macKey } = splitKey(key);
  const iv = randomBytes(16);
  const cipher = createCipheriv("aes-256-cbc", encKey, iv);
  const body = typeof plaintext === "string" ? Buffer.from(plaintext, "utf8") : plaintext;
  const ciphertext = Buffer.concat([cipher.update(body), cipher.final()]);
  const mac = createHmac("sha256", macKey).update(iv).update(ciphertext).digest();
  return `2.${iv.toString("base64")}|${ciphertext.toString("base64")}|${mac.toString("base64")}`;
}

const BASE64 = /^[A-Za-z0-9+/]+={0,2}$/;

/** Opens a type-2 encrypted string; throws on any malformed piece or MAC mismatch. */
export function open(encString, key) {
  const { encKey, macKey } = splitKey(key);
  const match = /^2\.([^|]+)\|([^|]+)\|([^|]+)$/.exec(String(encString));
  if (!match || !match.slice(1).every((piece) => BASE64.test(piece))) throw new Error("malformed encrypted string");
  const [iv, ciphertext, mac] = match.slice(1).map((piece) => Buffer.from(piece, "base64"));
  if (iv.length !== 16 || ciphertext.length === 0 || ciphertext.length % 16 !== 0 || mac.length !== 32) {
    throw new Error("malformed encrypted string");
  }
  const expected = createHmac("sha256", macKey).update(iv).update(ciphertext).digest();
  if (!timingSafeEqual(expected, mac)) throw new Error("MAC mismatch");
  const decipher = createDecipheriv("aes-256-cbc", encKey, iv);
  return Buffer.concat([decipher.update(ciphertext), decipher.final()]);
}

/**
 * True when the text is a well-formed type-2 encrypted string (nothing is
 * decrypted): canonical base64 pieces, a 16-byte IV, whole AES blocks of
 * ciphertext and a 32-byte MAC.
 */
export function isSealed(text) {
  if (typeof text !== "string") return false;
  const match = /^2\.([^|]+)\|([^|]+)\|([^|]+)$/.exec(text);
  if (!match) return false;
  const pieces = match.slice(1).map((piece) => (BASE64.test(piece) ? Buffer.from(piece, "base64") : null));
  if (pieces.some((bytes, i) => bytes === null || bytes.toString("base64") !== match[i + 1])) return false;
  const [iv, ciphertext, mac] = pieces;
  return iv.length === 16 && ciphertext.length >= 16 && ciphertext.length % 16 === 0 && mac.length === 32;
}

const BASE32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

export function base32Encode(bytes) {
  let bits = 0;
  let value = 0;
  let out = "";
  for (const byte of bytes) {
    value = (value << 8) | byte;
    bits += 8;
    while (bits >= 5) {
      out += BASE32[(value >>> (bits - 5)) & 31];
      bits -= 5;
    }
  }
  if (bits > 0) out += BASE32[(value << (5 - bits)) & 31];
  return out;
}

export function base32Decode(text) {
  const clean = text.replace(/[\s=]/g, "").toUpperCase();
  let bits = 0;
  let value = 0;
  const out = [];
  for (const ch of clean) {
    const index = BASE32.indexOf(ch);
    if (index < 0) throw new Error("invalid base32");
    value = (value << 5) | index;
    bits += 5;
    if (bits >= 8) {
      out.push((value >>> (bits - 8)) & 255);
      bits -= 8;
    }
  }
  return Buffer.from(out);
}

/** RFC 6238 TOTP (HMAC-SHA-1, 30 s steps, 6 digits) for the step that holds `timeMs`. */
export function totp(secretBase32, timeMs = Date.now(), stepSeconds = 30, digits = 6) {
  const counter = Math.floor(timeMs / 1000 / stepSeconds);
  const message = Buffer.alloc(8);
  message.writeBigUInt64BE(BigInt(counter));
  const digest = createHmac("sha1", base32Decode(secretBase32)).update(message).digest();
  const offset = digest[digest.length - 1] & 15;
  const binary = digest.readUInt32BE(offset) & 0x7fffffff;
  return String(binary % 10 ** digits).padStart(digits, "0");
}

/** Accepts the code of the current step and of one step either side (clock drift). */
export function verifyTotp(secretBase32, code, timeMs = Date.now()) {
  if (!/^\d{6}$/.test(String(code ?? "").trim())) return false;
  const wanted = String(code).trim();
  return [-1, 0, 1].some((drift) => totp(secretBase32, timeMs + drift * 30_000) === wanted);
}

export function sameBytes(a, b) {
  return a.length === b.length && timingSafeEqual(a, b);
}
