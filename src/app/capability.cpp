/*
 * Builds the permission grant of the window "main" and resolves it against the permission sets the
 * caller passes in. The grant is plain data: permission names, each paired with a scope that stays
 * empty except for HTTP, which gets a list of allowed URLs. A failed resolution goes back to the
 * caller as its error.
 */
#include "app/capability.h"

#include <initializer_list>
#include <string_view>

namespace app::capability {
namespace {

shell::Scope url_allow_list(std::initializer_list<std::string_view> urls) {
  shell::Scope scope;
  for (const auto url : urls) scope.allow.push_back(nlohmann::json{{"url", url}});
  return scope;
}

}  // namespace

shell::permissions::CapabilityDeclaration main_window() {
  // The page reaches its vault server over HTTPS anywhere, and over plain HTTP
  // only on this machine (a local server during development).
  const shell::Scope server_urls = url_allow_list({"https://**", "http://localhost:*", "http://127.0.0.1:*"});
  return {
      .windows = {"main"},
      .local = true,
      .permissions =
          {
              {"core:default", {}},
              {"autostart:default", {}},
              {"http:default", server_urls},
              {"log:default", {}},
              {"opener:default", {}},
              {"updater:default", {}},
              {"dialog:allow-open", {}},
              {"dialog:allow-save", {}},
              {"opener:allow-reveal-item-in-dir", {}},
              {"process:allow-restart", {}},
              {"core:window:allow-close", {}},
              {"core:window:allow-destroy", {}},
          },
  };
}

std::expected<shell::Capability, std::string> resolved(const shell::PermissionSets& sets) {
  return shell::permissions::resolve(sets, main_window());
}

}  // namespace app::capability
