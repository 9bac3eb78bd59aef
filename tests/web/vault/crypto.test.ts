import { afterEach, describe, expect, it, vi } from "vitest";
import {
  KdfType,
  SymmetricKey,
  cryptoService,
  decryptWithOrgKey,
  encryptWithOrgKey,
  unwrapOrgKeyWithUserKey,
  type KdfConfig,
} from "../../../web/src/vault/crypto";

const hex = (text: string): Uint8Array => Uint8Array.from(text.match(/../g) ?? [], (b) => parseInt(b, 16));
const toHex = (bytes: Uint8Array): string => Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
const range = (start: number, count: number): Uint8Array => Uint8Array.from({ length: count }, (_, i) => start + i);

// Fixed key (encKey 00..1f, macKey 20..3f) and an EncString made from it with
// `openssl enc -aes-256-cbc` and `openssl dgst -mac HMAC` (IV a0..af, "hello tornvale").
const FIXED_KEY = new SymmetricKey(range(0x00, 32), range(0x20, 32));
const FIXED_ENC =
  "2.oKGio6SlpqeoqaqrrK2urw==|zRkIyxg5+cIpC8OVyW+zQQ==|7XOAIcsVe+0cvt7BcS8+KuH7R7Fx5t6Q0NEHZapok2A=";

// PBKDF2-HMAC-SHA-256("correct horse battery staple", "user@example.com", n, 32), from `openssl kdf`.
const MASTER_KEY_1 = "2176f37bb904b89b6e889559ca4cd1ceefacf22dd48a330391131dde035a5d2f";
const MASTER_KEY_600K = "55dc4a94e4881ffd792d6cb4173d7145756cd95ddc9b2310bb0fc931123c8248";
const MASTER_KEY_2M = "30fa6da8f21ecc463e51806f1c89dbe523a7391ca7ef414160b00353e49a4620";
const PASSWORD = "correct horse battery staple";
const SALT = "user@example.com";

function flipBit(encString: string, piece: 0 | 1 | 2): string {
  const [iv, ct, mac] = encString.slice(2).split("|") as [string, string, string];
  const pieces = [iv, ct, mac];
  const bytes = cryptoService.base64ToArray(pieces[piece]!);
  bytes[0]! ^= 0x01;
  pieces[piece] = cryptoService.arrayToBase64(bytes);
  return "2." + pieces.join("|");
}

afterEach(() => {
  vi.restoreAllMocks();
});

describe("hkdfExpand", () => {
  it.each([
    // RFC 5869 test case 3 (expand step: PRK, empty info, L = 42).
    ["19ef24a32c717b167f33a91d6f648bdf96596776afdb6377ac434c1c293ccb04", "", 42, "SHA-256",
      "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"],
    // Expand-only values from `openssl kdf ... mode:EXPAND_ONLY HKDF`: several blocks, last one cut.
    ["077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5", "tornvale", 100, "SHA-256",
      "244e01eb576e80b0aeb4caf465841a383bf5ce0f39a3d5b2eb4a4d194688fd694fd1729c6be4cb277d5d5d501890eb" +
      "b3db30dac97e1c1943d57189d47d88b36908629deefa5ea2d1c0055be2b86ef765306ebfd81b2d4aadd61949b4c7ea03" +
      "6425ea5089"],
    ["077709362c2e32df0ddc3f0dc47bba6390b6c73bb50f9c3122ec844ad7c2b3e5", "tornvale", 80, "SHA-512",
      "e895a822fa557adc50b6d2611f57609d846673beb5a157c6542b2b7e8ecde633d0b2b52da8d83ecc464f37bccf7ab7a7" +
      "ae952b53760e6642d838357b50e88c12dd6620338c82771e1d4317ebb3b6425f"],
  ])("expands %s with label %j to %i bytes (%s)", async (prk, label, length, hash, okm) => {
    expect(toHex(await cryptoService.hkdfExpand(hex(prk), label, length, hash))).toBe(okm);
  });

  it.each([
    ["SHA-256", 8160, 8161],
    ["SHA-512", 16320, 16321],
  ])("with %s accepts %i bytes and refuses %i", async (hash, largest, tooLarge) => {
    const key = range(1, 32);
    expect((await cryptoService.hkdfExpand(key, "enc", largest, hash)).length).toBe(largest);
    await expect(cryptoService.hkdfExpand(key, "enc", tooLarge, hash)).rejects.toThrow(
      "Output length too large for HKDF",
    );
  });
});

