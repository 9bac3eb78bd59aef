/*
 * Turns one message text into a checked `Request`, and a `Response` back into text for the wire. A
 * request passes through decode_request, which parses it, then from_parts, which checks types and
 * ranges and copies the values out, so the result does not point into the parsed JSON. Accounts
 * need normalize_email first: is_reserved_account judges its argument as it stands and trims or
 * lowers nothing.
 */
#include "nm/message.h"

#include <utility>

#include "common/strict_json.h"
#include "common/utf8.h"

namespace nm {
namespace {

using json = nlohmann::json;

std::optional<Request> from_parts(const json* v, const json* type, const json* id, const json* payload) {
  if (v == nullptr || type == nullptr) return std::nullopt;
  // nlohmann types a plain 0 as unsigned but -0 as signed, so a signed number passes only when it
  // is 0. With the next check, v is 0 to 255 before the cast to uint8_t, where 256 would turn into
  // 0.
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() == 0)) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > 255) return std::nullopt;
  if (!type->is_string()) return std::nullopt;
  if (id != nullptr && !id->is_null() && !id->is_string()) return std::nullopt;

  Request request;
  request.v = static_cast<std::uint8_t>(v->is_number_unsigned() ? v->get<std::uint64_t>() : 0);
  request.type = type->get<std::string>();
  request.kind = request_type(request.type);
  if (id != nullptr && id->is_string()) request.id = id->get<std::string>();
  if (payload != nullptr && !payload->is_null()) request.payload = *payload;
  return request;
}

}  // namespace

RequestType request_type(std::string_view type) noexcept {
  static constexpr std::pair<std::string_view, RequestType> kTypes[] = {
      {"PING", RequestType::ping},
      {"HANDSHAKE", RequestType::handshake},
      {"GET_USER_KEY", RequestType::get_user_key},
      {"HAS_USER_KEY", RequestType::has_user_key},
      {"STORE_USER_KEY", RequestType::store_user_key},
      {"REMOVE_USER_KEY", RequestType::remove_user_key},
  };
  for (const auto& [name, kind] : kTypes) {
    if (name == type) return kind;
  }
  return RequestType::unknown;
}

std::optional<Request> decode_request(std::string_view message) {
  static const strict_json::Rules rules{
      .max_depth = kMaxRequestDepth, .unique_key_depth = 1, .unique_keys = {"v", "type", "id", "payload"}};
  auto value = strict_json::parse(message, rules);
  if (!value) return std::nullopt;
  if (value->is_array()) {
    if (value->size() != 4) return std::nullopt;
    return from_parts(&(*value)[0], &(*value)[1], &(*value)[2], &(*value)[3]);
  }
  if (!value->is_object()) return std::nullopt;
  const auto field = [&](const char* key) -> const json* {
    auto it = value->find(key);
    return it == value->end() ? nullptr : &*it;
  };
  return from_parts(field("v"), field("type"), field("id"), field("payload"));
}

// Put together by hand because dumping one whole object would sort the keys to id, payload, type,
// v. A missing id is written as null.
std::optional<std::string> serialize_response(const Response& response) {
  try {
    std::string out = "{\"v\":1,\"type\":";
    out += json(response.type).dump();
    out += ",\"id\":";
    out += response.id ? json(*response.id).dump() : "null";
    out += ",\"payload\":";
    out += response.payload.dump();  // nlohmann keeps object keys in byte order
    out += "}";
    return out;
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

Response answer(std::optional<std::string> id, json payload) {
  return Response{.type = "response", .id = std::move(id), .payload = std::move(payload)};
}

Response error_answer(std::optional<std::string> id, std::string_view message) {
  return Response{.type = "error", .id = std::move(id), .payload = json{{"message", message}}};
}

std::string normalize_email(std::string_view text) {
  std::string out(utf8::trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool is_reserved_account(std::string_view account) {
  if (account.empty()) return false;
  bool white_space = false;
  // Each call gets one whole character, so one that trims to nothing is white space, wherever it
  // stands in the text.
  utf8::for_each_lossy(account, [&](std::string_view c, bool) { white_space |= utf8::trim_white_space(c).empty(); });
  if (white_space) return true;
  const auto at = account.find('@');
  if (at == 0 || at == std::string_view::npos || account.find('@', at + 1) != std::string_view::npos) return true;
  const std::string_view domain = account.substr(at + 1);
  const auto dot = domain.find('.', 1);
  return dot == std::string_view::npos || dot + 1 == domain.size();
}

// The pointer leads into the request's own payload and holds only while that payload lives
// unchanged.
const std::string* payload_string(const Request& request, std::string_view key) {
  if (!request.payload || !request.payload->is_object()) return nullptr;
  auto it = request.payload->find(key);
  if (it == request.payload->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace nm
