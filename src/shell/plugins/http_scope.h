#pragma once

#include <string_view>

#include "shell/context.h"

// The HTTP plug-in's URL scope: a request may go out only when its URL matches an
// allow entry ({"url": PATTERN}) of the command's or the plug-in's scope and no
// deny entry of either.
namespace shell::plugins::http_scope {

[[nodiscard]] bool admits(const Scope* command_scope, const Scope* global_scope, std::string_view url);

}  // namespace shell::plugins::http_scope
