#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

// The pairings file: which browser extensions completed a handshake with the
// host, and when each did so last. The host adds to it; the desktop lists it and
// removes from it. Both run modes read and write it through this module only.
namespace paired_browsers {

struct PairedBrowser {
  std::string origin;
  std::uint64_t connectedAt = 0;

  bool operator==(const PairedBrowser&) const = default;
};

inline constexpr std::size_t kMaxPairings = 20;

// "chrome-extension://", 32 letters a to p, "/": exactly 52 bytes, nothing trimmed.
[[nodiscard]] bool is_valid_chrome_origin(std::string_view text);

// $XDG_DATA_HOME/tornvale/paired-browsers.json, else $HOME/.local/share/tornvale/...,
// else paired-browsers.json in the working directory; computed at every call.
[[nodiscard]] std::filesystem::path pairings_path();

// The records of a file's text with a strict origin, in file order; a text that
// does not read as a whole gives the empty list.
[[nodiscard]] std::vector<PairedBrowser> parse_pairings(std::string_view text);

// The file form: pretty JSON, keys origin then connectedAt, no final line break.
[[nodiscard]] std::string to_file_text(const std::vector<PairedBrowser>& list);

// The file's valid records; a missing or unreadable file reads as empty.
[[nodiscard]] std::vector<PairedBrowser> read_pairings();

// Records one successful handshake of `origin` now; a non-strict origin is ignored.
// Never fails: file errors only mean the pairing is not recorded.
void add_pairing(std::string_view origin);

// Drops every record of exactly `origin` and rewrites the file (at most the newest 20).
void remove_pairing(std::string_view origin);

}  // namespace paired_browsers
