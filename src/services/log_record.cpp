#include "services/log_record.h"

#include <cstdio>
#include <ctime>

namespace log_record {

std::string to_text(const nlohmann::json& value) { return value.dump(); }

std::string timestamp(std::chrono::system_clock::time_point time) {
  const auto ms = std::chrono::floor<std::chrono::milliseconds>(time).time_since_epoch().count();
  const std::time_t secs = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
  const int millis = static_cast<int>(ms - static_cast<long long>(secs) * 1000);
  std::tm tm{};
  gmtime_r(&secs, &tm);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::string to_line(const Record& r) {
  const nlohmann::json empty = nlohmann::json::object();
  nlohmann::json j{
      {"app", {{"identifier", r.app.identifier}, {"name", r.app.name}, {"version", r.app.version}}},
      {"context", r.context ? *r.context : empty},
      {"event", r.event},
      {"fields", r.fields ? *r.fields : empty},
      {"level", r.level},
      {"message", r.message},
      {"runtime", {{"arch", "x86_64"}, {"desktop_shell", r.desktop_shell}, {"os", "linux"}, {"release", true}}},
      {"schema_version", 1},
      {"source", r.source ? nlohmann::json(*r.source) : nlohmann::json(nullptr)},
      {"timestamp", timestamp(r.time)},
  };
  return to_text(j) + "\n";
}

std::expected<void, std::string> rotate_logs_if_needed(const std::filesystem::path&) { return {}; }

}  // namespace log_record
