#include "nm/message.h"

#include "common/strict_json.h"

namespace nm {
namespace {

using json = nlohmann::json;

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// The code point of the UTF-8 sequence at `at` of `len` bytes; texts here come
// from the JSON reader and are valid UTF-8.
std::uint32_t code_point(std::string_view text, std::size_t at, std::size_t len) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
  switch (len) {
    case 1: return b(0);
    case 2: return ((b(0) & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    case 3: return ((b(0) & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    default: return ((b(0) & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) | (b(3) & 0x3Fu);
  }
}

std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  return 4;
}

std::optional<Request> from_parts(const json* v, const json* type, const json* id, const json* payload) {
  if (v == nullptr || type == nullptr) return std::nullopt;
  if (!v->is_number_unsigned() && !(v->is_number_integer() && v->get<std::int64_t>() == 0)) return std::nullopt;
  if (v->is_number_unsigned() && v->get<std::uint64_t>() > 255) return std::nullopt;
  if (!type->is_string()) return std::nullopt;
  if (id != nullptr && !id->is_null() && !id->is_string()) return std::nullopt;

  Request request;
  request.v = static_cast<std::uint8_t>(v->is_number_unsigned() ? v->get<std::uint64_t>() : 0);
  request.type = type->get<std::string>();
  if (id != nullptr && id->is_string()) request.id = id->get<std::string>();
  if (payload != nullptr && !payload->is_null()) request.payload = *payload;
  return request;
}

}  // namespace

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

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = sequence_length(static_cast<unsigned char>(text[begin]));
    if (begin + len > text.size() || !is_white_space(code_point(text, begin, len))) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const std::size_t len = end - start;
    if (len != sequence_length(static_cast<unsigned char>(text[start])) ||
        !is_white_space(code_point(text, start, len))) {
      break;
    }
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::string normalize_email(std::string_view text) {
  std::string out(trim_white_space(text));
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const std::string* payload_string(const Request& request, std::string_view key) {
  if (!request.payload || !request.payload->is_object()) return nullptr;
  auto it = request.payload->find(key);
  if (it == request.payload->end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

}  // namespace nm
