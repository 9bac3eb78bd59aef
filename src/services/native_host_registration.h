#pragma once

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The browser's host manifest: written at every desktop start so that Chrome
// starts this executable as the native messaging host, and read back for the
// connected-browsers page.
namespace native_host_registration {

inline constexpr std::string_view kHostName = "com.tornvale.desktop";

// The production extension origin, then TORNVALE_DEV_EXTENSION_ORIGIN when that is
// another strict extension origin.
[[nodiscard]] std::vector<std::string> allowed_origins();

// Chrome's per-user NativeMessagingHosts folder + "com.tornvale.desktop.json".
[[nodiscard]] std::expected<std::filesystem::path, std::string> chrome_manifest_path();

// The manifest's text for an executable path and origins: pretty JSON ending in one line feed.
[[nodiscard]] std::expected<std::string, std::string> manifest_text(std::string_view host_path,
                                                                    const std::vector<std::string>& origins);

// Writes the browser's host manifest so that it starts this executable as the host.
[[nodiscard]] std::expected<void, std::string> ensure_registered();

struct NativeHostDiagnostics {
  std::string manifestPath;
  bool manifestExists = false;
  std::optional<std::string> hostPath;
  bool hostExists = false;
  std::vector<std::string> allowedOrigins;
  std::vector<std::string> expectedOrigins;

  // The command's answer, keys in the order the page expects.
  [[nodiscard]] nlohmann::ordered_json to_json() const;
};

[[nodiscard]] std::expected<NativeHostDiagnostics, std::string> collect_diagnostics();

}  // namespace native_host_registration
