#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace export_files {

struct ExportFile {
  std::string filename;
  std::string content;
};

// Decodes the `files` argument; the error is the JSON reader's wording.
[[nodiscard]] std::expected<std::vector<ExportFile>, std::string> decode_export_files(const nlohmann::json& value);

[[nodiscard]] std::expected<std::vector<std::string>, std::string> write_export_files(
    const std::string& target_dir, const std::vector<ExportFile>& files);

}  // namespace export_files
