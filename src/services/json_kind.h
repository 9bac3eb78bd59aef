#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace json_kind {

// How the JSON reader names a value it did not expect: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
[[nodiscard]] std::string describe(const nlohmann::json& value);

// "invalid type: <what it was>, expected <expected>".
[[nodiscard]] std::string invalid_type(const nlohmann::json& value, std::string_view expected);

}  // namespace json_kind
