#pragma once

#include <mutex>
#include <optional>
#include <string>

// What the request loop and the watcher thread share for the life of the host.
// No thread holds both locks at once.
namespace nm {

struct HostState {
  std::optional<std::string> caller_origin;  // fixed at start

  std::mutex watched_email_lock;
  std::optional<std::string> watched_email;  // set once, never cleared

  std::mutex output_lock;  // held around each whole frame on standard output
};

}  // namespace nm
