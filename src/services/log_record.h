#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_identity.h"

// The log record and the log rotation, shared by every log writer of both run
// modes (the application log, the log plug-in's format and the host log).
// Plain POSIX and zlib only: the host mode links this without any desktop library.
namespace log_record {

struct Record {
  app_identity::Identity app;
  std::string_view level;
  std::string_view event;
  std::string_view message;
  std::optional<std::string_view> source;  // null when absent
  const nlohmann::json* context = nullptr;  // {} when null
  const nlohmann::json* fields = nullptr;   // {} when null
  bool desktop_shell = true;
  std::chrono::system_clock::time_point time = std::chrono::system_clock::now();
};

// One line: compact JSON, keys in byte order at every depth, ending in one "\n".
[[nodiscard]] std::string to_line(const Record& record);

// Compact JSON text of any value with the record's escaping and number rules.
[[nodiscard]] std::string to_text(const nlohmann::json& value);

// Appends the record's form of a text (quoted and escaped) or of a double.
void append_string(std::string& out, std::string_view text);
void append_double(std::string& out, double value);

// "YYYY-MM-DDTHH:MM:SS.mmmZ", milliseconds cut, not rounded.
[[nodiscard]] std::string timestamp(std::chrono::system_clock::time_point time);

inline constexpr std::uintmax_t kRotateAtBytes = 31'457'280;
inline constexpr int kArchives = 10;

// `current`.N.gz
[[nodiscard]] std::filesystem::path archive_path(const std::filesystem::path& current, int n);

struct RotationOptions {
  std::uintmax_t rotate_at = kRotateAtBytes;
  // The host log goes on shifting when the oldest archive cannot be removed.
  bool ignore_remove_failure = false;
};

// Rotates `current` into `current`.1.gz ... .10.gz when it has reached the
// threshold; the error is the text of the step that failed. The caller holds
// the log's lock (`lock_log`).
[[nodiscard]] std::expected<void, std::string> rotate_logs_if_needed(const std::filesystem::path& current,
                                                                     const RotationOptions& options = {});

// Opens `path` for appending (owner-only: created 0600, an older file's group and
// others' bits taken away) and writes `line` whole.
// Errors: "Failed to open log file: ...", "Failed to write log entry: ...".
[[nodiscard]] std::expected<void, std::string> append_line(const std::filesystem::path& path, std::string_view line);

// An advisory lock (flock) on `current` + ".lock", which every writer of the
// same log takes around the rotation check and the append, across threads and
// processes. Holds no lock when the lock file cannot be opened (best effort).
class LogLock {
 public:
  enum class Mode { exclusive, shared };
  LogLock(const std::filesystem::path& current, Mode mode);
  ~LogLock();
  LogLock(const LogLock&) = delete;
  LogLock& operator=(const LogLock&) = delete;
  [[nodiscard]] bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  bool outer_ = false;
};

}  // namespace log_record
