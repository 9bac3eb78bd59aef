#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "services/export_files.h"
#include "services/logger.h"
#include "shell/host.h"

// The application's own native commands, called by the router with their
// decoded arguments. Each answers its JSON result or one error text.
namespace commands {

using Json = shell::Json;
using Result = std::expected<Json, std::string>;

// Secrets (the OS secret store).
Result get_secret(shell::App& app, const std::string& account);
Result store_secret(shell::App& app, const std::string& account, const std::string& secret);
Result remove_secret(shell::App& app, const std::string& account);
Result is_keystore_available();
Result store_biometric_unlock_key(shell::App& app, const std::string& email, const std::string& user_key_b64);
// Appends the error record of a failed secret command; the outcome of the append is dropped.
void log_native_error(shell::App& app, std::string_view event, std::string_view message, const std::string& error);

// The application log.
Result append_app_log(shell::App& app, const logger::AppLogEntry& entry);
Result read_app_logs(shell::App& app);
Result get_app_log_path(shell::App& app);
Result export_app_logs_to_path(shell::App& app, const std::string& target_path);

// Export files.
Result write_export_files(const std::string& target_dir, const std::vector<export_files::ExportFile>& files);

// Paired browsers and the native-host registration.
Result get_connected_browsers();
Result remove_browser(const std::string& origin);
Result get_native_host_diagnostics();

// The identity the log writer records, from the application handle.
[[nodiscard]] app_identity::Identity identity_of(const shell::App& app);

}  // namespace commands
