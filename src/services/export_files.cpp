#include "services/export_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "common/posix_file.h"
#include "common/utf8.h"
#include "services/json_kind.h"

namespace export_files {
namespace {

using Json = nlohmann::ordered_json;  // the page's arguments, as the window host reads them

std::string at_element(std::size_t index, const std::string& what) {
  return what + " at element " + std::to_string(index) + " of the list";
}

std::expected<ExportFile, std::string> decode_one(const Json& item) {
  ExportFile file;
  if (item.is_object()) {
    // A parsed object holds each key once; a repeated key never gets this far.
    for (const char* key : {"filename", "content"}) {
      const auto it = item.find(key);
      if (it == item.end()) return std::unexpected(std::string("missing field `") + key + "`");
      auto text = json_kind::string_value(*it);
      if (!text) return std::unexpected(text.error());
      (std::string_view(key) == "filename" ? file.filename : file.content) = std::move(*text);
    }
    return file;
  }
  if (item.is_array()) {
    if (item.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(item.size()) +
                             ", expected struct ExportFile with 2 elements");
    }
    auto name = json_kind::string_value(item[0]);
    if (!name) return std::unexpected(name.error());
    auto content = json_kind::string_value(item[1]);
    if (!content) return std::unexpected(content.error());
    return ExportFile{std::move(*name), std::move(*content)};
  }
  return std::unexpected(json_kind::invalid_type(item, "struct ExportFile"));
}

bool is_directory(const std::string& path) {
  // The system would read a path with a NUL byte only up to it: another folder.
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whole file, in place: created 0666 less the umask, or truncated.
std::expected<void, std::string> write_whole(const std::string& path, const std::string& content) {
  posix_file::Fd fd(posix_file::open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666));
  if (fd.get() < 0) return std::unexpected(sys::os_error(errno));
  if (auto written = posix_file::write_all(fd.get(), content); !written) {
    return std::unexpected(written.error().description());
  }
  if (::close(fd.release()) != 0 && errno != EINTR) return std::unexpected(sys::os_error(errno));
  return {};
}

// Paths are bytes; the answer is text.
std::string path_text(const std::string& path) { return utf8::lossy(path); }

}  // namespace

std::string safe_file_name(std::string_view filename) {
  std::string safe;
  for (const char c : filename) {
    const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                         c == '.' || c == '_';
    if (allowed) safe += c;
  }
  return safe;
}

std::expected<std::vector<ExportFile>, std::string> decode_export_files(const nlohmann::ordered_json& value) {
  if (!value.is_array()) return std::unexpected(json_kind::invalid_type(value, "a sequence"));
  std::vector<ExportFile> files;
  files.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    auto file = decode_one(value[i]);
    if (!file) return std::unexpected(at_element(i, file.error()));
    files.push_back(std::move(*file));
  }
  return files;
}

std::expected<std::vector<std::string>, std::string> write_export_files(const std::string& target_dir,
                                                                        const std::vector<ExportFile>& files) {
  if (!is_directory(target_dir)) return std::unexpected(std::string("Target directory does not exist"));
  std::vector<std::string> written;
  written.reserve(files.size());
  for (const auto& file : files) {
    // Only the safe form names the file: no separator or other character of the
    // requested name can lead the write outside the chosen folder.
    const std::string name = safe_file_name(file.filename);
    if (name.empty()) return std::unexpected(std::string("Invalid export filename"));
    const std::string path = (std::filesystem::path(target_dir) / name).string();
    if (auto ok = write_whole(path, file.content); !ok) return std::unexpected(ok.error());
    written.push_back(path_text(path));
  }
  return written;
}

}  // namespace export_files
