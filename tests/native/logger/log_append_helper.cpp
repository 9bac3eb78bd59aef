// Appends records to the application log of $HOME from a process of its own.
// usage: log_append_helper WRITER COUNT ROTATE_AT
#include <cstdlib>
#include <string>

#include "services/logger.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const std::string writer = argv[1];
  const long count = std::atol(argv[2]);
  const auto rotate_at = static_cast<std::uintmax_t>(std::atoll(argv[3]));
  for (long seq = 0; seq < count; ++seq) {
    logger::AppLogEntry entry{"info", "stress.append", std::string(200, 'p'), "helper",
                              nlohmann::json{{"writer", writer}, {"seq", seq}}, std::nullopt};
    if (!logger::append_app_log({}, entry, rotate_at)) return 1;
  }
  return 0;
}
