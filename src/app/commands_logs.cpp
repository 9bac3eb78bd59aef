/*
 * Hands the log and export commands to their services and turns each outcome into a command
 * result. Success answers the service's value, or JSON null where there is none; failure passes
 * the service's error on unchanged. The log commands first take the application's identity from
 * the handle.
 */
#include "app/commands.h"

namespace commands {

app_identity::Identity identity_of(const shell::App& app) {
  const auto& id = app.context().config.identity;
  // The result holds views, not copies, so the texts it was built from must outlive it.
  return {id.product_name, id.version, id.identifier};
}

Result append_app_log(shell::App& app, const logger::AppLogEntry& entry) {
  if (auto written = logger::append_app_log(identity_of(app), entry); !written) {
    return std::unexpected(written.error());
  }
  return nullptr;
}
Result read_app_logs(shell::App& app) {
  auto text = logger::read_app_logs(identity_of(app));
  if (!text) return std::unexpected(text.error());
  return Json(std::move(*text));
}

Result get_app_log_path(shell::App& app) {
  auto path = logger::get_app_log_path(identity_of(app));
  if (!path) return std::unexpected(path.error());
  return Json(std::move(*path));
}

Result export_app_logs_to_path(shell::App& app, const std::string& target_path) {
  if (auto exported = logger::export_app_logs_to_path(identity_of(app), target_path); !exported) {
    return std::unexpected(exported.error());
  }
  return nullptr;
}

Result write_export_files(const std::string& target_dir, const std::vector<export_files::ExportFile>& files) {
  auto written = export_files::write_export_files(target_dir, files);
  if (!written) return std::unexpected(written.error());
  return Json(*written);
}

}  // namespace commands
