#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/host.h"

// The host's plug-ins, each reached by the page as "plugin:NAME|COMMAND".
namespace shell::plugins {

[[nodiscard]] std::unique_ptr<Plugin> http();
// With `link_click_script`, clicks on new-window links open in the system's handler.
[[nodiscard]] std::unique_ptr<Plugin> opener(bool link_click_script);
[[nodiscard]] std::unique_ptr<Plugin> dialog();
// Reads its endpoint and public key from the "updater" plug-in settings.
[[nodiscard]] std::unique_ptr<Plugin> updater();
[[nodiscard]] std::unique_ptr<Plugin> process();
[[nodiscard]] std::unique_ptr<Plugin> autostart(int launcher_kind, std::vector<std::string> args);

}  // namespace shell::plugins
