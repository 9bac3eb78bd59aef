/*
 * Captures errno as a value and turns error codes into display text.
 */
#include "common/system_error.h"

#include <cerrno>
#include <cstring>

namespace sys {

std::string Error::description() const {
  if (code == 0) return "failed to write whole buffer";
  return os_error(code);
}

Error last_error(std::string_view call) noexcept { return Error{call, errno}; }

std::string os_error(int code) {
  char buf[256];
  // The GNU form returns the text, which need not lie in `buf`; use the result, not the buffer.
  const char* text = strerror_r(code, buf, sizeof buf);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

}  // namespace sys
