#pragma once

#include <expected>
#include <string>

namespace native_host_registration {

// Writes the browser's host manifest so that it starts this executable as the host.
[[nodiscard]] std::expected<void, std::string> ensure_registered();

}  // namespace native_host_registration
