#include "app/commands.h"
#include "services/key_store.h"

namespace commands {

void log_native_error(shell::App& app, std::string_view event, std::string_view message, const std::string& error) {
  logger::AppLogEntry entry;
  entry.level = "error";
  entry.event = std::string(event);
  entry.message = std::string(message);
  entry.source = "native.command";
  entry.fields = Json{{"error", error}};
  // Best effort: a log that cannot be written changes neither the command's answer
  // nor is reported anywhere else.
  (void)logger::append_app_log(identity_of(app), entry);
}

namespace {

// The record carries only the KeyStore text, which never holds the account or the secret.
Result failed(shell::App& app, std::string_view event, std::string_view message, std::string error) {
  log_native_error(app, event, message, error);
  return std::unexpected(std::move(error));
}

}  // namespace

Result get_secret(shell::App& app, const std::string& account) {
  auto secret = key_store::KeyStore().retrieve(account);
  if (!secret) return failed(app, "native.keychain_read_failed", "Keychain read failed", std::move(secret.error()));
  if (!*secret) return nullptr;
  return Json(std::move(**secret));
}

Result store_secret(shell::App& app, const std::string& account, const std::string& secret) {
  auto stored = key_store::KeyStore().store(account, secret);
  if (!stored) return failed(app, "native.keychain_store_failed", "Keychain store failed", std::move(stored.error()));
  return nullptr;
}

Result remove_secret(shell::App& app, const std::string& account) {
  auto removed = key_store::KeyStore().remove(account);
  if (!removed) {
    return failed(app, "native.keychain_remove_failed", "Keychain remove failed", std::move(removed.error()));
  }
  return nullptr;
}

Result is_keystore_available() { return key_store::KeyStore().is_available(); }

// Biometric unlock does not exist on this platform: nothing is ever stored.
Result store_biometric_unlock_key(shell::App& app, const std::string&, const std::string&) {
  return failed(app, "native.biometric_store_failed", "Biometric unlock key store failed",
                "Biometric unlock is not supported on this platform");
}

}  // namespace commands
