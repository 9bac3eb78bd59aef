// Start-up of the executable: choose the run mode before anything else happens.
//
// Host mode must start fast (the browser starts a host per connection), so this
// executable never links the desktop libraries: the desktop side is a shared
// library loaded only when the desktop application runs.

#include <dlfcn.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "common/nm_host_args.h"
#include "common/panic.h"
#include "nm/native_messaging_host.h"

namespace {

constexpr const char* kDesktopLibrary = "libtornvale_desktop_lib.so";
constexpr const char* kDesktopEntry = "tornvale_desktop_run";

std::filesystem::path executable_dir() {
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path{} : self.parent_path();
}

void run_desktop() {
  const auto dir = executable_dir();
  std::string last_error = "the desktop library was not found";
  for (const auto& candidate : {dir / kDesktopLibrary, dir / ".." / "lib" / "tornvale" / kDesktopLibrary}) {
    // Lazy binding: resolving every symbol of GTK's and WebKit's libraries up
    // front costs the start about 45 ms. The library is linked with
    // --no-undefined, so no symbol can be missing later.
    void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      if (const char* why = dlerror()) last_error = why;
      continue;
    }
    auto* entry = reinterpret_cast<void (*)()>(dlsym(handle, kDesktopEntry));
    if (entry == nullptr) {
      last_error = "the desktop library has no entry point";
      continue;
    }
    entry();
    return;
  }
  panic::raise("error while running tornvale application: " + last_error);
}

}  // namespace

int main(int argc, char** argv) {
  // Before either mode holds a secret: a crash writes no core file with the user
  // key in it, and no other process of the user may attach to this one or read its memory.
  (void)prctl(PR_SET_DUMPABLE, 0);
  std::vector<std::string> args(argv, argv + argc);
  bool host_mode = false;
  for (const auto& arg : args) {
    if (arg == nm_host_args::kHostSwitch) {
      host_mode = true;
      break;
    }
  }
  if (!host_mode) host_mode = nm_host_args::should_infer_native_messaging_host(args);

  try {
    if (host_mode) {
      nm::native_messaging_host();
    } else {
      args.clear();
      args.shrink_to_fit();
      run_desktop();
    }
  } catch (const panic::Unwind&) {
    return panic::kExitStatus;
  }
  return 0;
}
