#include "nm/host_logger.h"

#include <string>
#include <system_error>

#include "common/user_dirs.h"
#include "services/log_record.h"

namespace host_logger {
namespace {

constexpr std::string_view kFileName = "tornvale.ndjson";
constexpr std::string_view kSource = "native_messaging_host";

}  // namespace

std::optional<std::filesystem::path> log_folder() { return user_dirs::host_state_dir(app_identity::kIdentifier); }

void write(std::string_view level, std::string_view event, std::string_view message, const nlohmann::json& fields) {
  const auto folder = log_folder();
  if (!folder) return;
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return;
  const std::filesystem::path current = user_dirs::join(folder->native(), kFileName);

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
