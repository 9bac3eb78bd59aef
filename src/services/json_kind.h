#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace json_kind {

// How the JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe(const nlohmann::json& value);

// "invalid type: <what it was>, expected <expected>".
[[nodiscard]] std::string invalid_type(const nlohmann::json& value, std::string_view expected);

// The text of a string value; anything else is `invalid_type(value, "a string")`.
// Either kind of JSON value, read in place.
template <typename BasicJson>
[[nodiscard]] std::expected<std::string, std::string> string_value(const BasicJson& value) {
  if (!value.is_string()) return std::unexpected(invalid_type(value, "a string"));
  return value.template get<std::string>();
}

}  // namespace json_kind
