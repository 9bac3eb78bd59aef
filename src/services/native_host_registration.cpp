/*
 * Writes the manifest that lets Chrome start this executable as its native messaging host, and
 * inspects the one on disk. Registration resolves the running binary, prepares the folder, builds
 * the full text and then replaces the file. Diagnostics start from the same path function, parse
 * what is there and set its origins beside those the current process would write. The two share no
 * state but the file and the environment, so the origins can differ when the environment has
 * changed since the last registration.
 */
#include "services/native_host_registration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "common/posix_file.h"
#include "common/strict_json.h"
#include "common/user_dirs.h"
#include "common/utf8.h"
#include "services/paired_browsers.h"

#ifndef TORNVALE_EXTENSION_ORIGIN
#error "TORNVALE_EXTENSION_ORIGIN must be defined by the build"
#endif

namespace native_host_registration {
namespace {

using json = nlohmann::json;

// The escaped bytes are the UTF-8 form of an em dash, independent of the source file's encoding.
// The space after \x94 matters: a hex digit there would be read as part of the escape.
constexpr std::string_view kDescription = "Tornvale Desktop \xE2\x80\x94 secure key storage for the Tornvale browser extension";

// Quotes and escapes through the JSON library. dump() throws on invalid UTF-8 in its default mode,
// which is why manifest_text has a catch block.
std::string json_string(std::string_view text) { return json(text).dump(); }

// Text of a path for showing: bytes that are not UTF-8 become U+FFFD.
std::string display_text(const std::string& bytes) {
  // Valid text is returned untouched. Otherwise dumping with the replace handler swaps the bad
  // bytes, and parsing the result takes the quotes and escapes off again.
  if (utf8::is_valid(bytes)) return bytes;
  return json::parse(json(bytes).dump(-1, ' ', false, json::error_handler_t::replace)).get<std::string>();
}

// The file as UTF-8 text: bytes that are not UTF-8 fail the read, not the parse.
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path) {
  auto text = posix_file::read_file(path);
  if (!text) return std::unexpected(std::string(std::strerror(text.error().code)));
  // Checked here so that bad bytes come out as a read failure with its own wording, before the
  // parser sees the text.
  if (!utf8::is_valid(*text)) return std::unexpected(std::string("stream did not contain valid UTF-8"));
  return std::move(*text);
}

// A dangling link counts as absent. The error_code overload turns a failed lookup, such as a
// folder without search permission, into false instead of an exception.
bool exists_following_links(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

std::vector<std::string> allowed_origins() {
  std::vector<std::string> origins{TORNVALE_EXTENSION_ORIGIN};
  // Read from the environment at each call, never cached. A malformed value is ignored without an
  // error, and one equal to the built-in origin is not added twice, so the list has one or two
  // entries.
  const char* dev = std::getenv("TORNVALE_DEV_EXTENSION_ORIGIN");
  if (dev == nullptr || !utf8::is_valid(dev)) return origins;
  if (paired_browsers::is_valid_chrome_origin(dev) && origins.front() != dev) origins.emplace_back(dev);
  return origins;
}

std::expected<std::filesystem::path, std::string> chrome_manifest_path() {
  const auto folder = user_dirs::chrome_native_hosts_dir();
  if (!folder) return std::unexpected(std::string("Unsupported platform for native host manifest path"));
  return std::filesystem::path(user_dirs::join(*folder, std::string(kHostName) + ".json"));
}

std::expected<std::string, std::string> manifest_text(std::string_view host_path,
                                                      const std::vector<std::string>& origins) {
  try {
    // Assembled by hand to fix the key order and layout, since nlohmann::json would sort the keys.
    // The values still go through json_string, so quotes and backslashes in a path are escaped.
    std::string out = "{\n";
    out += "  \"name\": " + json_string(kHostName) + ",\n";
    out += "  \"description\": " + json_string(kDescription) + ",\n";
    out += "  \"path\": " + json_string(host_path) + ",\n";
    out += "  \"type\": \"stdio\",\n";
    out += "  \"allowed_origins\": [";
    // The separator goes before each item, so none trails the last. Two origins give "[", a line
    // each with a comma after the first, then "]" on its own line; an empty list closes at once as
    // "[]".
    for (std::size_t i = 0; i < origins.size(); ++i) {
      out += (i == 0 ? "\n    " : ",\n    ") + json_string(origins[i]);
    }
    out += origins.empty() ? "]\n" : "\n  ]\n";
    out += "}\n";
    return out;
  } catch (const json::exception& e) {
    return std::unexpected("Failed to serialize native host manifest: " + std::string(e.what()));
  }
}

std::expected<void, std::string> ensure_registered() {
  std::error_code ec;
  // On Linux this link names the running binary itself, whatever argv[0] or the working directory
  // say.
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Failed to resolve current executable for native host: " + ec.message());

  auto manifest = chrome_manifest_path();
  if (!manifest) return std::unexpected(manifest.error());

  if (manifest->has_parent_path()) {
    std::filesystem::create_directories(manifest->parent_path(), ec);
    if (ec) return std::unexpected("Failed to create manifest directory: " + ec.message());
  }

  const std::string& exe_text = exe.native();
  // Tested ahead of serializing so that the error names the path rather than a JSON failure.
  if (!utf8::is_valid(exe_text)) return std::unexpected(std::string("Host executable path is not valid UTF-8"));

  auto text = manifest_text(exe_text, allowed_origins());
  if (!text) return std::unexpected(text.error());

  // Opening empties the old manifest, so it comes after each step that can fail without touching
  // the file; an error before this point leaves the earlier registration in place.
  std::ofstream out(*manifest, std::ios::binary | std::ios::trunc);
  if (!out) return std::unexpected("Failed to write native host manifest: " + std::string(std::strerror(errno)));
  out << *text;
  // Pushes the buffered text out while the stream can still be tested. Left to the destructor, a
  // write error such as a full disk would go unnoticed.
  out.flush();
  if (!out) return std::unexpected("Failed to write native host manifest: " + std::string(std::strerror(errno)));
  return {};
}

nlohmann::ordered_json NativeHostDiagnostics::to_json() const {
  // ordered_json keeps the keys as listed. An absent host path becomes an explicit null, so the
  // key is present in each answer, as is windowsRegistry, which is null throughout.
  return nlohmann::ordered_json{
      {"manifestPath", manifestPath},
      {"manifestExists", manifestExists},
      {"hostPath", hostPath ? nlohmann::ordered_json(*hostPath) : nlohmann::ordered_json(nullptr)},
      {"hostExists", hostExists},
      {"allowedOrigins", allowedOrigins},
      {"expectedOrigins", expectedOrigins},
      {"windowsRegistry", nullptr},
  };
}

// A missing manifest is a normal answer, with manifestExists false and no host path or allowed
// origins. One that exists but cannot be read or parsed is an error instead.
std::expected<NativeHostDiagnostics, std::string> collect_diagnostics() {
  auto manifest = chrome_manifest_path();
  if (!manifest) return std::unexpected(manifest.error());

  NativeHostDiagnostics out;
  out.manifestExists = exists_following_links(*manifest);
  if (out.manifestExists) {
    const auto text = read_text_file(*manifest);
    if (!text) return std::unexpected("Failed to read native host manifest: " + text.error());
    std::string error;
    const strict_json::Rules rules{.unique_key_depth = 1, .unique_keys = {"path", "allowed_origins"}};
    const auto value = strict_json::parse(*text, rules, &error);
    if (!value) return std::unexpected("Failed to parse native host manifest: " + error);

    // Null pointers stand for missing keys, and a JSON null is treated alike below: {} passes and
    // leaves hostPath empty and allowedOrigins without entries. Both point into the parsed value,
    // which has to stay alive while they are used.
    const json* path = nullptr;
    const json* origins = nullptr;
    if (value->is_object()) {
      if (auto it = value->find("path"); it != value->end()) path = &*it;
      if (auto it = value->find("allowed_origins"); it != value->end()) origins = &*it;
    } else if (value->is_array() && value->size() == 2) {
      path = &(*value)[0];
      origins = &(*value)[1];
    } else {
      return std::unexpected(std::string("Failed to parse native host manifest: expected an object with path and allowed_origins"));
    }
    if (path != nullptr && !path->is_null() && !path->is_string()) {
      return std::unexpected(std::string("Failed to parse native host manifest: path must be a string"));
    }
    if (origins != nullptr && !origins->is_null()) {
      if (!origins->is_array()) {
        return std::unexpected(std::string("Failed to parse native host manifest: allowed_origins must be an array of strings"));
      }
      // One element that is not a string fails the whole call, so a partly filled list is never
      // returned.
      for (const auto& o : *origins) {
        if (!o.is_string()) {
          return std::unexpected(std::string("Failed to parse native host manifest: allowed_origins must be an array of strings"));
        }
        out.allowedOrigins.push_back(o.get<std::string>());
      }
    }
    if (path != nullptr && path->is_string()) {
      out.hostPath = path->get<std::string>();
      // Tests the path the manifest names, which need not be this executable: a moved or removed
      // host shows as a path with hostExists false.
      out.hostExists = exists_following_links(*out.hostPath);
    }
  }
  // Converted for display at the end; the file accesses above use the path's original bytes.
  out.manifestPath = display_text(manifest->native());
  out.expectedOrigins = allowed_origins();
  return out;
}

}  // namespace native_host_registration
