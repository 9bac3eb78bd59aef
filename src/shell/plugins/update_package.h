#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// An update package is a gzip-compressed tar archive (ustar or GNU format) holding
// exactly the two program files, the executable "tornvale" and the desktop side
// "libtornvale_desktop_lib.so", at its top level (a leading "./" is allowed). The
// two always travel together: the executable loads the desktop side by name from
// its own folder, and a new executable beside an old library would not match it.
namespace shell::plugins::update_package {

inline constexpr std::string_view kExecutable = "tornvale";
inline constexpr std::string_view kDesktopLibrary = "libtornvale_desktop_lib.so";

struct Files {
  std::vector<std::uint8_t> executable;
  std::vector<std::uint8_t> library;
};

[[nodiscard]] std::expected<Files, std::string> unpack(std::span<const std::uint8_t> package);

// Replaces `executable` and the library beside it. Each file is written whole beside
// its target, flushed to disk and renamed over it, so a crash leaves either the old
// or the new file and never a torn one; the running process keeps its mapped copies.
[[nodiscard]] std::expected<void, std::string> install(const Files& files, const std::filesystem::path& executable);

}  // namespace shell::plugins::update_package
