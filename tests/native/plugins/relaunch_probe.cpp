// Started by the relaunch test: records its process id and arguments, then
// restarts itself once.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/relaunch.h"

int main(int argc, char** argv) {
  const char* out = std::getenv("RELAUNCH_PROBE_OUT");
  if (out == nullptr) return 3;
  {
    std::ofstream record(out, std::ios::app);
    // Whether the descriptor the first start leaves open reached this one.
    record << (::fcntl(9, F_GETFD) != -1 ? "fd9|" : "") << ::getpid();
    for (int i = 0; i < argc; ++i) record << '|' << argv[i];
    record << '\n';
  }
  if (std::getenv("RELAUNCH_PROBE_AGAIN") != nullptr) return 0;
  ::setenv("RELAUNCH_PROBE_AGAIN", "1", 1);
  const int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
  if (fd < 0 || ::dup2(fd, 9) != 9) return 4;
  const std::string error = shell::relaunch();
  std::ofstream(out, std::ios::app) << "error:" << error << '\n';
  return 2;
}
