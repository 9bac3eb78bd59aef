#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_identity.h"

// The log record and the log rotation, shared by every log writer of both run
// modes (the application log, the log plug-in's format and the host log).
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

// "YYYY-MM-DDTHH:MM:SS.mmmZ", milliseconds cut, not rounded.
[[nodiscard]] std::string timestamp(std::chrono::system_clock::time_point time);

inline constexpr std::uintmax_t kRotateAtBytes = 31'457'280;
inline constexpr int kArchives = 10;

// Rotates `current` into `current`.1.gz ... .10.gz when it has reached the
// threshold; the error is the text of the step that failed.
[[nodiscard]] std::expected<void, std::string> rotate_logs_if_needed(const std::filesystem::path& current);

}  // namespace log_record
