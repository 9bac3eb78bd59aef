#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Launch at login as the freedesktop autostart specification has it: a desktop
// entry named after the application in the user's autostart folder.
namespace shell::launch_at_login {

// $XDG_CONFIG_HOME/autostart when that variable holds an absolute path, else
// $HOME/.config/autostart; none without either.
[[nodiscard]] std::optional<std::filesystem::path> autostart_dir();

// The entry's text; the command line is quoted so that no character of the
// executable's path or of an argument is read as a field code or a separator.
[[nodiscard]] std::expected<std::string, std::string> desktop_entry(std::string_view app_name,
                                                                    const std::filesystem::path& executable,
                                                                    std::span<const std::string> args);

[[nodiscard]] std::expected<void, std::string> enable(std::string_view app_name,
                                                      const std::filesystem::path& executable,
                                                      std::span<const std::string> args);
[[nodiscard]] std::expected<void, std::string> disable(std::string_view app_name);
// True when the entry exists and is not marked hidden (the desktop-entry standard's way
// of switching an entry off without removing it).
[[nodiscard]] std::expected<bool, std::string> is_enabled(std::string_view app_name);

// The running executable's path, as the next login should start it.
[[nodiscard]] std::expected<std::filesystem::path, std::string> current_executable();

}  // namespace shell::launch_at_login
