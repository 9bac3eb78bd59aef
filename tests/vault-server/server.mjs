#!/usr/bin/env node
// A small password-vault server for the front end's tests, its benchmarks and
// local trials. It speaks the REST API the desktop client uses, keeps everything
// in memory, and listens on 127.0.0.1 only. Tests steer it through /__test/.
//
//   node tests/vault-server/server.mjs [--port N] [--demo]

import http from "node:http";
import { createHmac, pbkdf2Sync, randomBytes, randomUUID } from "node:crypto";
import { pathToFileURL } from "node:url";
import { createGzip } from "node:zlib";
import * as vc from "./crypto.mjs";

const HOST = "127.0.0.1";
const MAX_BODY_BYTES = 32 * 1024 * 1024;
const VERIFIER_ITERATIONS = 1000;
const MAX_PER_PAGE = 10000;
const DEFAULT_PER_PAGE = 100;
const RECOVERY_CODE_COUNT = 8;

class HttpError extends Error {
  constructor(status, error, message) {
    super(message);
    this.status = status;
    this.body = { error, message };
  }
}

const normalizeEmail = (email) => String(email ?? "").trim().toLowerCase();

// Addresses compare without regard to case, as mail servers do; anything else
// about the address is the client's to get right: a blank around it is refused.
function accountEmail(value) {
  const email = typeof value === "string" ? value : "";
  if (email !== email.trim() || !/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email)) {
    throw new HttpError(400, "invalid_email", "email must be an address without surrounding blanks");
  }
  return email.toLowerCase();
}

const CREATE_KEYS = new Set(["item_type", "data", "metadata", "folder_id", "is_favorite", "auto_fill", "auto_login", "reprompt"]);
const UPDATE_KEYS = new Set(["data", "metadata", "folder_id", "is_favorite", "auto_fill", "auto_login", "reprompt"]);
const token = () => randomBytes(32).toString("base64url");
const publicId = () => `org_${randomBytes(9).toString("base64url")}`;

function verifierOf(proofBytes, salt) {
  return pbkdf2Sync(proofBytes, salt, VERIFIER_ITERATIONS, 32, "sha256");
}

function recoveryDigest(code) {
  return createHmac("sha256", "tornvale-recovery").update(code.replace(/[\s-]/g, "").toLowerCase()).digest("hex");
}

