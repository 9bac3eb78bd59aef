/*
 * Checks minisign signatures against an Ed25519 public key. Both entry points split their text
 * with lines() and turn base64 into bytes with decode(), then check exact lengths before reading
 * at fixed offsets. verify() takes the key from parse_public_key() and makes two Ed25519 checks,
 * one over the data or its hash and one over the signature joined with the trusted comment.
 * Success needs both; each failure returns a message.
 */
#include "shell/plugins/minisign.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

namespace shell::plugins::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
// The space at the end belongs to the prefix, so cutting the prefix leaves exactly the comment
// text that was signed.
constexpr std::string_view kTrusted = "trusted comment: ";
constexpr std::string_view kSignatureInvalid = "The update's signature does not verify against the configured public key";

// Strict base64 with padding: anything else is not a minisign file.
std::optional<std::vector<std::uint8_t>> decode(std::string_view text) {
  if (text.empty() || text.size() % 4 != 0) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const bool alpha = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                       c == '/';
    // "=" may stand last, or second to last when the last is "=" too. The length is at least 4
    // here, so the subtraction cannot wrap.
    const bool pad = c == '=' && i >= text.size() - 2 && (i == text.size() - 1 || text.back() == '=');
    if (!alpha && !pad) return std::nullopt;
  }
  std::vector<std::uint8_t> out(text.size() / 4 * 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  // EVP_DecodeBlock counts padding as zero bytes, so its result is a multiple of 3. A 74-byte
  // signature takes 100 characters with one "=": 75 bytes come back and one is cut.
  std::size_t padding = 0;
  if (text.ends_with("==")) {
    padding = 2;
  } else if (text.ends_with('=')) {
    padding = 1;
  }
  out.resize(static_cast<std::size_t>(n) - padding);
  return out;
}

// The views point into text, which must outlive them. A final line feed adds no empty line, and a
// carriage return before a line feed is dropped.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return out;
}

bool ed25519_verify(const PublicKey& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()), EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  // No digest is named because Ed25519 does its own hashing; the message must go in whole, in one
  // call.
  if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  // Failure can be 0 or negative, so only 1 counts as verified.
  return EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), message.data(), message.size()) == 1;
}

}  // namespace

std::expected<PublicKey, std::string> parse_public_key(std::string_view text) {
  const auto all = lines(text);
  std::string_view line;
  for (const auto l : all) {
    if (!l.empty() && !l.starts_with(kUntrusted)) {
      line = l;
      break;
    }
  }
  // When no line qualifies, line is empty and decode() refuses it. The 42 bytes are 2 for the
  // algorithm, 8 for the key id and 32 for the key.
  const auto bytes = decode(line);
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') {
    return std::unexpected(std::string("The configured update public key is not a minisign Ed25519 key"));
  }
  PublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_text,
                                        std::span<const std::uint8_t> data) {
  const auto all = lines(signature_text);
  // The four lines are a comment, the signature, the trusted comment and the global signature;
  // lines after them are ignored.
  if (all.size() < 4 || !all[0].starts_with(kUntrusted) || !all[2].starts_with(kTrusted)) {
    return std::unexpected(std::string("The update's signature is not a minisign signature"));
  }
  const auto signature = decode(all[1]);
  const auto global = decode(all[3]);
  // The 74 bytes are 2 for the algorithm, 8 for the key id and 64 for the signature itself; the
  // global signature is 64 bytes alone.
  if (!signature || signature->size() != 74 || !global || global->size() != 64) {
    return std::unexpected(std::string("The update's signature is not a minisign signature"));
  }
  const std::string_view algorithm(reinterpret_cast<const char*>(signature->data()), 2);
  if (algorithm != "ED" && algorithm != "Ed") {
    return std::unexpected(std::string("The update's signature uses an unsupported algorithm"));
  }
  // This comparison gives a clearer message for a wrong key; the proof lies in the two checks
  // below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), signature->begin() + 2)) {
    return std::unexpected(std::string("The update was signed with another key than the configured public key"));
  }
  const std::span<const std::uint8_t> sig(signature->data() + 10, 64);

  // Declared outside the branch because message may point into it until the check is done.
  std::array<std::uint8_t, 64> digest{};
  std::span<const std::uint8_t> message = data;
  if (algorithm == "ED") {
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &size, EVP_blake2b512(), nullptr) != 1 || size != 64) {
      return std::unexpected(std::string("Failed to hash the update package"));
    }
    message = digest;
  }
  if (!ed25519_verify(key, sig, message)) return std::unexpected(std::string(kSignatureInvalid));

  // The trusted comment is bound to the signature by a signature of its own.
  const std::string_view comment = all[2].substr(kTrusted.size());
  // The signed bytes are the 64 raw signature bytes, without algorithm and key id, followed by the
  // comment without its prefix: a comment of 11 characters gives 75 bytes.
  std::vector<std::uint8_t> signed_comment(sig.begin(), sig.end());
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (!ed25519_verify(key, *global, signed_comment)) {
    return std::unexpected(std::string("The update's trusted comment does not verify against the configured public key"));
  }
  return {};
}

}  // namespace shell::plugins::minisign
