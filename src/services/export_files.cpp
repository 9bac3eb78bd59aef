#include "services/export_files.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <set>

#include "common/posix_file.h"
#include "common/utf8.h"
#include "services/json_kind.h"

namespace export_files {
namespace {

using Json = nlohmann::ordered_json;  // the page's arguments, as the window host reads them

std::string at_element(std::size_t index, const std::string& what) {
  return what + " at element " + std::to_string(index) + " of the list";
}

std::expected<ExportFile, std::string> decode_one(const Json& item, const std::string* repeated) {
  ExportFile file;
  if (item.is_object()) {
    if (repeated != nullptr) return std::unexpected("duplicate field `" + *repeated + "`");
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

// The file holds the vault in plain text: it is written owner-only and replaces
// whatever bears its name, a link included, without following it. Every failure
// names the file.
std::expected<void, std::string> replace_whole(const std::filesystem::path& dir, const std::string& name,
                                               const std::string& content) {
  auto replaced = posix_file::replace_file(dir / name, content);
  if (!replaced) {
    return std::unexpected((replaced.error().existed ? "Could not replace " : "Could not write ") + name + ": " +
                           replaced.error().error.description());
  }
  return {};
}

// Walks the argument text and notes, per element of the top-level "files" list,
// the first of "filename" and "content" that its object gives twice.
class RepeatedKeyFinder : public nlohmann::json_sax<nlohmann::json> {
 public:
  RepeatedKeys found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override {
    ++depth_;
    if (in_element()) keys_.clear();
    return true;
  }
  bool key(string_t& name) override {
    if (depth_ == 1) top_key_ = name;
    if (in_element() && (name == "filename" || name == "content") && !keys_.insert(name).second) {
      found.try_emplace(index_, name);
    }
    return true;
  }
  bool end_object() override { return end(); }
  bool start_array(std::size_t) override {
    ++depth_;
    if (depth_ == 2 && top_key_ == "files") {
      in_files_ = true;
      index_ = 0;
      found.clear();  // of a repeated "files", the parsed value keeps the last
    }
    return true;
  }
  bool end_array() override {
    if (depth_ == 2) in_files_ = false;
    return end();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  [[nodiscard]] bool in_element() const { return in_files_ && depth_ == 3; }
  bool value() {
    if (in_files_ && depth_ == 2) ++index_;
    return true;
  }
  bool end() {
    const bool element_done = in_element();
    --depth_;
    if (element_done) ++index_;
    return true;
  }

  std::size_t depth_ = 0;
  std::string top_key_;
  bool in_files_ = false;
  std::size_t index_ = 0;
  std::set<std::string> keys_;
};

// Paths are bytes; the answer is text.
std::string path_text(const std::string& path) { return utf8::lossy(path); }

// The renames are entries of the folder: until the folder is synced, a crash
// can bring back the earlier files, or none, under the names just written.
std::expected<void, std::string> sync_folder(const std::string& dir) {
  const auto failed = [&](int error) {
    return std::unexpected("Could not sync the export folder " + path_text(dir) + ": " + sys::os_error(error));
  };
  if (auto synced = posix_file::sync_folder(dir); !synced) return failed(synced.error().code);
  return {};
}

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

RepeatedKeys repeated_export_file_keys(std::string_view args_text, const nlohmann::ordered_json& files) {
  if (args_text.empty() || !files.is_array()) return {};
  // The walk reads every key as parsed, so that one written with escapes
  // ("file\u006eame") counts too. It is spared when the text can hold no
  // repeat: a key's letters can be escaped only as "\u", and without one every
  // key stands in the text as written; a quoted key cannot hide inside a string
  // value, whose quotes are escaped; and with no more keys than objects, any
  // object that repeats one lacks another and is refused for it.
  const auto objects = static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(), [](const auto& file) { return file.is_object(); }));
  const auto occurrences = [&](std::string_view token) {
    std::size_t count = 0;
    for (auto at = args_text.find(token); at != std::string_view::npos; at = args_text.find(token, at + token.size())) {
      ++count;
    }
    return count;
  };
  const bool escaped = args_text.find("\\u") != std::string_view::npos;
  if (!escaped && occurrences("\"filename\"") <= objects && occurrences("\"content\"") <= objects) return {};
  RepeatedKeyFinder finder;
  (void)nlohmann::json::sax_parse(args_text.begin(), args_text.end(), &finder, nlohmann::json::input_format_t::json,
                                  false);
  return std::move(finder.found);
}

std::expected<std::vector<ExportFile>, std::string> decode_export_files(const nlohmann::ordered_json& value,
                                                                        const RepeatedKeys& repeated) {
  if (!value.is_array()) return std::unexpected(json_kind::invalid_type(value, "a sequence"));
  std::vector<ExportFile> files;
  files.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const auto it = repeated.find(i);
    auto file = decode_one(value[i], it == repeated.end() ? nullptr : &it->second);
    if (!file) return std::unexpected(at_element(i, file.error()));
    files.push_back(std::move(*file));
  }
  return files;
}

std::expected<std::vector<std::string>, std::string> write_export_files(const std::string& target_dir,
                                                                        const std::vector<ExportFile>& files) {
  if (!posix_file::is_directory(target_dir)) return std::unexpected(std::string("Target directory does not exist"));
  std::vector<std::string> written;
  written.reserve(files.size());
  const auto stop = [&](std::string why) {
    // What was renamed before the failure stays: it is made to last as well.
    if (!written.empty()) (void)sync_folder(target_dir);
    return std::unexpected(std::move(why));
  };
  for (const auto& file : files) {
    // Only the safe form names the file: no separator or other character of the
    // requested name can lead the write outside the chosen folder.
    const std::string name = safe_file_name(file.filename);
    if (name.empty()) return stop("Invalid export filename");
    if (auto ok = replace_whole(target_dir, name, file.content); !ok) return stop(ok.error());
    written.push_back(path_text((std::filesystem::path(target_dir) / name).string()));
  }
  if (!written.empty()) {
    if (auto synced = sync_folder(target_dir); !synced) return std::unexpected(synced.error());
  }
  return written;
}

}  // namespace export_files
