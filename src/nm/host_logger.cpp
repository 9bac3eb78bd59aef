#include "nm/host_logger.h"

#include <cstdlib>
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

  log_record::Record record;
  record.level = level;
  record.event = event;
  record.message = message;
  record.source = kSource;
  record.fields = &fields;
  record.desktop_shell = false;

  // Both host threads and any other host process log here: the shared lock keeps
  // a rotation from running twice and a line from landing in a file being archived.
  const log_record::LogLock lock(current, log_record::LogLock::Mode::exclusive);
  // A failed rotation never costs the record: it is appended to the full file
  // and the rotation is tried again at the next record.
  (void)log_record::rotate_logs_if_needed(current, {.ignore_remove_failure = true});
  record.time = std::chrono::system_clock::now();
  std::string line;
  try {
    line = log_record::to_line(record);
  } catch (const std::exception&) {
    return;
  }
  (void)log_record::append_line(current, line);  // best effort: a lost record is not reported
}

}  // namespace host_logger
