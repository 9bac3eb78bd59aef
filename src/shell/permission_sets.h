#pragma once

#include "shell/context.h"

// The permission sets the host's plug-ins publish: for every command an
// "allow-" and a "deny-" permission (the command's "_" written as "-"), the
// permissions that carry scopes, and each plug-in key's default set.
namespace shell::permission_sets {

[[nodiscard]] PermissionSets published();

// "allow-" or "deny-" + the command with "_" written as "-".
[[nodiscard]] std::string identifier(std::string_view form, std::string_view command);

}  // namespace shell::permission_sets
