#pragma once

#include <expected>
#include <string>

#include "shell/context.h"
#include "shell/permissions.h"

namespace app::capability {

// What the window "main" is granted, by the permissions it takes from the published sets.
[[nodiscard]] shell::permissions::CapabilityDeclaration main_window();

// The table of the window "main", resolved from the published sets.
[[nodiscard]] std::expected<shell::Capability, std::string> resolved(const shell::PermissionSets& sets);

}  // namespace app::capability
