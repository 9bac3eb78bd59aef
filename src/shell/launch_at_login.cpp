/*
 * Turns launch at login on and off by writing, removing and reading a desktop entry in the
 * autostart folder. enable(), disable() and is_enabled() each get the path from entry_path(), so
 * they must be given the same name to mean the same entry. The file itself is the state, and
 * failures come back as text in std::expected.
 */
#include "shell/launch_at_login.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "common/system_error.h"
#include "common/user_dirs.h"

namespace shell::launch_at_login {
namespace {

std::string os_error(const std::error_code& ec) { return sys::os_error(ec.value()); }

std::expected<std::filesystem::path, std::string> entry_path(std::string_view app_name) {
  const auto dir = autostart_dir();
  if (!dir) return std::unexpected(std::string("Failed to find the autostart folder: neither XDG_CONFIG_HOME nor HOME is set"));
  return *dir / (std::string(app_name) + ".desktop");
}

// Exec keys are read twice: first as a string value (backslash escapes), then as
// a command line (quotes, then the quoted characters' escapes). A percent sign
// is a field code unless doubled.
std::expected<std::string, std::string> exec_argument(std::string_view arg) {
  for (const char c : arg) {
    // Control characters are refused, not escaped: a newline would end the Exec line and let the
    // rest be read as another key. The cast matters where char is signed, because UTF-8 bytes from
    // 0x80 up would be negative there and count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
      return std::unexpected(std::string("Failed to write the autostart entry: a control character in the command line"));
    }
  }
  constexpr std::string_view kReserved = " \t\"'\\><~|&;$*?#()`";
  const bool quote = arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos;
  std::string out;
  if (quote) out += '"';
  // In quotes, a$b is written as "a\\$b": reading the string value leaves one backslash, and
  // reading the command line then leaves a$b. 50% needs no quotes and becomes 50%%.
  for (const char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (quote && (c == '"' || c == '`' || c == '$')) {
      out += "\\\\";  // a command-line backslash, itself escaped for the string value
      out += c;
    } else if (c == '\\') {
      // Each of the two readings halves the backslashes, so one inside quotes is written as four.
      out += quote ? "\\\\\\\\" : "\\\\";
    } else {
      out += c;
    }
  }
  if (quote) out += '"';
  return out;
}

}  // namespace

std::optional<std::filesystem::path> autostart_dir() { return user_dirs::autostart_dir(); }

std::expected<std::string, std::string> desktop_entry(std::string_view app_name,
                                                      const std::filesystem::path& executable,
                                                      std::span<const std::string> args) {
  auto exec = exec_argument(executable.string());
  if (!exec) return std::unexpected(exec.error());
  std::string line = *exec;
  for (const auto& arg : args) {
    auto quoted = exec_argument(arg);
    if (!quoted) return std::unexpected(quoted.error());
    line += " " + *quoted;
  }
  std::ostringstream out;
  out << "[Desktop Entry]\n"
      << "Type=Application\n"
      << "Version=1.0\n"
      << "Name=" << app_name << "\n"
      << "Comment=" << app_name << " startup script\n"
      << "Exec=" << line << "\n"
      << "StartupNotify=false\n"
      << "Terminal=false\n";
  return out.str();
}

std::expected<void, std::string> enable(std::string_view app_name, const std::filesystem::path& executable,
                                        std::span<const std::string> args) {
  const auto path = entry_path(app_name);
  if (!path) return std::unexpected(path.error());
  // The text is built before the disk is touched, so a refused argument leaves the folder and an
  // earlier entry as they were.
  const auto text = desktop_entry(app_name, executable, args);
  if (!text) return std::unexpected(text.error());
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  if (ec) return std::unexpected("Failed to create the autostart folder: " + os_error(ec));
  std::ofstream file(*path, std::ios::binary | std::ios::trunc);
  if (!file) return std::unexpected("Failed to write the autostart entry: " + sys::os_error(errno));
  file << *text;
  // Closing flushes the buffered text, so a write that fails late, as on a full disk, shows in the
  // stream state only after this.
  file.close();
  if (!file) return std::unexpected("Failed to write the autostart entry: " + sys::os_error(errno));
  return {};
}

std::expected<void, std::string> disable(std::string_view app_name) {
  const auto path = entry_path(app_name);
  if (!path) return std::unexpected(path.error());
  std::error_code ec;
  std::filesystem::remove(*path, ec);  // an entry that is not there is already off
  if (ec) return std::unexpected("Failed to remove the autostart entry: " + os_error(ec));
  return {};
}

std::expected<bool, std::string> is_enabled(std::string_view app_name) {
  const auto path = entry_path(app_name);
  if (!path) return std::unexpected(path.error());
  std::ifstream file(*path);
  if (!file) return false;
  std::string line;
  bool in_entry = false;
  while (std::getline(file, line)) {
    // A header line switches the group, so Hidden=true counts under [Desktop Entry] but not under
    // a later group such as [Desktop Action New].
    if (line.starts_with('[')) in_entry = line == "[Desktop Entry]";
    if (in_entry && line == "Hidden=true") return false;
  }
  return true;
}

std::expected<std::filesystem::path, std::string> current_executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected("Failed to find the running executable: " + os_error(ec));
  // After an update replaced the file, the link names the old one as deleted;
  // the next start should run what now lies at that path.
  constexpr std::string_view kDeleted = " (deleted)";
  // For example, "/opt/app/run (deleted)" loses its last 10 characters and becomes "/opt/app/run".
  if (std::string s = path.string(); s.ends_with(kDeleted)) path = s.substr(0, s.size() - kDeleted.size());
  return path;
}

}  // namespace shell::launch_at_login
