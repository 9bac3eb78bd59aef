#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

// Verification of minisign signatures (Ed25519) with OpenSSL.
namespace shell::plugins::minisign {

struct PublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};
};

// From the text of a minisign public-key file ("untrusted comment: ..." and the
// base64 of "Ed" + key id + key), or from its base64 line alone.
[[nodiscard]] std::expected<PublicKey, std::string> parse_public_key(std::string_view text);

// Checks a signature file's text for `data`: the key id must be the key's, the
// signature must verify (the prehashed "ED" form over the BLAKE2b-512 of the data,
// the legacy "Ed" form over the data itself) and so must the global signature over
// the signature and the trusted comment.
[[nodiscard]] std::expected<void, std::string> verify(const PublicKey& key, std::string_view signature_text,
                                                      std::span<const std::uint8_t> data);

}  // namespace shell::plugins::minisign
