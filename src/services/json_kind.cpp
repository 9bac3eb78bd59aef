/*
 * Builds the wording of type-mismatch errors: `invalid_type` wraps what `describe` says about a
 * value. Numbers and strings go through `log_record::to_text`, so their escaping and digits match
 * the log's.
 */
#include "services/json_kind.h"

#include "services/log_record.h"

namespace json_kind {

std::string describe(const nlohmann::json& v) {
  using T = nlohmann::json::value_t;
  switch (v.type()) {
    case T::null:
      return "null";
    case T::boolean:
      return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case T::number_integer:
    case T::number_unsigned:
      return "integer `" + log_record::to_text(v) + "`";
    case T::number_float:
      return "floating point `" + log_record::to_text(v) + "`";
    case T::string:
      return "string " + log_record::to_text(v);
    case T::array:
      return "sequence";
    case T::object:
      return "map";
    // Binary and discarded values end here.
    default:
      return "value";
  }
}

std::string invalid_type(const nlohmann::json& value, std::string_view expected) {
  return "invalid type: " + describe(value) + ", expected " + std::string(expected);
}

}  // namespace json_kind
