#include "app/commands.h"

namespace commands {

app_identity::Identity identity_of(const shell::App& app) {
  const auto& id = app.context().config.identity;
  return {id.product_name, id.version, id.identifier};
}

Result append_app_log(shell::App& app, const logger::AppLogEntry& entry) {
  if (auto written = logger::append_app_log(identity_of(app), entry); !written) {
    return std::unexpected(written.error());
  }
  return nullptr;
}
Result read_app_logs(shell::App&) { return std::unexpected(std::string("Application log is not available")); }
Result get_app_log_path(shell::App&) { return std::unexpected(std::string("Application log is not available")); }
Result export_app_logs_to_path(shell::App&, const std::string&) {
  return std::unexpected(std::string("Application log is not available"));
}

Result write_export_files(const std::string& target_dir, const std::vector<export_files::ExportFile>& files) {
  auto written = export_files::write_export_files(target_dir, files);
  if (!written) return std::unexpected(written.error());
  return Json(*written);
}

}  // namespace commands
