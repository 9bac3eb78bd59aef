#pragma once

#include <functional>
#include <optional>
#include <source_location>
#include <string>

// The program's unrecoverable errors. A panic reports itself once (through the
// installed hook, or on standard error before one is installed) and then unwinds
// the failing thread as a `panic::Unwind`; thread entry points turn that into
// exit status 101.
namespace panic {

struct Info {
  std::optional<std::string> message;  // empty when the payload is not a text
  std::string file;
  unsigned line = 0;
  unsigned column = 0;
};

using Hook = std::function<void(const Info&)>;

// Replaces the current hook (the default prints on standard error). The old one is dropped.
void set_hook(Hook hook);

// Reports `info` through the current hook.
void report(const Info& info);

// From now on an exception that reaches std::terminate (or a direct call of it)
// is reported through the current hook too, and nothing is printed; the process
// still aborts. The message is what() of a std::exception, else empty. The
// throw site is not known at that point, so the location is kUnknownFile:0:0.
void route_terminate_to_hook();

inline constexpr const char* kUnknownFile = "<unknown>";

struct Unwind {};

inline constexpr int kExitStatus = 101;

[[noreturn]] void raise(std::string message, std::source_location where = std::source_location::current());

}  // namespace panic