function delay(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

// A gzip stream of `size` blanks: a small answer that inflates to `size` bytes
// (1.5 GiB take about 1.5 MB). Made once per size, in pieces, so the server
// itself never holds the inflated text.
const inflating = new Map();
function inflatingBody(size) {
  if (!inflating.has(size)) {
    inflating.set(
      size,
      (async () => {
        const gzip = createGzip({ level: 9 });
        const out = [];
        gzip.on("data", (piece) => out.push(piece));
        const ended = new Promise((resolve, reject) => gzip.on("end", resolve).on("error", reject));
        const blanks = Buffer.alloc(1 << 20, 0x20);
        for (let left = size; left > 0; left -= blanks.length) {
          if (!gzip.write(left >= blanks.length ? blanks : blanks.subarray(0, left))) {
            await new Promise((resolve) => gzip.once("drain", resolve));
          }
        }
        gzip.end();
        await ended;
        return Buffer.concat(out);
      })(),
    );
  }
  return inflating.get(size);
}

/**
 * @param {object} [options]
 * @param {number} [options.accessTtlMs] life of an access token
 * @param {number} [options.refreshTtlMs] life of a refresh token
 * @param {number} [options.twoFactorTtlMs] life of a pending second-factor token
 * @param {boolean} [options.control] serve the /__test/ control API
 */
export function createVaultServer(options = {}) {
  const settings = {
    accessTtlMs: options.accessTtlMs ?? 15 * 60_000,
    refreshTtlMs: options.refreshTtlMs ?? 30 * 24 * 3_600_000,
    twoFactorTtlMs: options.twoFactorTtlMs ?? 5 * 60_000,
    rotateRefreshTokens: true,
  };
  const control = options.control ?? true;
  // Unknown e-mails get a stable, made-up salt so that prelogin does not tell
  // which accounts exist.
  const saltSecret = randomBytes(32);

  let accounts, organizations, items, accessTokens, refreshTokens, twoFactorPending, faults, requests, serial;
  // Answers of faults with "hold", sent when a test releases them.
  let held = [];
  // Every token this server ever handed out, kept across resets: a request that
  // carries any other one carries a token of another server (or a made-up one).
  const issued = new Set();
  const issue = () => {
    const value = token();
    issued.add(value);
    return value;
  };
  const releaseHeld = () => held.splice(0).map((send) => send()).length;
  function reset() {
    releaseHeld();
    accounts = new Map(); // normalised e-mail -> account
    organizations = new Map(); // id -> organization
    items = new Map(); // id -> item
    accessTokens = new Map(); // token -> { userId, expiresAt, family, serial }
    refreshTokens = new Map(); // token -> { userId, expiresAt, family, used }
    twoFactorPending = new Map(); // token -> { userId, expiresAt }
    faults = [];
    requests = [];
    serial = 0;
    settings.rotateRefreshTokens = true;
  }
  reset();

  const accountById = (id) => [...accounts.values()].find((a) => a.id === id);

  async function addAccount(seed) {
    const email = normalizeEmail(seed.email);
    if (!email.includes("@")) throw new HttpError(400, "invalid_request", "email is required");
    if (accounts.has(email)) throw new HttpError(409, "account_exists", "account already exists");
    const kdfType = seed.kdf_type ?? 0;
    const iterations = seed.kdf_iterations ?? 600000;
    const kdfSalt = seed.kdf_salt ?? randomBytes(16).toString("base64");
    const userKey = vc.newSymmetricKey();
    const verifierSalt = randomBytes(16);
    let verifier = randomBytes(32);
    let protectedUserKey = vc.seal(userKey, vc.newSymmetricKey());
    if (kdfType === 0) {
      const masterKey = await vc.deriveMasterKey(String(seed.password ?? ""), kdfSalt, iterations);
      verifier = verifierOf(vc.loginProof(masterKey), verifierSalt);
      protectedUserKey = vc.seal(userKey, vc.stretchMasterKey(masterKey));
    }
    const totpSecret = seed.totp ? vc.base32Encode(randomBytes(20)) : null;
    const recoveryCodes = seed.totp
      ? Array.from({ length: RECOVERY_CODE_COUNT }, () => randomBytes(5).toString("hex").replace(/(.{5})/, "$1-"))
      : [];
    const account = {
      id: randomUUID(),
      email,
      name: seed.name ?? email.split("@")[0],
      // kdf_iterations null: an answer without the count, as from a server that leaves the default implied.
      kdf: {
        kdf_type: kdfType,
        ...(seed.kdf_iterations === null ? {} : { kdf_iterations: iterations }),
        kdf_salt: kdfSalt,
        ...(kdfType === 1 ? { kdf_memory: 64, kdf_parallelism: 4 } : {}),
      },
      verifier,
      verifierSalt,
      protectedUserKey,
      userKey,
      totpSecret,
      recoveryDigests: new Set(recoveryCodes.map(recoveryDigest)),
      // "status_403": sign-in answers 403 two_factor_setup_required;
      // "flag": sign-in (or the second factor) answers require_two_factor_setup.is_mandatory.
      setupSignal: seed.setup_signal ?? null,
    };
    accounts.set(email, account);
    const orgs = [];
    for (const orgSeed of seed.organizations ?? [{ name: "Personal", is_personal: true }]) {
      orgs.push(addOrganization(account, orgSeed));
    }
    return {
      user_id: account.id,
      email,
      user_key: userKey.toString("base64"),
      totp_secret: totpSecret,
      recovery_codes: recoveryCodes,
      organizations: orgs.map((org) => ({ id: org.id, public_id: org.public_id, org_key: org.key.toString("base64") })),
    };
  }

  function addOrganization(account, seed) {
    const key = vc.newSymmetricKey();
    const org = {
      id: randomUUID(),
      public_id: publicId(),
      name: seed.name ?? "Organization",
      is_personal: Boolean(seed.is_personal),
      plan: seed.plan ?? "free",
      subscription_status: seed.subscription_status ?? "active",
      key,
      members: new Map(),
    };
    // "missing" leaves the member without a wrapped key; "corrupt" wraps it under the wrong key.
    const wrapped =
      seed.key === "missing" ? null : vc.seal(key, seed.key === "corrupt" ? vc.newSymmetricKey() : account.userKey);
    org.members.set(account.id, wrapped);
    organizations.set(org.id, org);
    for (const itemSeed of seed.items ?? []) storeItem(org, itemSeed);
    return org;
  }

  function storeItem(org, seed) {
    const now = new Date().toISOString();
    const item = {
      id: randomUUID(),
      organization_id: org.id,
      item_type: seed.item_type,
      data: typeof seed.data === "string" ? seed.data : vc.seal(JSON.stringify(seed.data ?? {}), org.key),
      metadata: seed.metadata ?? { name: "Untitled" },
      item_key_enc: null,
      folder_id: seed.folder_id ?? null,
      is_favorite: Boolean(seed.is_favorite),
      auto_fill: Boolean(seed.auto_fill),
      auto_login: Boolean(seed.auto_login),
      reprompt: Boolean(seed.reprompt),
      created_at: now,
      updated_at: now,
    };
    items.set(item.id, item);
    return item;
  }

  function openedItem(item) {
    const org = organizations.get(item.organization_id);
    let plaintext = null;
    try {
      plaintext = JSON.parse(vc.open(item.data, org.key).toString("utf8"));
    } catch {
      // sealed under another key, as an item this account cannot read
    }
    return { ...item, plaintext };
  }

  /** Every item stored in the organizations of an account, its data opened, oldest first. */
  function storedItems(email) {
    const account = accounts.get(normalizeEmail(email));
    if (!account) return [];
    return [...items.values()]
      .filter((item) => organizations.get(item.organization_id)?.members.has(account.id))
      .map(openedItem);
  }

  function issueSession(account, family = randomUUID()) {
    const now = Date.now();
    const access = issue();
    const refresh = issue();
    accessTokens.set(access, { userId: account.id, expiresAt: now + settings.accessTtlMs, family, serial: ++serial });
    refreshTokens.set(refresh, { userId: account.id, expiresAt: now + settings.refreshTtlMs, family, used: false });
    return { access, refresh };
  }

  function revokeFamily(family) {
    for (const [key, record] of accessTokens) if (record.family === family) accessTokens.delete(key);
    for (const [key, record] of refreshTokens) if (record.family === family) refreshTokens.delete(key);
  }

  function signedInAnswer(account, { access, refresh }) {
    return {
      access_token: access,
      refresh_token: refresh,
      token_type: "Bearer",
      expires_in: Math.round(settings.accessTtlMs / 1000),
      protected_user_key: account.protectedUserKey,
      user: { id: account.id, email: account.email, name: account.name },
    };
  }

  function bearerOf(req) {
    const header = req.headers.authorization ?? "";
    const match = /^Bearer\s+(\S+)$/i.exec(header);
    return match ? match[1] : null;
  }

  /** Whether the request carries a bearer, refresh or second-factor token that this server never issued. */
  function carriesForeignToken(req, body) {
    const bearer = bearerOf(req);
    const presented = [bearer, body.refresh_token, body.two_factor_token].filter((value) => typeof value === "string" && value !== "");
    return presented.some((value) => !issued.has(value));
  }

  function describeAuth(req) {
    const bearer = bearerOf(req);
    if (!bearer) return { present: false };
    const record = accessTokens.get(bearer);
    if (!record) return { present: true, status: "unknown" };
    return { present: true, status: record.expiresAt > Date.now() ? "valid" : "expired", serial: record.serial };
  }

  function requireUser(req) {
    const record = accessTokens.get(bearerOf(req) ?? "");
    if (!record || record.expiresAt <= Date.now()) {
      throw new HttpError(401, "invalid_token", "The access token is missing, expired or revoked");
    }
    const account = accountById(record.userId);
    if (!account) throw new HttpError(401, "invalid_token", "The access token is missing, expired or revoked");
    return { account, record, bearer: bearerOf(req) };
  }

  function memberOrg(account, orgPublicId) {
    const org = [...organizations.values()].find((o) => o.public_id === orgPublicId);
    if (!org || !org.members.has(account.id)) throw new HttpError(404, "not_found", "Organization not found");
    return org;
  }

  function memberItem(account, id) {
    const item = items.get(id);
    const org = item && organizations.get(item.organization_id);
    if (!item || !org || !org.members.has(account.id)) throw new HttpError(404, "not_found", "Item not found");
    return item;
  }

  function checkItemFields(body, { create }) {
    const allowed = create ? CREATE_KEYS : UPDATE_KEYS;
    const unknown = Object.keys(body).find((key) => !allowed.has(key));
    if (unknown !== undefined) throw new HttpError(422, "invalid_item", `unknown field ${unknown}`);
    if (create && !Number.isInteger(body.item_type)) throw new HttpError(422, "invalid_item", "item_type must be an integer");
    // An item is always written whole: its encrypted data and its metadata.
    if (!vc.isSealed(body.data)) throw new HttpError(422, "invalid_item", "data must be an encrypted string");
    if (typeof body.metadata !== "object" || body.metadata === null || Array.isArray(body.metadata)) {
      throw new HttpError(422, "invalid_item", "metadata must be an object");
    }
    if (body.folder_id !== undefined && body.folder_id !== null && typeof body.folder_id !== "string") {
      throw new HttpError(422, "invalid_item", "folder_id must be a text or null");
    }
    for (const flag of ["is_favorite", "auto_fill", "auto_login", "reprompt"]) {
      if (body[flag] !== undefined && typeof body[flag] !== "boolean") {
        throw new HttpError(422, "invalid_item", `${flag} must be a boolean`);
      }
    }
  }

  function twoFactorSetupBlocks(account) {
    return account.setupSignal === "status_403" && !account.totpSecret;
  }

  const routes = {
    "GET /auth/prelogin": ({ query }) => {
      const email = accountEmail(query.get("email"));
      const account = accounts.get(email);
      if (account) return [200, { ...account.kdf }];
      const fakeSalt = createHmac("sha256", saltSecret).update(email).digest().subarray(0, 16).toString("base64");
      return [200, { kdf_type: 0, kdf_iterations: 600000, kdf_salt: fakeSalt }];
    },

    "POST /auth/signin": ({ body }) => {
      if (typeof body.master_password_hash !== "string") {
        throw new HttpError(400, "invalid_request", "master_password_hash is required");
      }
      // Desktop sessions are the only kind this server hands out.
      if (body.app !== "desktop") throw new HttpError(400, "invalid_client", "app must be desktop");
      const email = accountEmail(body.email);
      const account = accounts.get(email);
      const proof = Buffer.from(body.master_password_hash, "base64");
      const verifier = verifierOf(proof, account?.verifierSalt ?? saltSecret);
      if (!account || !vc.sameBytes(verifier, account.verifier)) {
        throw new HttpError(401, "invalid_credentials", "Invalid e-mail or master password");
      }
      if (twoFactorSetupBlocks(account)) {
        throw new HttpError(403, "two_factor_setup_required", "Your organization requires two-factor authentication.");
      }
      if (account.totpSecret) {
        const pending = issue();
        twoFactorPending.set(pending, { userId: account.id, expiresAt: Date.now() + settings.twoFactorTtlMs });
        return [200, { two_factor_required: true, two_factor_token: pending }];
      }
      if (account.setupSignal === "flag") return [200, { require_two_factor_setup: { is_mandatory: true } }];
      return [200, signedInAnswer(account, issueSession(account))];
    },

    "POST /auth/2fa/verify": ({ body }) => {
      const pending = twoFactorPending.get(String(body.two_factor_token ?? ""));
      if (!pending || pending.expiresAt <= Date.now()) {
        throw new HttpError(400, "invalid_two_factor_token", "The two-factor session is missing or expired");
      }
      const account = accountById(pending.userId);
      let accepted = false;
      if (typeof body.recovery_code === "string") {
        const digest = recoveryDigest(body.recovery_code);
        accepted = account.recoveryDigests.delete(digest); // each recovery code works once
      } else {
        accepted = vc.verifyTotp(account.totpSecret, body.totp_code);
      }
      if (!accepted) throw new HttpError(400, "invalid_two_factor_code", "The code is not valid");
      twoFactorPending.delete(String(body.two_factor_token));
      if (account.setupSignal === "flag") return [200, { require_two_factor_setup: { is_mandatory: true } }];
      return [200, signedInAnswer(account, issueSession(account))];
    },

    "POST /auth/refresh": ({ body }) => {
      const presented = String(body.refresh_token ?? "");
      const record = refreshTokens.get(presented);
      if (!record || record.expiresAt <= Date.now()) {
        throw new HttpError(401, "invalid_refresh_token", "The refresh token is missing, expired or revoked");
      }
      if (record.used) {
        // A rotated-out token presented again: treat the whole session as stolen.
        revokeFamily(record.family);
        throw new HttpError(401, "invalid_refresh_token", "The refresh token is missing, expired or revoked");
      }
      const account = accountById(record.userId);
      // The renewed access token replaces every earlier one of this session.
      for (const [key, issued] of accessTokens) if (issued.family === record.family) accessTokens.delete(key);
      const access = issue();
      accessTokens.set(access, { userId: account.id, expiresAt: Date.now() + settings.accessTtlMs, family: record.family, serial: ++serial });
      const answer = { access_token: access, token_type: "Bearer", expires_in: Math.round(settings.accessTtlMs / 1000) };
      // true: a new refresh token, the presented one used up; false: none in the
      // answer; "echo": the presented one again; "empty": an empty text.
      if (settings.rotateRefreshTokens === true) {
        record.used = true;
        const next = issue();
        refreshTokens.set(next, { userId: account.id, expiresAt: Date.now() + settings.refreshTtlMs, family: record.family, used: false });
        answer.refresh_token = next;
      } else if (settings.rotateRefreshTokens === "echo") {
        answer.refresh_token = presented;
      } else if (settings.rotateRefreshTokens === "empty") {
        answer.refresh_token = "";
      }
      return [200, answer];
    },

    "POST /api/signout": ({ req }) => {
      const { record } = requireUser(req);
      revokeFamily(record.family);
      return [204, null];
    },

    "GET /api/organizations": ({ req }) => {
      const { account } = requireUser(req);
      const list = [...organizations.values()]
        .filter((org) => org.members.has(account.id))
        .map((org) => ({
          id: org.id,
          public_id: org.public_id,
          name: org.name,
          is_personal: org.is_personal,
          encrypted_org_key: org.members.get(account.id),
          plan: org.plan,
          subscription_status: org.subscription_status,
        }));
      return [200, list];
    },

    "GET /api/organizations/:org/items": ({ req, params, query }) => {
      const { account } = requireUser(req);
      const org = memberOrg(account, params.org);
      let list = [...items.values()].filter((item) => item.organization_id === org.id);
      if (query.has("type")) list = list.filter((item) => String(item.item_type) === query.get("type"));
      if (query.has("is_favorite")) list = list.filter((item) => String(item.is_favorite) === query.get("is_favorite"));
      if (query.has("folder_id")) list = list.filter((item) => String(item.folder_id) === query.get("folder_id"));
      if (query.has("search")) {
        const needle = query.get("search").toLowerCase();
        list = list.filter((item) =>
          [item.metadata?.name, item.metadata?.uri_hint].some((text) => typeof text === "string" && text.toLowerCase().includes(needle)),
        );
      }
      const perPage = Math.min(Math.max(Number.parseInt(query.get("per_page") ?? "", 10) || DEFAULT_PER_PAGE, 1), MAX_PER_PAGE);
      const page = Math.max(Number.parseInt(query.get("page") ?? "", 10) || 1, 1);
      const total = list.length;
      list = list.slice((page - 1) * perPage, page * perPage);
      return [200, { items: list, page, per_page: perPage, total }];
    },

    "POST /api/organizations/:org/items": ({ req, params, body }) => {
      const { account } = requireUser(req);
      const org = memberOrg(account, params.org);
      checkItemFields(body, { create: true });
      return [201, { item: storeItem(org, body) }];
    },

    "PUT /api/org-items/:id": ({ req, params, body }) => {
      const { account } = requireUser(req);
      const item = memberItem(account, params.id);
      checkItemFields(body, { create: false });
      for (const key of ["data", "metadata", "folder_id", "is_favorite", "auto_fill", "auto_login", "reprompt"]) {
        if (body[key] !== undefined) item[key] = body[key];
      }
      item.updated_at = new Date().toISOString();
      return [200, { item }];
    },

    "DELETE /api/org-items/:id": ({ req, params }) => {
      const { account } = requireUser(req);
      items.delete(memberItem(account, params.id).id);
      return [204, null];
    },
  };

  // Test control: only for loopback callers, only when enabled.
  const controlRoutes = {
    "POST /__test/reset": () => {
      reset();
      return [200, {}];
    },
    "POST /__test/accounts": async ({ body }) => [201, await addAccount(body)],
    "POST /__test/settings": ({ body }) => {
      for (const key of ["accessTtlMs", "refreshTtlMs", "twoFactorTtlMs", "rotateRefreshTokens"]) {
        if (body[key] !== undefined) settings[key] = body[key];
      }
      return [200, { ...settings }];
    },
    // {method?, path, status?, body?, inflate_bytes?, delay_ms?, hold?, times?}: path is exact, or a
    // prefix ending in "*". With a status the answer is that status (after delay_ms), its body
    // `body`, or with inflate_bytes a gzip body that inflates to that many blanks; without one the
    // request is served as usual and its answer sent delay_ms later. With hold the
    // answer waits besides until POST /__test/release (a server that never answers).
    "POST /__test/faults": async ({ body }) => {
      // Made before the fault is in place, so that its answer comes at once.
      if (body.inflate_bytes) await inflatingBody(body.inflate_bytes);
      faults.push({ times: Infinity, ...body });
      return [200, { faults: faults.length }];
    },
    "DELETE /__test/faults": () => {
      faults = [];
      releaseHeld();
      return [200, {}];
    },
    "POST /__test/release": () => [200, { released: releaseHeld() }],
    // The account's server sessions that still open the API or can be renewed.
    "GET /__test/sessions": ({ query }) => {
      const account = accounts.get(normalizeEmail(query.get("email")));
      if (!account) throw new HttpError(404, "not_found", "No such account");
      const now = Date.now();
      const live = new Set();
      for (const record of accessTokens.values()) if (record.userId === account.id && record.expiresAt > now) live.add(record.family);
      for (const record of refreshTokens.values()) {
        if (record.userId === account.id && record.expiresAt > now && !record.used) live.add(record.family);
      }
      return [200, { live: live.size }];
    },
    "POST /__test/expire-tokens": ({ body }) => {
      for (const record of accessTokens.values()) record.expiresAt = 0;
      if (body.refresh) for (const record of refreshTokens.values()) record.expiresAt = 0;
      return [200, {}];
    },
    "GET /__test/requests": () => [200, requests],
    "DELETE /__test/requests": () => {
      requests = [];
      return [200, {}];
    },
    "GET /__test/totp": ({ query }) => {
      const account = accounts.get(normalizeEmail(query.get("email")));
      if (!account?.totpSecret) throw new HttpError(404, "not_found", "No second factor for that account");
      return [200, { code: vc.totp(account.totpSecret) }];
    },
    // The server's own encrypted-string code, for checking the client's against it.
    "POST /__test/seal": ({ body }) => [200, { enc: vc.seal(String(body.plaintext ?? ""), Buffer.from(String(body.key), "base64")) }],
    "POST /__test/open": ({ body }) => {
      try {
        return [200, { plaintext: vc.open(body.enc, Buffer.from(String(body.key), "base64")).toString("utf8") }];
      } catch (error) {
        throw new HttpError(422, "cannot_open", error.message);
      }
    },
    // The stored item with its data opened by the server's own code (null when it does not open).
    "GET /__test/items/:id": ({ params }) => {
      const item = items.get(params.id);
      if (!item) throw new HttpError(404, "not_found", "Item not found");
      return [200, openedItem(item)];
    },
  };

  function match(table, method, path) {
    for (const [key, handler] of Object.entries(table)) {
      const [routeMethod, pattern] = key.split(" ");
      if (routeMethod !== method) continue;
      const names = [];
      const regex = new RegExp(
        "^" + pattern.replace(/:([a-z]+)/g, (_, name) => (names.push(name), "([^/]+)")) + "$",
      );
      const found = regex.exec(path);
      if (found) return { handler, params: Object.fromEntries(names.map((n, i) => [n, decodeURIComponent(found[i + 1])])) };
    }
    return null;
  }

  // The control API takes JSON whatever its label; the vault API only as application/json.
  function readBody(req, { strict = true } = {}) {
    return new Promise((resolve, reject) => {
      const type = String(req.headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
      const chunks = [];
      let size = 0;
      req.on("data", (chunk) => {
        size += chunk.length;
        if (size > MAX_BODY_BYTES) {
          reject(new HttpError(413, "payload_too_large", "Request body too large"));
          req.destroy();
          return;
        }
        chunks.push(chunk);
      });
      req.on("end", () => {
        const text = Buffer.concat(chunks).toString("utf8");
        if (!text) return resolve({});
        if (strict && type !== "application/json") {
          return reject(new HttpError(415, "unsupported_media_type", "Request body must be sent as application/json"));
        }
        try {
          const value = JSON.parse(text);
          resolve(value && typeof value === "object" && !Array.isArray(value) ? value : {});
        } catch {
          reject(new HttpError(400, "invalid_json", "Request body is not JSON"));
        }
      });
      req.on("error", reject);
    });
  }

  function corsHeaders(req) {
    const origin = req.headers.origin;
    if (!origin || !/^(https?:\/\/(localhost|127\.0\.0\.1)(:\d+)?|tornvale:\/\/localhost)$/.test(origin)) return {};
    return {
      "Access-Control-Allow-Origin": origin,
      "Access-Control-Allow-Methods": "GET, POST, PUT, DELETE, OPTIONS",
      "Access-Control-Allow-Headers": "Content-Type, Authorization, Accept",
      Vary: "Origin",
    };
  }

  function send(res, req, status, body) {
    const headers = { ...corsHeaders(req), "Cache-Control": "no-store" };
    if (body === null || status === 204) {
      res.writeHead(status, headers).end();
      return;
    }
    const text = typeof body === "string" ? body : JSON.stringify(body);
    res
      .writeHead(status, { ...headers, "Content-Type": typeof body === "string" ? "text/plain; charset=utf-8" : "application/json; charset=utf-8" })
      .end(text);
  }

  async function handle(req, res) {
    const url = new URL(req.url ?? "/", `http://${HOST}`);
    const path = url.pathname;
    const method = req.method ?? "GET";
    if (method === "OPTIONS") return send(res, req, 204, null);
    try {
      if (path.startsWith("/__test/")) {
        const loopback = ["127.0.0.1", "::ffff:127.0.0.1"].includes(req.socket.remoteAddress ?? "");
        const route = control && loopback ? match(controlRoutes, method, path) : null;
        if (!route) throw new HttpError(404, "not_found", "Not found");
        const body = await readBody(req, { strict: false });
        const [status, answer] = await route.handler({ req, params: route.params, query: url.searchParams, body });
        return send(res, req, status, answer);
      }
      const body = method === "GET" || method === "DELETE" ? {} : await readBody(req);
      requests.push({ method, path, auth: describeAuth(req), foreign_token: carriesForeignToken(req, body), body: redactBody(body), at: Date.now() });
      const fault = faults.find(
        (f) => f.times > 0 && (!f.method || f.method === method) && (f.path.endsWith("*") ? path.startsWith(f.path.slice(0, -1)) : f.path === path),
      );
      if (fault) fault.times -= 1;
      const holding = () => (fault?.hold ? new Promise((resolve) => held.push(resolve)) : undefined);
      if (fault?.status) {
        if (fault.delay_ms) await delay(fault.delay_ms);
        await holding();
        if (fault.inflate_bytes) {
          const gzip = await inflatingBody(fault.inflate_bytes);
          res.writeHead(fault.status, { ...corsHeaders(req), "Content-Type": "application/json", "Content-Encoding": "gzip" });
          res.end(gzip);
          return;
        }
        return send(res, req, fault.status, fault.body ?? { error: "injected", message: "Injected failure" });
      }
      const route = match(routes, method, path);
      if (!route) throw new HttpError(404, "not_found", "Not found");
      // A slow answer: the request is served at once (as it arrived), only its answer is late.
      const answered = await (async () => route.handler({ req, params: route.params, query: url.searchParams, body }))().then(
        (result) => ({ result }),
        (error) => ({ error }),
      );
      if (fault?.delay_ms) await delay(fault.delay_ms);
      await holding();
      if ("error" in answered) throw answered.error;
      const [status, answer] = answered.result;
      return send(res, req, status, answer);
    } catch (error) {
      if (error instanceof HttpError) return send(res, req, error.status, error.body);
      return send(res, req, 500, { error: "internal_error", message: "Internal server error" });
    }
  }

  // Tests look at which requests were made, never at the secrets they carried.
  function redactBody(body) {
    const out = {};
    for (const [key, value] of Object.entries(body)) {
      out[key] = /token|hash|code|data/.test(key) ? (value ? "[present]" : value) : value;
    }
    return out;
  }

  const server = http.createServer((req, res) => void handle(req, res));

  return {
    /** Starts listening on 127.0.0.1; port 0 picks a free port. */
    listen(port = 0) {
      return new Promise((resolve, reject) => {
        server.once("error", reject);
        server.listen(port, HOST, () => {
          const { port: actual } = server.address();
          resolve({ port: actual, url: `http://${HOST}:${actual}` });
        });
      });
    },
    close() {
      server.closeAllConnections?.();
      return new Promise((resolve) => server.close(() => resolve()));
    },
    addAccount,
    storedItems,
    reset,
  };
}

function demoItems() {
  return {
    personal: [
      {
        item_type: 1,
        metadata: { name: "Example mail", uri_hint: "mail.example.com" },
        data: { name: "Example mail", username: "demo", password: randomBytes(12).toString("base64url"), notes: "", uris: [{ uri: "https://mail.example.com/login", match: null }] },
      },
      { item_type: 2, metadata: { name: "Wi-Fi at home" }, data: { name: "Wi-Fi at home", notes: "Network: tornvale-demo", attachments: [] } },
      {
        item_type: 3,
        metadata: { name: "Demo card", brand: "Visa" },
        data: { name: "Demo card", name_on_card: "Demo User", card_type: "Visa", card_number: "4111111111111111", security_code: "123", exp_month: "09", exp_year: "2029" },
      },
    ],
    team: [
      {
        item_type: 4,
        metadata: { name: "Team account" },
        data: { name: "Demo Team", first_name: "", last_name: "", bank_name: "Example Bank", account_type: "EUR", routing_number: "EXAMPLEXXX", account_number: "0001234567", iban_number: "DE00 0000 0000 0001 2345 67", pin: "" },
      },
      {
        item_type: 9,
        metadata: { name: "Office" },
        data: { title: "Office", first_name: "Demo", middle_name: "", last_name: "User", company: "Demo Team", address1: "1 Example Street", address2: "", city: "Springfield", state: "", zip: "12345", country: "Example", phone: "", email: "", notes: "", attachments: [] },
      },
    ],
  };
}

async function main(argv) {
  const portIndex = argv.indexOf("--port");
  const port = portIndex >= 0 ? Number.parseInt(argv[portIndex + 1] ?? "", 10) : 0;
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    process.stderr.write("--port needs a number from 0 to 65535\n");
    process.exit(2);
  }
  const vault = createVaultServer();
  const { url } = await vault.listen(port);
  process.stdout.write(`Vault test server listening on ${url}\n`);
  if (argv.includes("--demo")) {
    // A fresh password on every start: a demo account must not have a well-known one.
    const password = randomBytes(9).toString("base64url");
    const { personal, team } = demoItems();
    await vault.addAccount({
      email: "demo@tornvale.test",
      password,
      name: "Demo User",
      organizations: [
        { name: "Personal", is_personal: true, items: personal },
        { name: "Demo Team", plan: "teams-2025", items: team },
      ],
    });
    process.stdout.write(`Demo account: server ${url}  e-mail demo@tornvale.test  master password ${password}\n`);
  }
  const stop = () => void vault.close().then(() => process.exit(0));
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href) {
  main(process.argv.slice(2)).catch((error) => {
    process.stderr.write(`Vault test server failed to start: ${error.message}\n`);
    process.exit(1);
  });
}
