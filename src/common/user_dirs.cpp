/*
 * Works out per-user folders from the environment, read afresh on each call, and builds paths
 * without creating or checking anything on disk. home_dir() alone can fall back to the user
 * database, and data_dir() inherits that through it; the other lookups read HOME themselves and
 * give an empty result when no variable serves.
 */
#include "common/user_dirs.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "common/utf8.h"

namespace user_dirs {
namespace {

// Null means unset or not UTF-8 alike, so in both cases the callers move on to HOME.
const char* set_and_utf8(const char* variable) {
  const char* value = std::getenv(variable);
  return value != nullptr && utf8::is_valid(value) ? value : nullptr;
}

}  // namespace

std::string join(std::string_view base, std::string_view rest) {
  std::string out(base);
  // join("/a", "b") and join("/a/", "b") both give "/a/b"; join("", "b") stays the relative "b".
  if (!out.empty() && out.back() != '/') out += '/';
  out += rest;
  return out;
}

std::expected<std::filesystem::path, std::string> home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') return std::filesystem::path(home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf answers -1 when the system states no limit; the buffer then starts at 16384 bytes.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // ERANGE means the entry did not fit, so the call is repeated with twice the room. Any other
  // failure, or a user without an entry, leaves `found` null and ends in the error below.
  while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] != '\0') {
    // pw_dir points into `buffer`, so the path has to copy it before the function returns.
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(std::string("unknown path"));
}

std::expected<std::filesystem::path, std::string> data_dir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg);
  }
  auto home = home_dir();
  if (!home) return home;
  return *home / ".local" / "share";
}

std::optional<std::string> xdg_dir(const char* variable, std::string_view home_suffix) {
  if (const char* v = std::getenv(variable); v != nullptr && v[0] == '/') return std::string(v);
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    // Appended with no separator: `home_suffix` must bring its own leading "/".
    return std::string(home) + std::string(home_suffix);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> autostart_dir() {
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg != nullptr && xdg[0] == '/') {
    return std::filesystem::path(xdg) / "autostart";
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    return std::filesystem::path(home) / ".config" / "autostart";
  }
  return std::nullopt;
}

std::optional<std::string> host_state_dir(std::string_view identifier) {
  // Set but empty is still taken: the result is then the bare identifier, a relative path.
  if (const char* state = std::getenv("XDG_STATE_HOME")) return join(state, identifier);
  if (const char* home = std::getenv("HOME")) return join(join(home, ".local/state"), identifier);
  return std::nullopt;
}

std::string pairings_dir() {
  if (const char* data = set_and_utf8("XDG_DATA_HOME")) return join(data, "tornvale");
  if (const char* home = std::getenv("HOME")) return join(home, ".local/share/tornvale");
  return {};
}

std::optional<std::string> chrome_native_hosts_dir() {
  constexpr std::string_view kHosts = "google-chrome/NativeMessagingHosts";
  if (const char* config = set_and_utf8("XDG_CONFIG_HOME")) return join(config, kHosts);
  if (const char* home = std::getenv("HOME")) return join(join(home, ".config"), kHosts);
  return std::nullopt;
}

}  // namespace user_dirs
