#pragma once

#include "shell/context.h"

namespace app::capability {

// What the page of the window "main" may call of the plug-ins, and with which scopes.
[[nodiscard]] shell::Capability resolved();

}  // namespace app::capability
