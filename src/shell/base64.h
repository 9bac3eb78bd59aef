#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace shell {

// Standard base64 with "=" padding; GLib's encoder is a quarter as fast and the
// window host encodes every response body the page reads.
[[nodiscard]] std::string base64(const std::uint8_t* data, std::size_t size);

}  // namespace shell
