/*
 * Keeps a small JSON list of extension origins with the time of their latest pairing. Adding and
 * removing both read the whole file, change the list in memory and write it all back; nothing is
 * cached between calls. List order carries meaning: new pairings go to the end, so trimming from
 * the front drops the oldest. Reading is strict about structure, and a file that fails it counts
 * as empty.
 */
#include "services/paired_browsers.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/strict_json.h"
#include "common/user_dirs.h"

namespace paired_browsers {
namespace {

using json = nlohmann::json;

constexpr std::string_view kPrefix = "chrome-extension://";
// 19 bytes of prefix, 32 letters and the closing slash: 19 + 32 + 1 = 52.
constexpr std::size_t kOriginLength = 52;

bool read_u64(const json& value, std::uint64_t& out) {
  if (value.is_number_unsigned()) {
    out = value.get<std::uint64_t>();
    return true;
  }
  // The parser stores "-0" as a signed integer, so it misses the unsigned branch although its
  // value is 0. Other negatives and floats such as 1.0 are refused.
  if (value.is_number_integer() && value.get<std::int64_t>() == 0) {  // "-0"
    out = 0;
    return true;
  }
  return false;
}

// Takes an object or a two-element array [origin, connectedAt]. On false, out may already hold the
// origin, so callers must discard it.
bool read_record(const json& element, PairedBrowser& out) {
  const json* origin = nullptr;
  const json* connected = nullptr;
  if (element.is_object()) {
    if (auto it = element.find("origin"); it != element.end()) origin = &*it;
    if (auto it = element.find("connectedAt"); it != element.end()) connected = &*it;
  } else if (element.is_array() && element.size() == 2) {
    origin = &element[0];
    connected = &element[1];
  }
  if (origin == nullptr || connected == nullptr || !origin->is_string()) return false;
  out.origin = origin->get<std::string>();
  return read_u64(*connected, out.connectedAt);
}

std::uint64_t now_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  // A clock set before 1970 gives a negative count, which the cast would wrap to a huge time; it
  // becomes 0.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Best effort: the callers report nothing, so every failure is dropped here.
void write_file(const std::filesystem::path& path, std::vector<PairedBrowser> list) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  // Removes the surplus at the front: with 23 records the first 3 go and the 20 most recently
  // added stay.
  if (list.size() > kMaxPairings) list.erase(list.begin(), list.end() - kMaxPairings);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return;
  out << to_file_text(list);
}

}  // namespace

bool is_valid_chrome_origin(std::string_view text) {
  // The length test comes first, so back() and the fixed 32-letter slice below are within bounds.
  if (text.size() != kOriginLength || !text.starts_with(kPrefix) || text.back() != '/') return false;
  for (char c : text.substr(kPrefix.size(), 32)) {
    if (c < 'a' || c > 'p') return false;
  }
  return true;
}

std::filesystem::path pairings_path() { return user_dirs::join(user_dirs::pairings_dir(), "paired-browsers.json"); }

std::vector<PairedBrowser> parse_pairings(std::string_view text) {
  const strict_json::Rules rules{.unique_key_depth = 2, .unique_keys = {"origin", "connectedAt"}};
  const auto value = strict_json::parse(text, rules);
  if (!value || !value->is_array()) return {};
  std::vector<PairedBrowser> list;
  for (const auto& element : *value) {
    PairedBrowser record;
    if (!read_record(element, record)) return {};  // one bad record discards the whole file
    // A well-formed record with a non-strict origin is left out by itself, and so disappears from
    // the file at the next rewrite.
    if (is_valid_chrome_origin(record.origin)) list.push_back(std::move(record));
  }
  return list;
}

std::string to_file_text(const std::vector<PairedBrowser>& list) {
  if (list.empty()) return "[]";
  std::string out = "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "  {\n    \"origin\": ";
    // The replace handler keeps dump from throwing on an origin that is not valid UTF-8.
    out += json(list[i].origin).dump(-1, ' ', false, json::error_handler_t::replace);
    out += ",\n    \"connectedAt\": ";
    out += std::to_string(list[i].connectedAt);
    out += "\n  }";
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "]";
  return out;
}

std::vector<PairedBrowser> read_pairings() {
  std::ifstream in(pairings_path(), std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return {};
  return parse_pairings(text.str());
}

void add_pairing(std::string_view origin) {
  if (!is_valid_chrome_origin(origin)) return;
  const std::uint64_t now = now_millis();
  auto list = read_pairings();
  // Removing the old record before appending refreshes the time and moves the origin to the end:
  // A, B plus a new handshake of A gives B, A. An origin thus appears once, and pairing again does
  // not push another one out.
  std::erase_if(list, [&](const PairedBrowser& p) { return p.origin == origin; });
  list.push_back({std::string(origin), now});
  write_file(pairings_path(), std::move(list));
}

// The file is rewritten even when nothing matched, and removing the last record leaves "[]" rather
// than deleting the file.
void remove_pairing(std::string_view origin) {
  auto list = read_pairings();
  std::erase_if(list, [&](const PairedBrowser& p) { return p.origin == origin; });
  write_file(pairings_path(), std::move(list));
}

}  // namespace paired_browsers
