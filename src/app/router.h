#pragma once

#include <optional>
#include <string_view>

#include "shell/host.h"

// The window host's invoke handler for the application's own native commands.
namespace router {

enum class Command {
  get_secret,
  store_secret,
  remove_secret,
  is_keystore_available,
  store_biometric_unlock_key,
  get_biometric_unlock_key,
  remove_biometric_unlock_key,
  has_biometric_unlock_key,
  is_biometric_unlock_available,
  append_app_log,
  read_app_logs,
  get_app_log_path,
  export_app_logs_to_path,
  write_export_files,
  get_connected_browsers,
  remove_browser,
  get_native_host_diagnostics,
};

// Exact, case-sensitive match; allocates nothing.
[[nodiscard]] std::optional<Command> find_command(std::string_view name) noexcept;

// Answers the call and returns true for the 17 commands; returns false, leaving
// the call unanswered, for any other name.
bool route(shell::Call& call);

}  // namespace router
