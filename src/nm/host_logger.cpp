#include "nm/host_logger.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>

#include "services/log_record.h"

namespace host_logger {
namespace {

constexpr std::string_view kFileName = "tornvale.ndjson";
constexpr std::string_view kSource = "native_messaging_host";

std::string join(std::string_view base, std::string_view rest) {
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += rest;
  return out;
}

// Both host threads log; one lock keeps a rotation from running twice at once
// and a record from landing in a file that is being archived.
std::mutex& file_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::filesystem::path> log_folder() {
  if (const char* state = std::getenv("XDG_STATE_HOME")) return join(state, app_identity::kIdentifier);
  if (const char* home = std::getenv("HOME")) return join(join(home, ".local/state"), app_identity::kIdentifier);
  return std::nullopt;
}

void write(std::string_view level, std::string_view event, std::string_view message, const nlohmann::json& fields) {
  const auto folder = log_folder();
  if (!folder) return;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return;
  const std::filesystem::path current = join(folder->native(), kFileName);

  std::lock_guard guard(file_lock());
  // A failed rotation never costs the record: it is appended to the full file
  // and the rotation is tried again at the next record.
  (void)log_record::rotate_logs_if_needed(current);

  const int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return;
  log_record::Record record;
  record.level = level;
  record.event = event;
  record.message = message;
  record.source = kSource;
  record.fields = &fields;
  record.desktop_shell = false;
  record.time = std::chrono::system_clock::now();
  std::string line;
  try {
    line = log_record::to_line(record);
  } catch (const std::exception&) {
    ::close(fd);
    return;
  }
  // One write per line: with O_APPEND a line of another process never lands inside it.
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  ::close(fd);
}

}  // namespace host_logger
