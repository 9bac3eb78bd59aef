#pragma once

#include <memory>

#include "shell/host.h"

namespace app {

// The window host's log plug-in, writing the application's record form.
[[nodiscard]] std::unique_ptr<shell::Plugin> log_plugin();

}  // namespace app
