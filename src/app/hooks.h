#pragma once

#include "shell/host.h"

namespace app::hooks {

// Runs once when the window host starts the application: installs the crash
// hook, then registers the native messaging host with the browser.
void setup(shell::App& app);

}  // namespace app::hooks
