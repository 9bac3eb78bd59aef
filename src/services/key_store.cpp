#include "services/key_store.h"

namespace key_store {

std::expected<void, std::string> KeyStore::store(std::string_view, std::string_view) const {
  return std::unexpected(std::string("Keyring error: not available yet"));
}
std::expected<std::optional<std::string>, std::string> KeyStore::retrieve(std::string_view) const {
  return std::unexpected(std::string("Keyring error: not available yet"));
}
std::expected<void, std::string> KeyStore::remove(std::string_view) const {
  return std::unexpected(std::string("Keyring error: not available yet"));
}
bool KeyStore::is_available() const { return false; }

}  // namespace key_store
