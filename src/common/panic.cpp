#include "common/panic.h"

#include <cstdio>
#include <mutex>

namespace panic {
namespace {

std::mutex hook_mutex;
Hook current_hook;

void default_hook(const Info& info) {
  std::fprintf(stderr, "panicked at %s:%u:%u:\n%s\n", info.file.c_str(), info.line, info.column,
               info.message ? info.message->c_str() : "an unrecoverable error occurred without a message");
}

}  // namespace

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
