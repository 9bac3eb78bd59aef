#pragma once

#include <string>

namespace shell {

// Replaces the process with a fresh start of the executable it was started
// from (the file now at that path, so that an installed update runs), with the
// same arguments and environment. Returns only when that fails, with the reason.
[[nodiscard]] std::string relaunch();

}  // namespace shell
