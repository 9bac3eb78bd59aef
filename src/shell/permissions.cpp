/*
 * Works in two stages: resolve() flattens a capability's permission references into a table of
 * grants and scopes, and admit() looks a single call up in that table. Resolver walks the
 * references in order, opening default sets recursively, and collects denials on the side until
 * the end. The first bad reference ends the resolving with an error, so no partial table gets out.
 */
#include "shell/permissions.h"

#include <algorithm>

namespace shell::permissions {

namespace {

class Resolver {
 public:
  Resolver(const PermissionSets& sets, const CapabilityDeclaration& declaration)
      : sets_(sets), declaration_(declaration) {}

  std::expected<Capability, std::string> run() {
    for (const auto& ref : declaration_.permissions) {
      if (auto added = take(ref.permission, ref.scope, 0); !added) return std::unexpected(added.error());
    }
    // Denials are applied after the last reference, so a deny wins over an allow wherever either
    // stands in the list. Erasing a command that was never granted does nothing.
    for (const auto& key : denied_) capability_.commands.erase(key);
    return std::move(capability_);
  }

 private:
  // Default sets may name other keys' sets; a chain this deep can only be a loop.
  static constexpr int kMaxDepth = 8;

  std::expected<void, std::string> take(const std::string& reference, const Scope& extra, int depth) {
    // References in the declaration start at depth 0. "core:default" reaches "core:path:default"
    // at 1 and its commands at 2.
    if (depth > kMaxDepth) return std::unexpected("permission sets name each other in a loop: " + reference);
    // Keys may contain colons themselves, so the last one splits: "core:window:allow-close" gives
    // "core:window" and "allow-close".
    const auto colon = reference.rfind(':');
    if (colon == std::string::npos) return std::unexpected("permission without a plug-in key: " + reference);
    const std::string key = reference.substr(0, colon);
    const std::string name = reference.substr(colon + 1);
    const auto manifest = sets_.find(key);
    if (manifest == sets_.end()) return std::unexpected("unknown plug-in key in permission " + reference);

    if (name == "default") {
      for (const auto& member : manifest->second.default_set) {
        const std::string inner = member.find(':') == std::string::npos ? key + ":" + member : member;
        if (auto added = take(inner, extra, depth + 1); !added) return added;
      }
      return {};
    }
    const auto permission = manifest->second.permissions.find(name);
    if (permission == manifest->second.permissions.end()) return std::unexpected("unknown permission " + reference);
    add(key, permission->second, extra);
    return {};
  }

  void add(const std::string& key, const Permission& permission, const Scope& extra) {
    const std::string plugin = key.starts_with("core:") ? key.substr(5) : key;
    // A copy, so that the reference's own scope is added without changing the published
    // permission.
    Scope scope = permission.scope;
    scope.allow.insert(scope.allow.end(), extra.allow.begin(), extra.allow.end());
    scope.deny.insert(scope.deny.end(), extra.deny.begin(), extra.deny.end());
    const bool scoped = !scope.allow.empty() || !scope.deny.empty();

    // "opener:allow-default-urls" ends here: its four URL entries join the global scope of
    // "opener", along with any scope the reference carries.
    if (permission.allow.empty() && permission.deny.empty()) {
      if (!scoped) return;
      Scope& global = capability_.global_scopes[plugin];
      global.allow.insert(global.allow.end(), scope.allow.begin(), scope.allow.end());
      global.deny.insert(global.deny.end(), scope.deny.begin(), scope.deny.end());
      return;
    }
    for (const auto& command : permission.allow) {
      Grant grant{.local_only = declaration_.local, .windows = declaration_.windows, .webviews = {}, .scope = {}};
      if (scoped) {
        grant.scope = next_scope_++;
        capability_.command_scopes[*grant.scope] = scope;
      }
      capability_.commands["plugin:" + plugin + "|" + command].push_back(std::move(grant));
    }
    for (const auto& command : permission.deny) denied_.push_back("plugin:" + plugin + "|" + command);
  }

  // Held by reference, so both arguments must outlive the resolver; resolve() uses it up within
  // one expression.
  const PermissionSets& sets_;
  const CapabilityDeclaration& declaration_;
  Capability capability_;
  std::vector<std::string> denied_;
  int next_scope_ = 1;
};

}  // namespace

std::expected<Capability, std::string> resolve(const PermissionSets& sets, const CapabilityDeclaration& declaration) {
  return Resolver(sets, declaration).run();
}

std::expected<Admission, std::string> admit(const Capability& capability, std::string_view key,
                                            std::string_view plugin, std::string_view window_label, bool local) {
  const auto refused = [&] {
    return std::unexpected(std::string(key) + " not allowed. Permissions associated with this command: none");
  };
  const auto it = capability.commands.find(std::string(key));
  if (it == capability.commands.end()) return refused();
  // The first grant that fits decides. Scopes of later grants for the same command are not merged
  // in.
  for (const Grant& grant : it->second) {
    if (grant.local_only && !local) continue;
    if (std::find(grant.windows.begin(), grant.windows.end(), window_label) == grant.windows.end()) continue;
    // The admission points into the capability, which must stay alive and unchanged while the
    // pointers are in use.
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
