#pragma once

#include <expected>
#include <filesystem>
#include <string>

// The per-user folders of the desktop application (the window host's path
// resolver), shared by the window host and the native services.
namespace user_dirs {

// The home folder: $HOME when set and not empty, else the user database's entry.
[[nodiscard]] std::expected<std::filesystem::path, std::string> home_dir();

// $XDG_DATA_HOME when it is an absolute path, else home + ".local/share".
// The error is "unknown path" when there is no home folder.
[[nodiscard]] std::expected<std::filesystem::path, std::string> data_dir();

}  // namespace user_dirs
