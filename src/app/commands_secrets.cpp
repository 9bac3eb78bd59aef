#include "app/commands.h"

namespace commands {

Result get_secret(shell::App&, const std::string&) { return std::unexpected(std::string("Keychain is unavailable")); }
Result store_secret(shell::App&, const std::string&, const std::string&) {
  return std::unexpected(std::string("Keychain is unavailable"));
}
Result remove_secret(shell::App&, const std::string&) {
  return std::unexpected(std::string("Keychain is unavailable"));
}
Result is_keystore_available() { return false; }
Result store_biometric_unlock_key(shell::App&, const std::string&, const std::string&) {
  return std::unexpected(std::string("Biometric unlock is not available on this platform"));
}

}  // namespace commands
