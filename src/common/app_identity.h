#pragma once

#include <string_view>

// The application's identity, compiled in. The identifier is also the secret
// store's service name and names the per-user folders.
namespace app_identity {

inline constexpr std::string_view kProductName = "Tornvale";
inline constexpr std::string_view kVersion = "1.26.0";
inline constexpr std::string_view kIdentifier = "io.tornvale.desktop";

struct Identity {
  std::string_view name = kProductName;
  std::string_view version = kVersion;
  std::string_view identifier = kIdentifier;
};

}  // namespace app_identity
