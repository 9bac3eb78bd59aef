#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Every per-user folder rule of the program, side by side. The rules differ on
// purpose, each following the reader or writer it serves: some take an XDG
// variable only when it holds an absolute path, others take it as given (empty
// and relative values too); some fall back to the user database, others give
// nothing. Folders that GLib knows (the special folders, the temporary folder)
// are asked of GLib where they are used.
namespace user_dirs {

// One "/" between the parts unless the first is empty or already ends with one.
[[nodiscard]] std::string join(std::string_view base, std::string_view rest);

// $HOME when set and not empty, else the user database's entry; "unknown path" without either.
[[nodiscard]] std::expected<std::filesystem::path, std::string> home_dir();

// Application log, log plug-in: $XDG_DATA_HOME when absolute, else home_dir() + "/.local/share".
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir();

// Window host and path plug-in: $`variable` when absolute, else $HOME + `home_suffix`
// when $HOME is set and not empty; nothing else.
[[nodiscard]] std::optional<std::string> xdg_dir(const char* variable, std::string_view home_suffix);

// Launch at login: $XDG_CONFIG_HOME/autostart when absolute, else $HOME/.config/autostart
// when $HOME is set and not empty; nothing else.
[[nodiscard]] std::optional<std::filesystem::path> autostart_dir();

// Host log: $XDG_STATE_HOME as given whenever set, else $HOME as given + "/.local/state",
// each joined with the identifier; nothing when neither is set.
[[nodiscard]] std::optional<std::string> host_state_dir(std::string_view identifier);

// Pairings file's folder: $XDG_DATA_HOME as given when set and UTF-8 (empty too) + "/tornvale",
// else $HOME as given + "/.local/share/tornvale", else "" (the working directory).
[[nodiscard]] std::string pairings_dir();

// Chrome's host manifests: $XDG_CONFIG_HOME as given when set and UTF-8, else $HOME as
// given + "/.config", then "google-chrome/NativeMessagingHosts"; nothing without either.
[[nodiscard]] std::optional<std::string> chrome_native_hosts_dir();

}  // namespace user_dirs
