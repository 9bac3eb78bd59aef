#pragma once

#include <string>
#include <string_view>

// A failed system call kept as a value: which call failed and the errno it left.
// The text is built only where the failure is shown, always in one form: the
// system's description, then " (os error N)".
namespace sys {

struct Error {
  std::string_view call;  // "open", "write", ...; names the step, never shown
  int code = 0;           // errno; 0 for a write that accepted no bytes

  // "No such file or directory (os error 2)"; "failed to write whole buffer" for code 0.
  [[nodiscard]] std::string description() const;
};

// The error of `call`, from errno as the failed call left it.
[[nodiscard]] Error last_error(std::string_view call) noexcept;

// The system's description of an errno value followed by " (os error N)".
[[nodiscard]] std::string os_error(int code);

}  // namespace sys
