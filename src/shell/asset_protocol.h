#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

// How the host answers the page's requests on its own scheme. Pure functions, so
// the rules can be tested without a window.
namespace shell::asset_protocol {

inline constexpr std::string_view kScheme = "tornvale";
inline constexpr std::string_view kOrigin = "tornvale://localhost";

// The request path (no query or fragment) as the first key to try.
[[nodiscard]] std::string request_key(std::string_view path);

struct Asset {
  std::string key;  // the key that was found
  std::vector<std::uint8_t> bytes;
  std::string content_type;
};

// The key, then with ".html", then "/index.html" below it, then the page itself.
[[nodiscard]] std::optional<Asset> resolve(const AssetSource& assets, std::string_view path);

[[nodiscard]] std::string content_type(std::string_view key, const std::vector<std::uint8_t>& bytes);

// The policy with the page's script hashes and the host's nonce added to "script-src".
[[nodiscard]] std::string page_csp(std::string_view policy, const std::vector<std::string>& script_hashes,
                                   std::string_view script_nonce);

[[nodiscard]] std::string random_nonce();

}  // namespace shell::asset_protocol
