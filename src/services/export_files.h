#pragma once

#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace export_files {

struct ExportFile {
  std::string filename;
  std::string content;
};

// The characters of `filename` that are ASCII letters, digits, '-', '.' or '_', in order.
[[nodiscard]] std::string safe_file_name(std::string_view filename);

// Decodes the `files` argument: each element an object {"filename", "content"} or an
// array [filename, content] of strings. The error is the JSON reader's wording.
[[nodiscard]] std::expected<std::vector<ExportFile>, std::string> decode_export_files(const nlohmann::ordered_json& value);

// Writes every file into `target_dir` under its safe name and answers the paths
// written. Files written before a failure stay.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> write_export_files(
    const std::string& target_dir, const std::vector<ExportFile>& files);

}  // namespace export_files
