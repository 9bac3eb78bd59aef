#pragma once

#include <string>
#include <string_view>

namespace shell {

inline constexpr std::string_view kBridgeHandler = "__tornvale_ipc";

// The internal object through which the page reaches the host; placed into every
// page of the host's own before its scripts run.
std::string bridge_script(std::string_view window_label);

}  // namespace shell
