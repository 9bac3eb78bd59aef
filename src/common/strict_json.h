#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A JSON reader for texts that come from outside (the browser, files another
// process may have written). nlohmann's parser lets a later duplicate key win,
// skips a leading byte-order mark and has no nesting limit; the readers of this
// program refuse all three.
namespace strict_json {

struct Rules {
  // Deepest nesting of arrays and objects accepted; the outermost value is level 1. 0: no limit.
  std::size_t max_depth = 0;
  // Objects at this nesting level may not repeat any of `unique_keys`. 0: no check.
  std::size_t unique_key_depth = 0;
  std::vector<std::string_view> unique_keys;
};

// One JSON value with only white space around it. On failure gives nothing and,
// when `error` is given, the reader's error text.
[[nodiscard]] std::optional<nlohmann::json> parse(std::string_view text, const Rules& rules,
                                                  std::string* error = nullptr);

}  // namespace strict_json
