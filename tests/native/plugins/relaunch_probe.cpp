// Started by the relaunch test: records its process id and arguments, then
// restarts itself once.
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "shell/relaunch.h"

int main(int argc, char** argv) {
  const char* out = std::getenv("RELAUNCH_PROBE_OUT");
  if (out == nullptr) return 3;
  {
    std::ofstream record(out, std::ios::app);
    record << ::getpid();
    for (int i = 0; i < argc; ++i) record << '|' << argv[i];
    record << '\n';
  }
  if (std::getenv("RELAUNCH_PROBE_AGAIN") != nullptr) return 0;
  ::setenv("RELAUNCH_PROBE_AGAIN", "1", 1);
  const std::string error = shell::relaunch();
  std::ofstream(out, std::ios::app) << "error:" << error << '\n';
  return 2;
}
