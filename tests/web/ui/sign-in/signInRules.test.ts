import { describe, expect, it } from "vitest";
import { ApiError } from "../../../../web/src/vault/api";
import { TwoFactorSetupRequiredError } from "../../../../web/src/vault/authStore";
import {
  checkLoginInput,
  checkTwoFactorInput,
  loginFailureMessage,
  twoFactorFailureMessage,
} from "../../../../web/src/ui/sign-in/signInRules";

const FILL = { ok: false, message: { key: "Please fill all the necessary fields" } };
const apiError = (status: number, data: unknown = null) => new ApiError({ status, data, headers: {} });

describe("sign-in checks, first failure wins", () => {
  it.each([
    ["empty e-mail", { email: "  ", masterPassword: "long enough", server: "" }, FILL],
    ["empty password", { email: "a@b.co", masterPassword: "", server: "" }, FILL],
    ["bad e-mail before a bad server", { email: "a@b", masterPassword: "long enough", server: "http://x.com" }, FILL],
    ["seven characters", { email: "a@b.co", masterPassword: "1234567", server: "" }, FILL],
    [
      "bad server only after e-mail and password passed",
      { email: "a@b.co", masterPassword: "12345678", server: "http://x.com" },
      { ok: false, message: { text: "Please provide a valid server URL." } },
    ],
    [
      "trimmed e-mail and normalised server",
      { email: "  Me@Example.com ", masterPassword: "12345678", server: "http://localhost:1/x" },
      { ok: true, email: "Me@Example.com", server: "http://localhost:1" },
    ],
    ["default server", { email: "a@b.co", masterPassword: " 1234567", server: "  " }, { ok: true, email: "a@b.co", server: "" }],
  ])("%s", (_name, input, expected) => {
    expect(checkLoginInput(input)).toEqual(expected);
  });
});

describe("sign-in failure texts", () => {
  const setup = new TwoFactorSetupRequiredError("Two-factor authentication setup is required by your organization.");
  it.each([
    ["second-factor setup", setup, { text: setup.message }],
    ["401", apiError(401, { error: "invalid_grant", message: "nope" }), { key: "InvalidLoginCredentials" }],
    ["400", apiError(400), { key: "InvalidLoginCredentials" }],
    ["403 with a message", apiError(403, { error: "blocked", message: "Account disabled." }), { text: "Account disabled." }],
    ["403 without a message", apiError(403, { error: "blocked" }), { key: "API500ErrorMessage" }],
    ["403 without a body", apiError(403), { key: "API500ErrorMessage" }],
    ["500", apiError(500, { message: "boom" }), { key: "API500ErrorMessage" }],
    ["browser fetch", new TypeError("Failed to fetch"), { key: "ServerConnectionError" }],
    ["firefox wording", new TypeError("NetworkError when attempting to fetch resource."), { key: "ServerConnectionError" }],
    ["chromium wording", new Error("net::ERR_CONNECTION_REFUSED"), { key: "ServerConnectionError" }],
    [
      "the shell's unreachable server",
      new TypeError("error sending request (http://127.0.0.1:9/auth/prelogin): Could not connect to 127.0.0.1: Connection refused"),
      { key: "ServerConnectionError" },
    ],
    ["the shell's silent server", new TypeError("Request timed out: http://127.0.0.1:9/auth/prelogin"), { key: "ServerTimeoutError" }],
    [
      "the shell's answer over the ceiling",
      new TypeError("Response too large: more than 64 MiB (http://127.0.0.1:9/auth/prelogin)"),
      { key: "ServerResponseTooLarge" },
    ],
    [
      "too few iterations",
      new Error("KDF iterations too low (599999). Minimum required: 600000."),
      { key: "API500ErrorMessage" },
    ],
    ["a thrown text", "weird", { key: "API500ErrorMessage" }],
  ])("%s", (_name, error, expected) => {
    expect(loginFailureMessage(error)).toEqual(expected);
  });
});

describe("second-factor checks", () => {
  it.each([
    ["empty code does nothing", "  ", false, { ok: false, message: null }],
    ["empty recovery code asks for one", "", true, { ok: false, message: { key: "EnterRecoveryCode" } }],
    ["five digits", "12345", false, { ok: false, message: { key: "InvalidVerificationCode" } }],
    ["six letters go out unchanged", " abcdef ", false, { ok: true, code: "abcdef" }],
    ["a recovery code of any length", "abcde-12345", true, { ok: true, code: "abcde-12345" }],
  ])("%s", (_name, code, recovery, expected) => {
    expect(checkTwoFactorInput(code, recovery)).toEqual(expected);
  });

  it.each([
    [new TwoFactorSetupRequiredError("Setup required."), { text: "Setup required." }],
    [apiError(401), { key: "InvalidVerificationCode" }],
    [new TypeError("Failed to fetch"), { key: "InvalidVerificationCode" }],
  ])("failure %#", (error, expected) => {
    expect(twoFactorFailureMessage(error)).toEqual(expected);
  });
});
