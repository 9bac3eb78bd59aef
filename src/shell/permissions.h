#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace shell::permissions {

struct Admission {
  const Grant* grant;
  const Scope* command_scope;  // null when the grant has none
  const Scope* global_scope;   // null when the plug-in has none
};

// Admits "plugin:NAME|COMMAND" for a window's page, or answers the refusal text.
// `local` is true for pages the host itself serves.
[[nodiscard]] std::expected<Admission, std::string> admit(const Capability& capability, std::string_view key,
                                                          std::string_view plugin, std::string_view window_label,
                                                          bool local);

}  // namespace shell::permissions
