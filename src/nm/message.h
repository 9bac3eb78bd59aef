#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

// The JSON records of the wire protocol: `Request` from the extension,
// `Response` (answers and watcher events) back to it.
namespace nm {

// The request types the host knows, decoded once from the text; every other text is `unknown`.
enum class RequestType { ping, handshake, get_user_key, has_user_key, store_user_key, remove_user_key, unknown };

[[nodiscard]] RequestType request_type(std::string_view type) noexcept;

struct Request {
  std::uint8_t v = 0;
  std::string type;  // as sent: the log records name it
  RequestType kind = RequestType::unknown;
  std::optional<std::string> id;
  std::optional<nlohmann::json> payload;  // absent also when the message had null
};

struct Response {
  std::string type;  // "response", "error" or "event"
  std::optional<std::string> id;
  nlohmann::json payload = nlohmann::json::object();
};

inline constexpr std::size_t kMaxRequestDepth = 127;

// One message as a `Request`: an object with "v", "type", "id", "payload" (each
// at most once) or an array of exactly those four; nothing for any other text.
[[nodiscard]] std::optional<Request> decode_request(std::string_view message);

// Compact JSON, top-level keys v, type, id, payload; nothing when the payload
// holds text that is not UTF-8.
[[nodiscard]] std::optional<std::string> serialize_response(const Response& response);

[[nodiscard]] Response answer(std::optional<std::string> id, nlohmann::json payload);
[[nodiscard]] Response error_answer(std::optional<std::string> id, std::string_view message);

// Trimmed, then A to Z lowered; every other character stays.
[[nodiscard]] std::string normalize_email(std::string_view text);

// Whether a normalised e-mail names an account that the host must not touch. The
// host serves user-key entries only, which the desktop files under addresses of
// one form (a local part, "@", a domain with a dot inside it, no white space);
// its own entries under the same service ("session_bundle_v1") have no "@". The
// empty text is not refused here: the key store refuses it with its own text.
[[nodiscard]] bool is_reserved_account(std::string_view account);

// The payload's `key` when the payload is an object and the value a string.
[[nodiscard]] const std::string* payload_string(const Request& request, std::string_view key);

}  // namespace nm
