#include "common/nm_host_args.h"

#include <optional>
#include <string_view>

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

bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    unsigned min = 0;
    unsigned cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, min = 0x80, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, min = 0x800, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, min = 0x10000, cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool name_selects_host(std::string_view program_path) {
  const auto name = file_name(program_path);
  if (!name || !is_valid_utf8(*name)) return false;
  std::string lowered(*name);
  for (char& ch : lowered) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lowered == kHostName || lowered == kHostNameExe || lowered.starts_with(kHostNamePrefix);
}

}  // namespace

bool is_browser_launch_argument(std::string_view arg) {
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
