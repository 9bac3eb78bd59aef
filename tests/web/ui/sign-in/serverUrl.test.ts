import { describe, expect, it } from "vitest";
import { isValidEmail } from "../../../../web/src/ui/sign-in/email";
import { normalizeServerUrl } from "../../../../web/src/ui/sign-in/serverUrl";

describe("normalizeServerUrl", () => {
  it.each([
    ["", ""],
    ["   ", ""],
    ["localhost:8080", "https://localhost:8080"],
    ["http://localhost:8787/some/path", "http://localhost:8787"],
    ["http://127.0.0.1:9000/", "http://127.0.0.1:9000"],
    ["http://[::1]:9000", "http://[::1]:9000"],
    ["http://example.com", null],
    ["ftp://vault.example.com", null],
    ["file:///etc/passwd", null],
    ["https://vault.example.com/api?x=1#frag", "https://vault.example.com"],
    ["https://vault.example.com:443", "https://vault.example.com"],
    ["  HTTPS://Vault.Example.COM:8443/  ", "https://vault.example.com:8443"],
    ["vault.example.com", "https://vault.example.com"],
    ["https://user@vault.example.com/x", "https://user@vault.example.com"],
    ["https://exa mple.com", null],
    ["https://", null],
  ])("%j -> %j", (input, expected) => {
    expect(normalizeServerUrl(input)).toBe(expected);
  });
});

describe("isValidEmail", () => {
  it.each([
    ["user@example.com", true],
    ["first.last@mail.example.co.uk", true],
    ["user@localhost", false],
    ["us er@example.com", false],
    ["user@@example.com", false],
    ["a@b@example.com", false],
    ["user@example.", false],
    ["@example.com", false],
    ["", false],
  ])("%j -> %j", (input, expected) => {
    expect(isValidEmail(input)).toBe(expected);
  });
});
