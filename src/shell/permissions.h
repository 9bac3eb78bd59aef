#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

namespace shell::permissions {

struct Admission {
  const Grant* grant;
  const Scope* command_scope;  // null when the grant has none
  const Scope* global_scope;   // null when the plug-in has none
};

// One permission a capability takes: "KEY:IDENTIFIER" ("dialog:allow-open",
// "core:window:allow-close") or a whole default set ("http:default"), with a
// scope of the capability's own that its commands receive as well.
struct PermissionRef {
  std::string permission;
  Scope scope;
};

// What a capability grants: the windows (exact labels) whose pages, served by
// the host itself when `local`, may call the commands its permissions allow.
struct CapabilityDeclaration {
  std::vector<std::string> windows;
  bool local = true;
  std::vector<PermissionRef> permissions;
};

// The table of a capability, resolved from the published sets: one grant per
// permission that allows a command; a grant whose permission (or reference)
// carries a scope gets a command scope of its own, numbered from 1 in the order
// met; the scope of a permission that names no command goes to its plug-in's
// global scope; a denied command has no grant at all. Plug-in "core:NAME" is
// called as "plugin:NAME|...". An unknown key or identifier is an error.
[[nodiscard]] std::expected<Capability, std::string> resolve(const PermissionSets& sets,
                                                             const CapabilityDeclaration& declaration);

// Admits "plugin:NAME|COMMAND" for a window's page, or answers the refusal text.
// `local` is true for pages the host itself serves.
[[nodiscard]] std::expected<Admission, std::string> admit(const Capability& capability, std::string_view key,
                                                          std::string_view plugin, std::string_view window_label,
                                                          bool local);

}  // namespace shell::permissions
