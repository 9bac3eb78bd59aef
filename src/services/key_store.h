#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

// The only gateway to the OS secret store (the freedesktop Secret Service).
// Used unchanged by both run modes: nothing here may depend on the desktop side.
namespace key_store {

inline constexpr std::string_view kService = "io.tornvale.desktop";

// The start of every operation's error text when libsecret-1.so.0, or one of the
// functions the store calls, could not be loaded; the dynamic loader's reason follows.
inline constexpr std::string_view kLibraryUnavailable = "Keyring error: the secret service library could not be loaded: ";

class KeyStore {
 public:
  [[nodiscard]] std::expected<void, std::string> store(std::string_view account, std::string_view secret) const;
  // Nothing when no item exists.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> retrieve(std::string_view account) const;
  // Succeeds also when no item existed.
  [[nodiscard]] std::expected<void, std::string> remove(std::string_view account) const;
  [[nodiscard]] bool is_available() const;
};

}  // namespace key_store
