// Key derivation and the type-2 encrypted string. Everything runs on the page's
// Web Crypto; nothing here keeps state, logs or persists, so every key is
// imported afresh (non-extractable) for the one operation that needs it.

import { decodeBase64 } from "../platform/base64";

export const KdfType = {
  PBKDF2: 0,
  Argon2id: 1,
} as const;
export type KdfType = (typeof KdfType)[keyof typeof KdfType];

/** The key-derivation parameters of an account as the prelogin answer gives them. */
export interface KdfConfig {
  kdf_type: number;
  kdf_iterations?: number;
  /** Used as the UTF-8 bytes of this exact text. */
  kdf_salt?: string;
  [key: string]: unknown;
}

const DEFAULT_ITERATIONS = 600000;

export const DEFAULT_KDF_CONFIG: Readonly<KdfConfig> = Object.freeze({
  kdf_type: KdfType.PBKDF2,
  kdf_iterations: DEFAULT_ITERATIONS,
});
/** Sign-in refuses accounts below this; the derivation itself applies no floor. */
export const PBKDF2_MIN_ITERATIONS = 600000;
export const PBKDF2_MAX_ITERATIONS = 2000000;

/** "2." + base64(IV) + "|" + base64(ciphertext) + "|" + base64(MAC). */
export type EncString = string;

export type HashName = "SHA-256" | "SHA-512" | (string & {});

type Bytes = Uint8Array<ArrayBuffer>;

const KEY_HALF_BYTES = 32;
const IV_BYTES = 16;

function subtle(): SubtleCrypto {
  return globalThis.crypto.subtle;
}

function copyBytes(bytes: Uint8Array): Bytes {
  const out = new Uint8Array(bytes.length);
  out.set(bytes);
  return out;
}

// Stateless between calls (no streaming), so one of each serves every operation;
// making one per item costs more than the item's parsing.
const textEncoder = new TextEncoder();
const textDecoder = new TextDecoder();

function toBytes(value: string | Uint8Array): Bytes {
  if (typeof value === "string") return textEncoder.encode(value);
  // isView rather than instanceof: arrays from another realm (a frame, the
  // test runner's encoder) are bytes all the same.
  if (ArrayBuffer.isView(value)) return copyBytes(new Uint8Array(value.buffer, value.byteOffset, value.byteLength));
  throw new TypeError("Expected text or bytes");
}

