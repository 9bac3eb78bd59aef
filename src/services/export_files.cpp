#include "services/export_files.h"

namespace export_files {

std::expected<std::vector<ExportFile>, std::string> decode_export_files(const nlohmann::json& value) {
  if (!value.is_array()) return std::unexpected(std::string("invalid type: expected a sequence"));
  std::vector<ExportFile> files;
  for (const auto& item : value) {
    if (item.is_object() && item.contains("filename") && item.contains("content") && item["filename"].is_string() &&
        item["content"].is_string()) {
      files.push_back({item["filename"].get<std::string>(), item["content"].get<std::string>()});
    } else {
      return std::unexpected(std::string("invalid type: expected struct ExportFile"));
    }
  }
  return files;
}

std::expected<std::vector<std::string>, std::string> write_export_files(const std::string&,
                                                                        const std::vector<ExportFile>&) {
  return std::unexpected(std::string("Export is not available"));
}

}  // namespace export_files
