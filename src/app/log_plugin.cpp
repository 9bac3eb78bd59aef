/*
 * Sets up the window host's log plug-in so that its lines take the application's own record form.
 * The plug-in calls the format function with a message and its metadata, and gets back one line
 * without its ending.
 */
#include "app/log_plugin.h"

#include <nlohmann/json.hpp>

#include "services/log_record.h"

namespace app {

std::string log_record_format(std::string_view message, const shell::log::Metadata& record) {
  std::string level(shell::log::level_name(record.level));
  // Changes ASCII capitals only, so "WARN" would become "warn".
  for (char& c : level) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  const nlohmann::json fields{
      {"file", record.file != nullptr ? nlohmann::json(record.file) : nlohmann::json(nullptr)},
      {"line", record.line ? nlohmann::json(*record.line) : nlohmann::json(nullptr)},
  };
  log_record::Record r;
  r.app = app_identity::Identity{};  // the format's constants
  r.level = level;
  r.event = "runtime.log";
  r.message = message;
  r.source = record.target;
  // The record points at a local object, so it must be turned into text before this function
  // returns.
  r.fields = &fields;
  r.desktop_shell = true;
  r.time = std::chrono::system_clock::now();
  std::string line = log_record::to_line(r);
  line.pop_back();  // the plug-in ends the line itself
  return line;
}

shell::log::Settings log_plugin_settings() {
  using shell::log::Target;
  shell::log::Settings settings;  // standard output and the file named after the application
  settings.format = log_record_format;
  // Added to the default targets, which stay in place.
  settings.targets.push_back(Target{Target::Kind::log_dir, "tornvale-plugin"});
  settings.max_file_size = log_record::kRotateAtBytes;
  settings.keep_files = 10;
  settings.level = shell::log::Level::info;
  return settings;
}

std::unique_ptr<shell::Plugin> log_plugin() { return shell::log::plugin(log_plugin_settings()); }

}  // namespace app
