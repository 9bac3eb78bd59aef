#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "shell/host.h"
#include "shell/plugins/log.h"

namespace app {

// The settings `log_plugin` gives the window host's log plug-in: standard
// output, Tornvale.log and tornvale-plugin.log, 30 MiB per file, ten dated
// copies, level info, and the record format below.
[[nodiscard]] shell::log::Settings log_plugin_settings();

// The plug-in's record format: one log record with event "runtime.log", the
// log call's target as source and its file and line as fields (no line feed).
[[nodiscard]] std::string log_record_format(std::string_view message, const shell::log::Metadata& record);

// The window host's log plug-in, writing the application's record form.
[[nodiscard]] std::unique_ptr<shell::Plugin> log_plugin();

}  // namespace app
