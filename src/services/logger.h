#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "common/app_identity.h"

// The application log. (Filled in by the native-services work.)
namespace logger {

struct AppLogEntry {
  std::optional<std::string> level;
  std::string event;
  std::string message;
  std::optional<std::string> source;
  std::optional<nlohmann::json> fields;
  std::optional<nlohmann::json> context;
};

// Decodes the `entry` argument; the error is the JSON reader's wording.
[[nodiscard]] std::expected<AppLogEntry, std::string> decode_app_log_entry(const nlohmann::json& value);

[[nodiscard]] std::expected<void, std::string> append_app_log(const app_identity::Identity& app,
                                                              const AppLogEntry& entry);

}  // namespace logger
