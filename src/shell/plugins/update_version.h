#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The versions an update manifest offers, compared with the running one by
// semantic-version precedence.
namespace shell::plugins::update_version {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; empty for a release
};

// MAJOR.MINOR.PATCH with an optional leading "v", pre-release ("-rc.1") and build
// ("+build.7", ignored). Numbers have no leading zero and at most 18 digits.
[[nodiscard]] std::optional<Version> parse(std::string_view text);

// Negative, zero or positive as `a` comes before, with or after `b`.
[[nodiscard]] int compare(const Version& a, const Version& b);

}  // namespace shell::plugins::update_version
