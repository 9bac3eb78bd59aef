#include "common/panic.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

namespace panic {
namespace {

std::mutex hook_mutex;
Hook current_hook;

void default_hook(const Info& info) {
  std::fprintf(stderr, "panicked at %s:%u:%u:\n%s\n", info.file.c_str(), info.line, info.column,
               info.message ? info.message->c_str() : "an unrecoverable error occurred without a message");
}

[[noreturn]] void on_terminate() noexcept {
  // A hook that itself ends in std::terminate lands here again: abort at once.
  static thread_local bool entered = false;
  if (!entered) {
    entered = true;
    Info info{std::nullopt, kUnknownFile, 0, 0};
    bool already_reported = false;
    if (const std::exception_ptr escaped = std::current_exception()) {
      try {
        std::rethrow_exception(escaped);
      } catch (const Unwind&) {
        already_reported = true;  // a panic unwinding out of a thread: reported when it was raised
      } catch (const std::exception& e) {
        info.message = e.what();
      } catch (...) {
        // not a std::exception: no message, so the hook uses its fallback text
      }
    }
    try {
      if (!already_reported) report(info);
    } catch (...) {
      // nothing else to try on the way out
    }
  }
  std::abort();
}

}  // namespace

void route_terminate_to_hook() { std::set_terminate(on_terminate); }

void set_hook(Hook hook) {
  std::lock_guard lock(hook_mutex);
  current_hook = std::move(hook);
}

void report(const Info& info) {
  Hook hook;
  {
    std::lock_guard lock(hook_mutex);
    hook = current_hook;
  }
  if (hook) {
    hook(info);
  } else {
    default_hook(info);
  }
}

void raise(std::string message, std::source_location where) {
  report(Info{std::move(message), where.file_name(), static_cast<unsigned>(where.line()),
              static_cast<unsigned>(where.column())});
  throw Unwind{};
}

}  // namespace panic