describe("pbkdf2", () => {
  it.each([
    // From `openssl kdf -kdfopt digest:SHA256 ... PBKDF2` and Node's crypto.pbkdf2Sync.
    ["passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40,
      "348c89dbcbd32b2f32d814b8116e84cf2b17347ebc1800181c4e2a1fb8dd53e1c635518c7dac47e9"],
    ["pässwörd", "ÿsalt", 1000, 32, "f5f4d243a9017c98cfd7bc043b196dc9ee40a46694c57b2494beb683abd98676"],
  ])("derives %j / %j x%i", async (password, salt, iterations, length, expected) => {
    expect(toHex(await cryptoService.pbkdf2(password, salt, iterations, length, "SHA-256"))).toBe(expected);
    const bytes = new TextEncoder();
    const fromBytes = await cryptoService.pbkdf2(bytes.encode(password), bytes.encode(salt), iterations, length, "SHA-256");
    expect(toHex(fromBytes)).toBe(expected);
  });
});

describe("makeMasterKey", () => {
  const pbkdf2 = (kdf_iterations?: number): KdfConfig =>
    kdf_iterations === undefined ? { kdf_type: KdfType.PBKDF2 } : { kdf_type: KdfType.PBKDF2, kdf_iterations };

  it.each([
    ["the given count", pbkdf2(1), MASTER_KEY_1],
    ["600000 for a count of 0", pbkdf2(0), MASTER_KEY_600K],
    ["600000 without a count", pbkdf2(), MASTER_KEY_600K],
    ["2000000 for a count above it", pbkdf2(3000000), MASTER_KEY_2M],
  ])("uses %s", async (_name, config, expected) => {
    expect(toHex(await cryptoService.makeMasterKey(PASSWORD, SALT, config))).toBe(expected);
  });

  it("accepts a count below the sign-in floor", async () => {
    expect((await cryptoService.makeMasterKey(PASSWORD, SALT, pbkdf2(100000))).length).toBe(32);
  });

  it("takes the salt as the UTF-8 bytes of the text, not as base64", async () => {
    const asText = await cryptoService.makeMasterKey("pässwörd", "ÿsalt", pbkdf2(1000));
    expect(toHex(asText)).toBe("f5f4d243a9017c98cfd7bc043b196dc9ee40a46694c57b2494beb683abd98676");
  });

  it.each([
    [{ kdf_type: KdfType.Argon2id, kdf_iterations: 3 }, "Argon2id not implemented in desktop client"],
    [{ kdf_type: 2 }, "Unsupported KDF type"],
    [{ kdf_type: -1 }, "Unsupported KDF type"],
  ])("refuses %j", async (config, message) => {
    await expect(cryptoService.makeMasterKey(PASSWORD, SALT, config)).rejects.toThrow(message);
  });

  it("fails without a salt", async () => {
    await expect(cryptoService.makeMasterKey(PASSWORD, undefined as unknown as string, pbkdf2(1))).rejects.toThrow();
  });
});

describe("master key derivations", () => {
  it("gives the login proof and the stretched halves from labels auth, enc and mac", async () => {
    // Expand-only values from `openssl kdf` with the master key as the key.
    const masterKey = hex(MASTER_KEY_1);
    const proof = await cryptoService.hashMasterKey(masterKey);
    const stretched = await cryptoService.stretchMasterKey(masterKey);
    expect(toHex(proof)).toBe("25c5dd33a9688dd742fb3ce21d0e90dd8b6f9c328b143835877dcdd839da1c62");
    expect(toHex(stretched.encKey)).toBe("211daa77bfcbf7d17684fc24ca41348bf07ef1bf7e7b40230c8363ec5b1efd9f");
    expect(toHex(stretched.macKey)).toBe("ae50be766d80aaeaadb0e49f53cc1dd241463f1de416fffe8890f5e718569505");
    expect(cryptoService.arrayToBase64(proof)).toHaveLength(44);
  });

  it("unwraps a user key protected under the stretched key", async () => {
    const stretched = await cryptoService.stretchMasterKey(hex(MASTER_KEY_1));
    const userKey = new SymmetricKey(range(100, 32), range(150, 32));
    const protectedUserKey = await cryptoService.encryptAesCbcHmac(userKey.toBytes(), stretched);
    const unwrapped = await cryptoService.unwrapUserKey(protectedUserKey, stretched);
    expect(unwrapped.toBytes()).toEqual(userKey.toBytes());
    expect(cryptoService.arrayToBase64(unwrapped.toBytes())).toHaveLength(88);
  });

  it("reports a wrong master password as a MAC failure at unlock", async () => {
    const right = await cryptoService.stretchMasterKey(hex(MASTER_KEY_1));
    const wrong = await cryptoService.stretchMasterKey(hex(MASTER_KEY_600K));
    const protectedUserKey = await cryptoService.encryptAesCbcHmac(range(0, 64), right);
    await expect(cryptoService.unwrapUserKey(protectedUserKey, wrong)).rejects.toThrow(
      "MAC verification failed - data may be tampered",
    );
  });
});

