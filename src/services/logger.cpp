/*
 * Decodes log entries that arrive as JSON, writes them to the application log, and reads, locates
 * or exports that log. decode_app_log_entry yields an AppLogEntry, which append_app_log turns into
 * a log_record::Record and appends after a rotation check, under an exclusive lock. read_app_logs
 * joins the archives and the current file under a shared lock, and export_app_logs_to_path writes
 * that joined text to a path the user names. The folder comes from resolve_log_dir, so writer and
 * reader agree on it.
 */
#include "services/logger.h"

#include <zlib.h>

#include <array>
#include <cerrno>

#include "common/posix_file.h"
#include "common/user_dirs.h"
#include "common/utf8.h"
#include "services/json_kind.h"

namespace logger {
namespace {

using Json = nlohmann::json;
using posix_file::read_file;

constexpr std::string_view kStructName = "struct AppLogEntry";

std::string invalid_type(const Json& v, std::string_view expected) {
  return json_kind::invalid_type(v, expected);
}

std::expected<std::string, std::string> text(const Json& v) { return json_kind::string_value(v); }

// An explicit null means the same as a missing key; any other value has to pass text().
std::expected<std::optional<std::string>, std::string> optional_text(const Json& v) {
  if (v.is_null()) return std::nullopt;
  auto t = text(v);
  if (!t) return std::unexpected(t.error());
  return std::optional<std::string>(std::move(*t));
}

// A null is dropped here, and the record later shows {} in its place.
std::optional<Json> optional_value(const Json& v) {
  if (v.is_null()) return std::nullopt;
  return v;
}

// Unknown keys are ignored. The JSON object keeps its keys sorted, so with both "event" and
// "level" of a wrong type the error is about "event", whatever order the sender used.
std::expected<AppLogEntry, std::string> decode_object(const Json& value) {
  AppLogEntry entry;
  bool has_event = false, has_message = false;
  // Keys are visited in the object's order, so a wrongly typed key is reported
  // where the reader meets it; missing fields are reported at the end.
  for (const auto& [key, v] : value.items()) {
    if (key == "level") {
      auto t = optional_text(v);
      if (!t) return std::unexpected(t.error());
      entry.level = std::move(*t);
    } else if (key == "event") {
      auto t = text(v);
      if (!t) return std::unexpected(t.error());
      entry.event = std::move(*t);
      has_event = true;
    } else if (key == "message") {
      auto t = text(v);
      if (!t) return std::unexpected(t.error());
      entry.message = std::move(*t);
      has_message = true;
    } else if (key == "source") {
      auto t = optional_text(v);
      if (!t) return std::unexpected(t.error());
      entry.source = std::move(*t);
    } else if (key == "fields") {
      entry.fields = optional_value(v);
    } else if (key == "context") {
      entry.context = optional_value(v);
    }
  }
  // Checked after the loop, so a wrong type anywhere is reported before a missing field, and
  // `event` before `message`.
  if (!has_event) return std::unexpected(std::string("missing field `event`"));
  if (!has_message) return std::unexpected(std::string("missing field `message`"));
  return entry;
}

// The positional form: level, event, message, source, fields, context. All six places must be
// there; null stands for an absent optional one.
std::expected<AppLogEntry, std::string> decode_array(const Json& value) {
  constexpr std::size_t kElements = 6;
  if (value.size() < kElements) {
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected " + std::string(kStructName) +
                           " with 6 elements");
  }
  AppLogEntry entry;
  auto level = optional_text(value[0]);
  if (!level) return std::unexpected(level.error());
  auto event = text(value[1]);
  if (!event) return std::unexpected(event.error());
  auto message = text(value[2]);
  if (!message) return std::unexpected(message.error());
  auto source = optional_text(value[3]);
  if (!source) return std::unexpected(source.error());
  // Too many elements are reported only after the first four have decoded, so an array of seven
  // with a number as its event gives the type error, not the length error.
  if (value.size() > kElements) {
    return std::unexpected("invalid length " + std::to_string(value.size()) + ", expected fewer elements in array");
  }
  entry.level = std::move(*level);
  entry.event = std::move(*event);
  entry.message = std::move(*message);
  entry.source = std::move(*source);
  entry.fields = optional_value(value[4]);
  entry.context = optional_value(value[5]);
  return entry;
}

// Changes A to Z only and ignores the locale; the bytes of non-ASCII characters stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The text of the first gzip member, or nothing when the data is not one.
std::optional<std::string> gunzip_first_member(const std::string& data) {
  z_stream stream{};
  // With 16 added to the window bits inflate accepts gzip data alone, not a bare zlib stream.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::array<unsigned char, 1 << 16> buffer;
  int status = Z_OK;
  // Goes on while inflate makes progress. Empty or cut-off data ends in Z_BUF_ERROR and damaged
  // data in Z_DATA_ERROR, so the loop cannot hang on them.
  while (status == Z_OK) {
    stream.next_out = buffer.data();
    stream.avail_out = buffer.size();
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
  }
  inflateEnd(&stream);
  // Only Z_STREAM_END proves that the member was complete and its checksum right; text unpacked
  // before an error is thrown away.
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

std::filesystem::path current_file(const std::filesystem::path& dir) { return dir / kLogFileName; }

}  // namespace

std::expected<AppLogEntry, std::string> decode_app_log_entry(const nlohmann::json& value) {
  if (value.is_object()) return decode_object(value);
  if (value.is_array()) return decode_array(value);
  return std::unexpected(invalid_type(value, kStructName));
}

// The results are string literals, so the view outlives the argument. "WARNING" gives "warn"; an
// absent or unknown level, such as "fatal", gives "info".
std::string_view normalize_level(const std::optional<std::string>& level) {
  const std::string lower = ascii_lower(level.value_or("info"));
  if (lower == "trace") return "trace";
  if (lower == "debug") return "debug";
  if (lower == "warn" || lower == "warning") return "warn";
  if (lower == "error") return "error";
  return "info";
}

std::expected<std::filesystem::path, std::string> resolve_log_dir(const app_identity::Identity& app) {
  auto data = user_dirs::data_dir();
  if (!data) return std::unexpected("Failed to resolve app log dir: " + data.error());
  return *data / std::string(app.identifier) / "logs";
}

std::expected<void, std::string> append_app_log(const app_identity::Identity& app, const AppLogEntry& entry,
                                                std::uintmax_t rotate_at) {
  // The record only views the entry's strings and JSON, so the entry must stay alive and unchanged
  // until to_line has run. The line is formed before the lock is taken, which keeps the lock to
  // file work.
  log_record::Record record;
  record.app = app;
  record.level = normalize_level(entry.level);
  record.time = std::chrono::system_clock::now();
  record.event = entry.event;
  record.message = entry.message;
  record.desktop_shell = true;
  if (entry.source) record.source = *entry.source;
  record.context = entry.context ? &*entry.context : nullptr;
  record.fields = entry.fields ? &*entry.fields : nullptr;
  const std::string line = log_record::to_line(record);

  // The folder has to exist before the lock is taken: the lock file lies beside the log, and
  // opening it creates a file but no folder.
  auto dir = resolve_log_dir(app);
  if (!dir) return std::unexpected(dir.error());
  // The records tell what the user did and when: for the user's eyes alone.
  if (auto made = posix_file::make_private_dir(*dir); !made) {
    return std::unexpected("Failed to create app log dir: " + made.error().description());
  }
  const auto current = current_file(*dir);

  const log_record::LogLock lock(current, log_record::LogLock::Mode::exclusive);
  // Check, rotation and append share one lock. Without it, a line added by another writer between
  // the compression and the emptying of the log would be lost. When the rotation fails, the error
  // is returned and the line is not written.
  if (auto rotated = log_record::rotate_logs_if_needed(current, {.rotate_at = rotate_at}); !rotated) {
    return rotated;
  }
  return log_record::append_line(current, line);
}

std::expected<std::string, std::string> read_app_logs(const app_identity::Identity& app) {
  auto dir = resolve_log_dir(app);
  if (!dir) return std::unexpected(dir.error());
  const auto current = current_file(*dir);
  // A shared lock keeps a rotation from shifting the archives under the reader.
  const log_record::LogLock lock(current, log_record::LogLock::Mode::shared);

  std::string out;
  // From the highest number down, because the highest holds the oldest records: the text runs from
  // .10.gz to .1.gz and then the current file.
  for (int n = log_record::kArchives; n >= 1; --n) {
    auto data = read_file(log_record::archive_path(current, n));
    // Not every number need exist; an archive that cannot be read is passed over.
    if (!data) continue;
    auto text = gunzip_first_member(*data);
    if (!text || !utf8::is_valid(*text)) continue;  // a damaged archive costs only itself
    out += *text;
    // Keeps the last record of one file from running into the first of the next. The empty test
    // must come first, as back() may not be called on an empty string.
    if (text->empty() || text->back() != '\n') out += '\n';
  }

  auto text = read_file(current);
  if (!text) {
    // Without a current file the archives alone are the answer, or an empty text when there are
    // none either.
    if (text.error().code == ENOENT) return out;
    return std::unexpected("Failed to read app log file: " + text.error().description());
  }
  // Unlike a damaged archive, a current file with invalid UTF-8 fails the whole read.
  if (!utf8::is_valid(*text)) return std::unexpected(std::string("Failed to read app log file: stream did not contain valid UTF-8"));
  out += *text;
  return out;
}

// Does not look whether the file exists. The result is for showing: a path that is not valid UTF-8
// is altered by the conversion and may not open the file.
std::expected<std::string, std::string> get_app_log_path(const app_identity::Identity& app) {
  auto dir = resolve_log_dir(app);
  if (!dir) return std::unexpected(dir.error());
  return utf8::lossy(current_file(*dir).native());
}

std::expected<void, std::string> export_app_logs_to_path(const app_identity::Identity& app,
                                                         const std::string& target_path) {
  // Trimming serves this test only; the path is used below with its spaces.
  if (utf8::trim_white_space(target_path).empty()) return std::unexpected(std::string("Export path cannot be empty"));
  // The shared lock ends when read_app_logs returns, so a slow target does not hold up the log's
  // writers.
  auto text = read_app_logs(app);
  if (!text) return std::unexpected(text.error());
  // Line breaks alone count as no logs, which covers the one that read_app_logs adds for an empty
  // archive.
  if (utf8::trim_white_space(*text).empty()) return std::unexpected(std::string("No logs available"));

  // The folder is the user's choice, never made here: a missing one is a
  // mistake to report. The file replaces whatever bears the name, a link
  // included, without following it.
  const std::filesystem::path target(target_path);
  // A bare file name such as logs.txt has no parent path, so the working directory is checked
  // instead.
  if (!posix_file::is_directory(target.has_parent_path() ? target.parent_path().native() : ".")) {
    return std::unexpected(std::string("Export directory does not exist"));
  }
  if (auto replaced = posix_file::replace_file(target, *text); !replaced) {
    return std::unexpected("Failed to export logs: " + replaced.error().error.description());
  }
  return {};
}

}  // namespace logger
