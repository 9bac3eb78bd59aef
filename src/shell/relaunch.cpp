/*
 * Rebuilds the running process's argument list from /proc, picks the executable to start and
 * replaces the process image through execv. Descriptors from 3 up are only marked close-on-exec,
 * so they stay open when execv fails and the caller gets the error text back.
 */
#include "shell/relaunch.h"

#include <linux/close_range.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "common/system_error.h"
#include "shell/launch_at_login.h"

namespace shell {

std::string relaunch() {
  const auto fail = [](int err) { return "Failed to restart the application: " + sys::os_error(err); };
  std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
  if (!cmdline) return fail(errno);
  const std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  // Each argument ends in a NUL, so an empty one between two NULs is kept.
  for (std::size_t start = 0; start < raw.size();) {
    const auto end = raw.find('\0', start);
    args.emplace_back(raw.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  if (args.empty()) args.emplace_back("tornvale");
  std::vector<char*> argv;
  // These pointers reach into the strings of args, which must not change from here on.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::string exe = "/proc/self/exe";
  if (const auto path = launch_at_login::current_executable(); path && ::access(path->c_str(), X_OK) == 0) {
    exe = path->string();
  }
  // Nothing this run holds open (log files, bus connections, the web view's
  // sockets) should outlive it in the new start.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // A successful execv discards whatever stdio still holds in its buffers.
  std::fflush(nullptr);
  ::execv(exe.c_str(), argv.data());
  return fail(errno);
}

}  // namespace shell
