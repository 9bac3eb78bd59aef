#pragma once

#include <string>

#include "shell/context.h"

// The application context compiled into the executable.
namespace app::config {

// The content security policy of every page the window host serves.
[[nodiscard]] std::string content_security_policy();

// The updater's public key: base64 of the minisign public-key file.
[[nodiscard]] std::string updater_pubkey();

[[nodiscard]] shell::Context build_context();

}  // namespace app::config
