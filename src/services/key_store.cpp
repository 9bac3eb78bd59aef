#include "services/key_store.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>

// libsecret only (GLib/GIO underneath): host mode links this without any desktop library.
namespace key_store {
namespace {

constexpr std::size_t kMaxAccountBytes = 512;
constexpr std::size_t kMaxSecretBytes = 8192;
constexpr std::string_view kTarget = "default";
constexpr std::string_view kProbeAccount = "__tornvale_availability_check__";

// Names this client in the items it creates; lookup never uses it.
constexpr std::string_view kClient = "tornvale-key-store";

std::string client_version() {
  return std::to_string(SECRET_MAJOR_VERSION) + "." + std::to_string(SECRET_MINOR_VERSION) + "." +
         std::to_string(SECRET_MICRO_VERSION);
}

// DONT_MATCH_NAME: items that other clients wrote with the same attributes but
// without (or with another) "xdg:schema" must be found too.
const SecretSchema kSchema = {
    "io.tornvale.desktop.KeyStore",
    SECRET_SCHEMA_DONT_MATCH_NAME,
    {
        {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"target", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {"application", SECRET_SCHEMA_ATTRIBUTE_STRING},
        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
    },
    0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

struct GObjectUnref {
  void operator()(gpointer p) const noexcept { g_object_unref(p); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const noexcept { g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const noexcept { secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const noexcept { g_list_free_full(l, g_object_unref); }
};

using Service = std::unique_ptr<SecretService, GObjectUnref>;
using Attributes = std::unique_ptr<GHashTable, HashTableUnref>;
using Value = std::unique_ptr<SecretValue, SecretValueUnref>;
using Items = std::unique_ptr<GList, ItemListFree>;

// GError details (bus names, object paths) never reach our texts: the fixed
// failure texts are the whole answer, and they must not carry the account.
class Error {
 public:
  Error() = default;
  Error(const Error&) = delete;
  Error& operator=(const Error&) = delete;
  GError** out() noexcept { return &raw_; }
  explicit operator bool() const noexcept { return raw_ != nullptr; }
  ~Error() {
    if (raw_) g_error_free(raw_);
  }

 private:
  GError* raw_ = nullptr;
};

// Everything needed to reach the one item of (service, account). Forming it does
// not touch the bus; it only checks what the Secret Service could not carry.
struct Entry {
  std::string account;
  std::string label;
};

[[nodiscard]] std::expected<Entry, std::string> form_entry(std::string_view account) {
  // D-Bus strings are UTF-8 without NUL; anything else could never name an item.
  if (account.find('\0') != std::string_view::npos) {
    return std::unexpected(std::string("Keyring error: the account contains a NUL character"));
  }
  if (!g_utf8_validate(account.data(), static_cast<gssize>(account.size()), nullptr)) {
    return std::unexpected(std::string("Keyring error: the account is not valid UTF-8"));
  }
  Entry entry;
  entry.account = std::string(account);
  entry.label = entry.account + "@" + std::string(kService) + ":" + std::string(kTarget) + " (" +
                std::string(kClient) + " libsecret " + client_version() + ")";
  return entry;
}

// g_utf8_validate refuses NUL bytes, which are valid UTF-8 inside a stored text.
[[nodiscard]] bool is_utf8(std::string_view text) {
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t nul = std::min(text.find('\0', start), text.size());
    if (!g_utf8_validate(text.data() + start, static_cast<gssize>(nul - start), nullptr)) return false;
    start = nul + 1;
  }
  return true;
}

[[nodiscard]] std::expected<void, std::string> check_account(std::string_view account) {
  if (account.empty()) return std::unexpected(std::string("Account cannot be empty"));
  if (account.size() > kMaxAccountBytes) return std::unexpected(std::string("Account too long"));
  return {};
}

// The attributes an item is found by. The strings stay owned by `entry`.
Attributes lookup_attributes(const Entry& entry) {
  Attributes attrs(g_hash_table_new(g_str_hash, g_str_equal));
  g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(kService.data()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(entry.account.c_str()));
  g_hash_table_insert(attrs.get(), const_cast<char*>("target"), const_cast<char*>(kTarget.data()));
  return attrs;
}

// A connection of this call alone: nothing outlives the operation.
Service open_service() {
  Error error;
  Service service(secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, error.out()));
  return error ? nullptr : std::move(service);
}

enum class Lookup { none, one, several, locked, failed };

struct Found {
  Lookup outcome = Lookup::failed;
  Items items;
  SecretItem* item() const { return items ? static_cast<SecretItem*>(items->data) : nullptr; }
};

// Every collection is searched and locked items are unlocked through the Secret
// Service (which may prompt the user). An item that stays locked is reported as
// such: libsecret's plain lookup would make it look missing.
Found find_item(SecretService* service, const Entry& entry, bool load_secret) {
  const auto attrs = lookup_attributes(entry);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secret) flags |= SECRET_SEARCH_LOAD_SECRETS;
  Error error;
  Found found;
  found.items.reset(secret_service_search_sync(service, &kSchema, attrs.get(), static_cast<SecretSearchFlags>(flags),
                                               nullptr, error.out()));
  if (error) {
    found.outcome = Lookup::failed;
  } else if (!found.items) {
    found.outcome = Lookup::none;
  } else if (found.items->next) {
    found.outcome = Lookup::several;
  } else if (secret_item_get_locked(found.item())) {
    found.outcome = Lookup::locked;
  } else {
    found.outcome = Lookup::one;
  }
  return found;
}

[[nodiscard]] bool create_item(SecretService* service, const Entry& entry, SecretValue* value) {
  auto attrs = lookup_attributes(entry);
  g_hash_table_insert(attrs.get(), const_cast<char*>("application"), const_cast<char*>(kClient.data()));
  Error error;
  // The "default" alias; libsecret unlocks the collection first when it is locked.
  const gboolean stored = secret_service_store_sync(service, &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
                                                    entry.label.c_str(), value, nullptr, error.out());
  return stored && !error;
}

}  // namespace

std::expected<void, std::string> KeyStore::store(std::string_view account, std::string_view secret) const {
  if (auto ok = check_account(account); !ok) return ok;
  if (secret.empty()) return std::unexpected(std::string("Secret cannot be empty"));
  if (secret.size() > kMaxSecretBytes) return std::unexpected(std::string("Secret too large"));
  auto entry = form_entry(account);
  if (!entry) return std::unexpected(entry.error());

  const std::unexpected<std::string> failed(std::string("Failed to store secret in keychain"));
  const Service service = open_service();
  if (!service) return failed;
  const Value value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const Found found = find_item(service.get(), *entry, false);
  switch (found.outcome) {
    case Lookup::none:
      if (!create_item(service.get(), *entry, value.get())) return failed;
      return {};
    case Lookup::one: {
      Error error;
      if (!secret_item_set_secret_sync(found.item(), value.get(), nullptr, error.out()) || error) return failed;
      return {};
    }
    case Lookup::several:
    case Lookup::locked:
    case Lookup::failed:
      break;
  }
  return failed;
}

std::expected<std::optional<std::string>, std::string> KeyStore::retrieve(std::string_view account) const {
  if (auto ok = check_account(account); !ok) return std::unexpected(ok.error());
  auto entry = form_entry(account);
  if (!entry) return std::unexpected(entry.error());

  const std::unexpected<std::string> failed(std::string("Failed to retrieve secret from keychain"));
  const Service service = open_service();
  if (!service) return failed;
  const Found found = find_item(service.get(), *entry, true);
  if (found.outcome == Lookup::none) return std::nullopt;
  if (found.outcome != Lookup::one) return failed;
  const Value value(secret_item_get_secret(found.item()));
  if (!value) return failed;
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  std::string text = bytes ? std::string(bytes, length) : std::string();
  if (!is_utf8(text)) return failed;
  return text;
}

std::expected<void, std::string> KeyStore::remove(std::string_view account) const {
  if (auto ok = check_account(account); !ok) return ok;
  auto entry = form_entry(account);
  if (!entry) return std::unexpected(entry.error());

  const std::unexpected<std::string> failed(std::string("Failed to remove secret from keychain"));
  const Service service = open_service();
  if (!service) return failed;
  const Found found = find_item(service.get(), *entry, false);
  if (found.outcome == Lookup::none) return {};
  if (found.outcome != Lookup::one) return failed;
  Error error;
  if (!secret_item_delete_sync(found.item(), nullptr, error.out()) || error) return failed;
  return {};
}

bool KeyStore::is_available() const { return form_entry(kProbeAccount).has_value(); }

}  // namespace key_store
