#pragma once

#include <span>
#include <string>

namespace nm_host_args {

inline constexpr std::string_view kHostSwitch = "--native-messaging-host";

// True when the process looks like it was started by the browser as the
// native messaging host: by its executable name or by an extension-origin argument.
[[nodiscard]] bool should_infer_native_messaging_host(std::span<const std::string> args);

// The loose browser-launch form: at least 41 bytes, "chrome-extension://" ... "/".
[[nodiscard]] bool is_browser_launch_argument(std::string_view arg);

}  // namespace nm_host_args
