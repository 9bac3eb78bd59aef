#include "shell/permissions.h"

#include <algorithm>

namespace shell::permissions {

std::expected<Admission, std::string> admit(const Capability& capability, std::string_view key,
                                            std::string_view plugin, std::string_view window_label, bool local) {
  const auto refused = [&] {
    return std::unexpected(std::string(key) + " not allowed. Permissions associated with this command: none");
  };
  const auto it = capability.commands.find(std::string(key));
  if (it == capability.commands.end()) return refused();
  for (const Grant& grant : it->second) {
    if (grant.local_only && !local) continue;
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) == grant.windows.end()) continue;
    Admission admission{&grant, nullptr, nullptr};
    if (grant.scope) {
      if (const auto s = capability.command_scopes.find(*grant.scope); s != capability.command_scopes.end()) {
        admission.command_scope = &s->second;
      }
    }
    if (const auto g = capability.global_scopes.find(std::string(plugin)); g != capability.global_scopes.end()) {
      admission.global_scope = &g->second;
    }
    return admission;
  }
  return refused();
}

}  // namespace shell::permissions