describe("SymmetricKey", () => {
  it("splits and joins its 64 bytes", () => {
    const key = SymmetricKey.fromBytes(range(0, 64));
    expect(key.encKey).toEqual(range(0, 32));
    expect(key.macKey).toEqual(range(32, 32));
    expect(key.toBytes()).toEqual(range(0, 64));
  });

  it.each([
    [31, 32],
    [32, 33],
    [0, 0],
  ])("refuses halves of %i and %i bytes", (enc, mac) => {
    expect(() => new SymmetricKey(new Uint8Array(enc), new Uint8Array(mac))).toThrow(
      "Invalid key size: expected 32 bytes for each key",
    );
  });

  it.each([0, 32, 63, 65])("refuses %i bytes", (length) => {
    expect(() => SymmetricKey.fromBytes(new Uint8Array(length))).toThrow("Invalid key size: expected 64 bytes");
  });
});

describe("EncString", () => {
  it("decrypts a value made by OpenSSL", async () => {
    const bytes = await cryptoService.decryptAesCbcHmac(FIXED_ENC, FIXED_KEY);
    expect(new TextDecoder().decode(bytes)).toBe("hello tornvale");
  });

  it.each([
    ["a text", "pässwörd ✓"],
    ["an empty text", ""],
    ["exactly one block", "0123456789abcdef"],
  ])("round-trips %s", async (_name, text) => {
    const enc = await cryptoService.encryptAesCbcHmac(text, FIXED_KEY);
    expect(enc).toMatch(/^2\.[A-Za-z0-9+/]{22}==\|[A-Za-z0-9+/=]+\|[A-Za-z0-9+/]{43}=$/);
    expect(new TextDecoder().decode(await cryptoService.decryptAesCbcHmac(enc, FIXED_KEY))).toBe(text);
  });

  it("pads an empty text to one ciphertext block", async () => {
    const enc = await cryptoService.encryptAesCbcHmac("", FIXED_KEY);
    const ciphertext = enc.split("|")[1]!;
    expect(cryptoService.base64ToArray(ciphertext)).toHaveLength(16);
  });

  it("round-trips bytes", async () => {
    const data = range(0, 200);
    const enc = await cryptoService.encryptAesCbcHmac(data, FIXED_KEY);
    expect(await cryptoService.decryptAesCbcHmac(enc, FIXED_KEY)).toEqual(data);
  });

  it("takes a fresh IV for every encryption", async () => {
    const first = await cryptoService.encryptAesCbcHmac("same", FIXED_KEY);
    const second = await cryptoService.encryptAesCbcHmac("same", FIXED_KEY);
    expect(first).not.toBe(second);
    expect(first.split("|")[0]).not.toBe(second.split("|")[0]);
  });

  it("ignores pieces after the third", async () => {
    const bytes = await cryptoService.decryptAesCbcHmac(FIXED_ENC + "|extra|more", FIXED_KEY);
    expect(new TextDecoder().decode(bytes)).toBe("hello tornvale");
  });

  it.each([
    ["type 1", FIXED_ENC.replace(/^2\./, "1."), "Invalid EncString format"],
    ["no type marker", FIXED_ENC.slice(2), "Invalid EncString format"],
    ["a second full stop", FIXED_ENC + ".", "Invalid EncString format"],
    ["an empty text", "", "Invalid EncString format"],
    ["two pieces", FIXED_ENC.slice(0, FIXED_ENC.lastIndexOf("|")), "Invalid EncString: missing parts"],
    ["an empty IV", "2.|zRkIyxg5+cIpC8OVyW+zQQ==|7XOAIcsVe+0=", "Invalid EncString: missing parts"],
    ["an empty MAC", FIXED_ENC.slice(0, FIXED_ENC.lastIndexOf("|") + 1), "Invalid EncString: missing parts"],
    ["nothing after the marker", "2.", "Invalid EncString: missing parts"],
  ])("refuses %s", async (_name, text, message) => {
    await expect(cryptoService.decryptAesCbcHmac(text, FIXED_KEY)).rejects.toThrow(message);
  });

  it("passes undecodable base64 on as the platform's error", async () => {
    await expect(cryptoService.decryptAesCbcHmac("2.@@@@|AAAA|AAAA", FIXED_KEY)).rejects.toThrow();
  });

  it.each([
    ["IV", 0],
    ["ciphertext", 1],
    ["MAC", 2],
  ] as const)("detects a flipped bit in the %s before decrypting", async (_name, piece) => {
    const decrypt = vi.spyOn(globalThis.crypto.subtle, "decrypt");
    await expect(cryptoService.decryptAesCbcHmac(flipBit(FIXED_ENC, piece), FIXED_KEY)).rejects.toThrow(
      "MAC verification failed - data may be tampered",
    );
    expect(decrypt).not.toHaveBeenCalled();
  });

  it("checks the MAC with the MAC half of the key", async () => {
    const decrypt = vi.spyOn(globalThis.crypto.subtle, "decrypt");
    const otherMac = new SymmetricKey(FIXED_KEY.encKey, range(0x40, 32));
    await expect(cryptoService.decryptAesCbcHmac(FIXED_ENC, otherMac)).rejects.toThrow(
      "MAC verification failed - data may be tampered",
    );
    expect(decrypt).not.toHaveBeenCalled();
  });

  it("imports every key anew, non-extractable, for each operation", async () => {
    const importKey = vi.spyOn(globalThis.crypto.subtle, "importKey");
    await cryptoService.decryptAesCbcHmac(FIXED_ENC, FIXED_KEY);
    await cryptoService.decryptAesCbcHmac(FIXED_ENC, FIXED_KEY);
    expect(importKey).toHaveBeenCalledTimes(4);
    for (const call of importKey.mock.calls) expect(call[3]).toBe(false);
  });
});

