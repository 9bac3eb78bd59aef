/*
 * Decides from the command line whether the browser started this process as its native messaging
 * host. Either the program's file name or an extension origin among the arguments is enough. The
 * tests look only at the text and never touch the file system.
 */
#include "common/nm_host_args.h"

#include <optional>
#include <string_view>

#include "common/utf8.h"

namespace nm_host_args {
namespace {

constexpr std::string_view kExtensionPrefix = "chrome-extension://";
constexpr std::size_t kShortestLaunchArgument = 41;
constexpr std::string_view kHostName = "com.tornvale.desktop";
constexpr std::string_view kHostNameExe = "com.tornvale.desktop.exe";
constexpr std::string_view kHostNamePrefix = "tornvale-native-messaging-host";

// The last path component, ignoring trailing separators and "." components.
// An empty path, the root, or a path ending in ".." has none.
std::optional<std::string_view> file_name(std::string_view path) {
  // For "/opt/app/./" the slash goes, then the ".", then the next slash, which leaves "app".
  while (!path.empty()) {
    while (!path.empty() && path.back() == '/') path.remove_suffix(1);
    if (path.empty()) return std::nullopt;
    const auto slash = path.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (last == ".") {
      path.remove_suffix(1);
      continue;
    }
    if (last == "..") return std::nullopt;
    return last;
  }
  return std::nullopt;
}

bool name_selects_host(std::string_view program_path) {
  const auto name = file_name(program_path);
  if (!name || !utf8::is_valid(*name)) return false;
  std::string lowered(*name);
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  // The first two names must match whole; the third is a prefix, so
  // "Tornvale-Native-Messaging-Host-x" matches too.
  return lowered == kHostName || lowered == kHostNameExe || lowered.starts_with(kHostNamePrefix);
}

}  // namespace

bool is_browser_launch_argument(std::string_view arg) {
  // The prefix takes 19 bytes and the slash one, so at least 21 lie between them.
  return arg.size() >= kShortestLaunchArgument && arg.starts_with(kExtensionPrefix) && arg.back() == '/';
}

bool should_infer_native_messaging_host(std::span<const std::string> args) {
  if (args.empty()) return false;
  if (name_selects_host(args.front())) return true;
  for (const auto& arg : args) {
    if (is_browser_launch_argument(arg)) return true;
  }
  return false;
}

}  // namespace nm_host_args