function concatBytes(...parts: Uint8Array[]): Bytes {
  const out = new Uint8Array(parts.reduce((sum, part) => sum + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

/** A 64-byte key: an AES-256 key followed by an HMAC-SHA-256 key. */
export class SymmetricKey {
  readonly encKey: Uint8Array;
  readonly macKey: Uint8Array;

  constructor(encKey: Uint8Array, macKey: Uint8Array) {
    if (encKey.length !== KEY_HALF_BYTES || macKey.length !== KEY_HALF_BYTES) {
      throw new Error("Invalid key size: expected 32 bytes for each key");
    }
    this.encKey = copyBytes(encKey);
    this.macKey = copyBytes(macKey);
  }

  toBytes(): Uint8Array {
    return concatBytes(this.encKey, this.macKey);
  }

  static fromBytes(bytes: Uint8Array): SymmetricKey {
    if (bytes.length !== 2 * KEY_HALF_BYTES) throw new Error("Invalid key size: expected 64 bytes");
    return new SymmetricKey(bytes.subarray(0, KEY_HALF_BYTES), bytes.subarray(KEY_HALF_BYTES));
  }
}

function importHmacKey(raw: Uint8Array, hash: string, usage: "sign" | "verify"): Promise<CryptoKey> {
  return subtle().importKey("raw", copyBytes(raw), { name: "HMAC", hash }, false, [usage]);
}

function importAesKey(raw: Uint8Array, usage: "encrypt" | "decrypt"): Promise<CryptoKey> {
  return subtle().importKey("raw", copyBytes(raw), { name: "AES-CBC" }, false, [usage]);
}

interface EncStringParts {
  iv: Bytes;
  ciphertext: Bytes;
  mac: Bytes;
}

function parseEncString(text: EncString): EncStringParts {
  const typeAndBody = text.split(".");
  if (typeAndBody.length !== 2 || typeAndBody[0] !== "2") throw new Error("Invalid EncString format");
  // Pieces after the third are ignored.
  const [iv, ciphertext, mac] = (typeAndBody[1] ?? "").split("|");
  if (!iv || !ciphertext || !mac) throw new Error("Invalid EncString: missing parts");
  return {
    iv: decodeBase64(iv),
    ciphertext: decodeBase64(ciphertext),
    mac: decodeBase64(mac),
  };
}

// Spreading a large array into String.fromCharCode can exceed the engine's
// argument limit, so big inputs go byte by byte.
const ONE_CALL_LIMIT = 1000;

function bytesToBinary(bytes: Uint8Array): string {
  if (bytes.length <= ONE_CALL_LIMIT) {
    try {
      return String.fromCharCode(...bytes);
    } catch {
      // fall through to the loop
    }
  }
  let binary = "";
  for (let i = 0; i < bytes.length; i++) binary += String.fromCharCode(bytes[i] ?? 0);
  return binary;
}

function bytesToBase64(bytes: Uint8Array): string {
  return btoa(bytesToBinary(bytes));
}

export class CryptoService {
  /** The 32-byte master key of an account. */
  async makeMasterKey(password: string, kdfSalt: string, config: KdfConfig): Promise<Uint8Array> {
    if (config.kdf_type === KdfType.PBKDF2) {
      // 0 or absent means the default count.
      const iterations = Math.min(config.kdf_iterations || DEFAULT_ITERATIONS, PBKDF2_MAX_ITERATIONS);
      return this.pbkdf2(password, kdfSalt, iterations, 32, "SHA-256");
    }
    if (config.kdf_type === KdfType.Argon2id) throw new Error("Argon2id not implemented in desktop client");
    throw new Error("Unsupported KDF type");
  }

  /** The login proof; its base64 is sent as master_password_hash and never stored. */
  hashMasterKey(masterKey: Uint8Array): Promise<Uint8Array> {
    return this.hkdfExpand(masterKey, "auth", 32, "SHA-256");
  }

  async stretchMasterKey(masterKey: Uint8Array): Promise<SymmetricKey> {
    const [encKey, macKey] = await Promise.all([
      this.hkdfExpand(masterKey, "enc", 32, "SHA-256"),
      this.hkdfExpand(masterKey, "mac", 32, "SHA-256"),
    ]);
    return new SymmetricKey(encKey, macKey);
  }

  async unwrapUserKey(protectedUserKey: EncString, stretchedKey: SymmetricKey): Promise<SymmetricKey> {
    return SymmetricKey.fromBytes(await this.decryptAesCbcHmac(protectedUserKey, stretchedKey));
  }

  async encryptAesCbcHmac(data: string | Uint8Array, key: SymmetricKey): Promise<EncString> {
    const iv = globalThis.crypto.getRandomValues(new Uint8Array(IV_BYTES));
    const plaintext = toBytes(data);
    const aesKey = await importAesKey(key.encKey, "encrypt");
    const ciphertext = new Uint8Array(await subtle().encrypt({ name: "AES-CBC", iv }, aesKey, plaintext));
    const macKey = await importHmacKey(key.macKey, "SHA-256", "sign");
    const mac = new Uint8Array(await subtle().sign("HMAC", macKey, concatBytes(iv, ciphertext)));
    return `2.${bytesToBase64(iv)}|${bytesToBase64(ciphertext)}|${bytesToBase64(mac)}`;
  }

  /** Checks the MAC before anything is decrypted. */
  async decryptAesCbcHmac(encString: EncString, key: SymmetricKey): Promise<Uint8Array> {
    const { iv, ciphertext, mac } = parseEncString(encString);
    const macKey = await importHmacKey(key.macKey, "SHA-256", "verify");
    const valid = await subtle().verify("HMAC", macKey, mac, concatBytes(iv, ciphertext));
    if (!valid) throw new Error("MAC verification failed - data may be tampered");
    const aesKey = await importAesKey(key.encKey, "decrypt");
    return new Uint8Array(await subtle().decrypt({ name: "AES-CBC", iv }, aesKey, ciphertext));
  }

  async pbkdf2(
    password: string | Uint8Array,
    salt: string | Uint8Array,
    iterations: number,
    length: number,
    hashName: HashName,
  ): Promise<Uint8Array> {
    const baseKey = await subtle().importKey("raw", toBytes(password), { name: "PBKDF2" }, false, ["deriveBits"]);
    const bits = await subtle().deriveBits(
      { name: "PBKDF2", salt: toBytes(salt), iterations, hash: hashName },
      baseKey,
      length * 8,
    );
    return new Uint8Array(bits);
  }

  /** The Expand step of HKDF alone: `key` is the pseudo-random key (no Extract, no salt). */
  async hkdfExpand(key: Uint8Array, label: string, length: number, hashName: HashName): Promise<Uint8Array> {
    const hashLength = hashName === "SHA-256" ? 32 : 64;
    if (length > 255 * hashLength) throw new Error("Output length too large for HKDF");
    const hmacKey = await importHmacKey(key, hashName, "sign");
    const info = textEncoder.encode(label);
    const out = new Uint8Array(length);
    let previous: Uint8Array = new Uint8Array(0);
    for (let i = 1, filled = 0; filled < length; i++) {
      previous = new Uint8Array(await subtle().sign("HMAC", hmacKey, concatBytes(previous, info, Uint8Array.of(i))));
      const take = Math.min(previous.length, length - filled);
      out.set(previous.subarray(0, take), filled);
      filled += take;
    }
    return out;
  }

  arrayToBase64(bytes: Uint8Array): string {
    return bytesToBase64(bytes);
  }

  base64ToArray(text: string): Uint8Array {
    return decodeBase64(text);
  }
}

export const cryptoService = new CryptoService();

/** Encrypts item data (a JSON text) under an organization key. */
export function encryptWithOrgKey(text: string, orgKey: SymmetricKey): Promise<EncString> {
  return cryptoService.encryptAesCbcHmac(text, orgKey);
}

/** Decrypts item data and parses it as JSON. */
export async function decryptWithOrgKey(encString: EncString, orgKey: SymmetricKey): Promise<unknown> {
  const bytes = await cryptoService.decryptAesCbcHmac(encString, orgKey);
  return JSON.parse(textDecoder.decode(bytes)) as unknown;
}

export async function unwrapOrgKeyWithUserKey(encryptedOrgKey: EncString, userKey: SymmetricKey): Promise<SymmetricKey> {
  return SymmetricKey.fromBytes(await cryptoService.decryptAesCbcHmac(encryptedOrgKey, userKey));
}
