#include "services/logger.h"

namespace logger {

std::expected<AppLogEntry, std::string> decode_app_log_entry(const nlohmann::json& value) {
  if (!value.is_object()) return std::unexpected(std::string("invalid type: expected struct AppLogEntry"));
  AppLogEntry entry;
  const auto event = value.find("event");
  if (event == value.end()) return std::unexpected(std::string("missing field `event`"));
  if (!event->is_string()) return std::unexpected(std::string("invalid type: expected a string"));
  entry.event = event->get<std::string>();
  const auto message = value.find("message");
  if (message == value.end()) return std::unexpected(std::string("missing field `message`"));
  if (!message->is_string()) return std::unexpected(std::string("invalid type: expected a string"));
  entry.message = message->get<std::string>();
  return entry;
}

std::expected<void, std::string> append_app_log(const app_identity::Identity&, const AppLogEntry&) {
  return std::unexpected(std::string("Application log is not available"));
}

}  // namespace logger
