#pragma once

#include <cstddef>
#include <expected>
#include <map>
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

// The elements of the `files` list (by index) whose object repeats "filename" or
// "content", with the first key repeated. A parsed object keeps only the last of
// a repeated key, so this reads the argument text the page sent; `files` is the
// list parsed from it.
using RepeatedKeys = std::map<std::size_t, std::string>;
[[nodiscard]] RepeatedKeys repeated_export_file_keys(std::string_view args_text, const nlohmann::ordered_json& files);

// Decodes the `files` argument: each element an object {"filename", "content"},
// each key once, or an array [filename, content] of strings. The error is the JSON
// reader's wording.
[[nodiscard]] std::expected<std::vector<ExportFile>, std::string> decode_export_files(
    const nlohmann::ordered_json& value, const RepeatedKeys& repeated = {});

// Writes every file into `target_dir` under its safe name and answers the paths
// written. Each is written to a new file in the folder and renamed over the name,
// so a link of that name is replaced, never followed. The files hold the vault in
// plain text: each is owner-only (0600) before any content is written. A failure
// names the file; files written before it stay.
[[nodiscard]] std::expected<std::vector<std::string>, std::string> write_export_files(
    const std::string& target_dir, const std::vector<ExportFile>& files);

}  // namespace export_files
