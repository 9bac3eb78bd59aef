#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "shell/host.h"

namespace shell::plugins {

// A page-side Channel arrives as the text "__CHANNEL__:<callback id>"; messages for
// it are run through Window::run_callback with that id, in order.
[[nodiscard]] inline std::optional<std::uint32_t> channel_id(const nlohmann::json& value) {
  constexpr std::string_view kPrefix = "__CHANNEL__:";
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  if (!std::string_view(text).starts_with(kPrefix) || text.size() == kPrefix.size() || text.size() > kPrefix.size() + 9) {
    return std::nullopt;
  }
  std::uint32_t id = 0;
  for (const char c : std::string_view(text).substr(kPrefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    id = id * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return id;
}

}  // namespace shell::plugins
