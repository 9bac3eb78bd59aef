#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 checks and repairs for texts that cross the program's edges (log lines,
// paths as text, what the browser sends).
namespace utf8 {

// Length of the well-formed sequence at the start of `text`, or 0 when it is not one.
[[nodiscard]] std::size_t sequence_length(std::string_view text) noexcept;

[[nodiscard]] bool is_valid(std::string_view text) noexcept;

// Calls `f(piece, ascii)` for every character; ill-formed bytes become U+FFFD.
template <typename F>
void for_each_lossy(std::string_view text, F&& f) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  while (!text.empty()) {
    const auto lead = static_cast<unsigned char>(text.front());
    if (lead < 0x80) {
      f(text.substr(0, 1), true);
      text.remove_prefix(1);
      continue;
    }
    const std::size_t n = sequence_length(text);
    if (n == 0) {
      f(kReplacement, false);
      text.remove_prefix(1);
    } else {
      f(text.substr(0, n), false);
      text.remove_prefix(n);
    }
  }
}

// Every ill-formed byte becomes one U+FFFD.
[[nodiscard]] std::string lossy(std::string_view text);

// An ill-formed byte and the continuation bytes right after it become one U+FFFD.
[[nodiscard]] std::string lossy_collapsed(std::string_view text);

// Unicode White_Space trimmed from both ends.
[[nodiscard]] std::string_view trim_white_space(std::string_view text) noexcept;

}  // namespace utf8
