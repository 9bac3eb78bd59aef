#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/app_identity.h"
#include "services/log_record.h"

// The application log: NDJSON records in the per-user data folder of the
// identifier, rotated into ten gzip archives, read back as one text.
namespace logger {

struct AppLogEntry {
  std::optional<std::string> level;
  std::string event;
  std::string message;
  std::optional<std::string> source;
  std::optional<nlohmann::json> fields;
  std::optional<nlohmann::json> context;
};

inline constexpr std::string_view kLogFileName = "tornvale.ndjson";

// Decodes the `entry` argument (an object, or an array of six elements); the
// error is the JSON reader's wording.
[[nodiscard]] std::expected<AppLogEntry, std::string> decode_app_log_entry(const nlohmann::json& value);

// "trace", "debug", "info", "warn" or "error"; anything unknown is "info".
[[nodiscard]] std::string_view normalize_level(const std::optional<std::string>& level);

// The "logs" folder of the identifier in the per-user data folder; not created.
[[nodiscard]] std::expected<std::filesystem::path, std::string> resolve_log_dir(const app_identity::Identity& app);

[[nodiscard]] std::expected<void, std::string> append_app_log(
    const app_identity::Identity& app, const AppLogEntry& entry,
    std::uintmax_t rotate_at = log_record::kRotateAtBytes);

// The archives oldest first, then the current file.
[[nodiscard]] std::expected<std::string, std::string> read_app_logs(const app_identity::Identity& app);

[[nodiscard]] std::expected<std::string, std::string> get_app_log_path(const app_identity::Identity& app);

[[nodiscard]] std::expected<void, std::string> export_app_logs_to_path(const app_identity::Identity& app,
                                                                       const std::string& target_path);

}  // namespace logger
