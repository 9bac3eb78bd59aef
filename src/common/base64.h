#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace base64 {

// Standard base64 with "=" padding; GLib's encoder is a quarter as fast and the
// window host encodes every response body the page reads. The host's session
// crypto writes its keys and envelopes with it too.
[[nodiscard]] std::string encode(const std::uint8_t* data, std::size_t size);

}  // namespace base64
