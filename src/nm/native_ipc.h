#pragma once

#include <openssl/evp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The host's encrypted session with the browser extension: a P-256 key
// agreement on HANDSHAKE, then AES-256-GCM envelopes around the user key.
namespace native_ipc {

inline constexpr std::string_view kHkdfInfo = "tornvale-ipc-v1";

// A handshake's failure texts that blame this machine's libcrypto, not the
// extension, all beginning with kHostCryptoFailure: the library (or one of the
// functions the host calls) could not be loaded, and the dynamic loader's reason
// follows; or it loaded but cannot read or make a P-256 key, and OpenSSL's reason follows.
inline constexpr std::string_view kHostCryptoFailure = "The host's crypto library ";
inline constexpr std::string_view kCryptoLibraryUnavailable = "The host's crypto library could not be loaded: ";
inline constexpr std::string_view kCryptoCannotReadKey = "The host's crypto library cannot read a P-256 key: ";
inline constexpr std::string_view kCryptoCannotMakeKey = "The host's crypto library cannot make a P-256 key: ";

using SessionKey = std::array<unsigned char, 32>;
using Nonce = std::array<unsigned char, 12>;

struct PkeyFree {
  void operator()(EVP_PKEY* key) const;
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct HandshakeResult {
  bool ok = false;
  nlohmann::json payload;  // {"desktopPublicKey"} on success, {"message"} on failure
};

// Agrees a new session with a fresh key pair and replaces the current one.
[[nodiscard]] HandshakeResult handshake(const std::optional<nlohmann::json>& payload);

// As `handshake`, with the host's key pair given (tests use fixed keys).
[[nodiscard]] HandshakeResult handshake_with_key(const std::optional<nlohmann::json>& payload, Pkey own);

// {"ciphertext", "nonce"} sealing {"userKey": user_key}, or nothing without a session.
// Uses up one counter value whenever a session exists.
[[nodiscard]] std::optional<nlohmann::json> encrypt_user_key_payload_if_session(std::string_view user_key);

// Moves the current session's counter (tests of its saturation); no session: nothing.
void set_message_counter_for_testing(std::uint64_t counter);

// The building blocks, shared with the tests' own extension side.

// Standard alphabet, exact padding, zero unused bits, nothing else allowed.
[[nodiscard]] std::optional<std::vector<unsigned char>> decode_base64_strict(std::string_view text);
[[nodiscard]] std::string encode_base64(std::span<const unsigned char> bytes);

// A SEC1 point on P-256, compressed (33 bytes) or uncompressed (65 bytes).
[[nodiscard]] Pkey parse_p256_public_key(std::span<const unsigned char> sec1);
[[nodiscard]] Pkey generate_p256_key();
// A key pair from a fixed private scalar (32 bytes, big-endian) and its public point.
[[nodiscard]] Pkey p256_key_from_private(std::span<const unsigned char> scalar,
                                         std::span<const unsigned char> public_sec1);
// 65 bytes: 4, X, Y.
[[nodiscard]] std::optional<std::vector<unsigned char>> uncompressed_public_key(EVP_PKEY* key);

// ECDH on P-256, then HKDF-SHA256 (no salt, info "tornvale-ipc-v1") to 32 bytes.
[[nodiscard]] std::optional<SessionKey> derive_session_key(EVP_PKEY* own, EVP_PKEY* peer);

// Four zero bytes, then the counter as 64-bit big-endian.
[[nodiscard]] Nonce nonce_for(std::uint64_t counter);

// AES-256-GCM, no associated data; the 16-byte tag follows the ciphertext.
[[nodiscard]] std::optional<std::vector<unsigned char>> seal(const SessionKey& key, std::uint64_t counter,
                                                             std::string_view plaintext);
[[nodiscard]] std::optional<std::string> open(const SessionKey& key, std::uint64_t counter,
                                              std::span<const unsigned char> sealed);

}  // namespace native_ipc