describe("base64", () => {
  it.each([0, 1, 2, 3, 1000, 1001, 70000])("matches the standard encoding for %i bytes", (length) => {
    const bytes = Uint8Array.from({ length }, (_, i) => (i * 7 + 3) & 0xff);
    const text = cryptoService.arrayToBase64(bytes);
    expect(text).toBe(Buffer.from(bytes).toString("base64"));
    expect(cryptoService.base64ToArray(text)).toEqual(bytes);
  });
});

describe("organization key helpers", () => {
  it("encrypts item data and decrypts it back as JSON", async () => {
    const data = { name: "Bank", login: { username: "ana", password: "s3cret" }, notes: null };
    const enc = await encryptWithOrgKey(JSON.stringify(data), FIXED_KEY);
    await expect(decryptWithOrgKey(enc, FIXED_KEY)).resolves.toEqual(data);
  });

  it("passes a JSON error on for plaintext that is not JSON", async () => {
    await expect(decryptWithOrgKey(FIXED_ENC, FIXED_KEY)).rejects.toThrow(SyntaxError);
  });

  it("unwraps an organization key under the user key", async () => {
    const orgKey = SymmetricKey.fromBytes(range(7, 64));
    const enc = await cryptoService.encryptAesCbcHmac(orgKey.toBytes(), FIXED_KEY);
    expect((await unwrapOrgKeyWithUserKey(enc, FIXED_KEY)).toBytes()).toEqual(orgKey.toBytes());
  });

  it.each([63, 65])("refuses a decrypted key of %i bytes", async (length) => {
    const enc = await cryptoService.encryptAesCbcHmac(new Uint8Array(length), FIXED_KEY);
    await expect(unwrapOrgKeyWithUserKey(enc, FIXED_KEY)).rejects.toThrow("Invalid key size: expected 64 bytes");
    await expect(cryptoService.unwrapUserKey(enc, FIXED_KEY)).rejects.toThrow("Invalid key size: expected 64 bytes");
  });
});
