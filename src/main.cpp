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
#include "common/on_demand_library.h"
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
  const std::filesystem::path candidates[] = {dir / kDesktopLibrary,
                                              (dir / ".." / "lib" / "tornvale" / kDesktopLibrary).lexically_normal()};
  // The first library that exists is the one this installation meant: its own
  // reason to fail is the one to tell, not the absence of a later candidate.
  for (const auto& candidate : candidates) {
    if (access(candidate.c_str(), F_OK) != 0) continue;
    // The library is linked with -z now: the loader binds its own imports here, so
    // a system that lacks one of its functions refuses the start, naming it,
    // instead of ending the session when that function is first called. GTK's and
    // WebKit's own libraries keep lazy binding (binding all of them costs the
    // start about 45 ms).
    void* handle = dlopen(candidate.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
      panic::raise("error while running tornvale application: the desktop library could not be loaded: " +
                   on_demand_library::loader_error());
    }
    (void)dlerror();
    auto* entry = reinterpret_cast<void (*)()>(dlsym(handle, kDesktopEntry));
    if (entry == nullptr) {
      panic::raise("error while running tornvale application: the desktop library has no entry point: " +
                   on_demand_library::loader_error());
    }
    entry();
    return;
  }
  panic::raise("error while running tornvale application: the desktop library was not found; looked for " +
               candidates[0].string() + " and " + candidates[1].string());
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
