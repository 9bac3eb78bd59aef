#include "services/key_store.h"

#include <dlfcn.h>
// Types and constants only: every call goes through `Client`.
#include <libsecret/secret.h>

#include <memory>
#include <mutex>

#include "common/on_demand_library.h"
#include "common/utf8.h"

// libsecret (GLib/GIO underneath) is loaded on first use, not linked: the browser
// starts a host per connection, and most connections never reach the secret store,
// so mapping a dozen libraries at every start would be wasted time.
namespace key_store {
namespace {

// The libsecret and GLib entry points this file calls, resolved once per process.
struct Client {
  decltype(&::g_error_free) g_error_free;
  decltype(&::g_hash_table_new) g_hash_table_new;
  decltype(&::g_hash_table_insert) g_hash_table_insert;
  decltype(&::g_hash_table_unref) g_hash_table_unref;
  decltype(&::g_list_free_full) g_list_free_full;
  decltype(&::g_object_unref) g_object_unref;
  decltype(&::g_str_hash) g_str_hash;
  decltype(&::g_str_equal) g_str_equal;
  decltype(&::secret_service_get_type) secret_service_get_type;
  decltype(&::secret_service_open_sync) secret_service_open_sync;
  decltype(&::secret_service_search_sync) secret_service_search_sync;
  decltype(&::secret_service_store_sync) secret_service_store_sync;
  decltype(&::secret_item_get_locked) secret_item_get_locked;
  decltype(&::secret_item_get_secret) secret_item_get_secret;
  decltype(&::secret_item_set_secret_sync) secret_item_set_secret_sync;
  decltype(&::secret_item_delete_sync) secret_item_delete_sync;
  decltype(&::secret_value_new) secret_value_new;
  decltype(&::secret_value_get) secret_value_get;
  decltype(&::secret_value_unref) secret_value_unref;
};

// GLib's symbols are found through libsecret's own dependencies.
[[nodiscard]] std::optional<std::string> load(Client& c) {
  using on_demand_library::resolve;
  // Never closed: GLib's type system cannot be unloaded, and the handle is process-wide.
  void* library = dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return on_demand_library::loader_error();
#define TORNVALE_RESOLVE(name) resolve(library, #name, c.name)
  const bool all = TORNVALE_RESOLVE(g_error_free) && TORNVALE_RESOLVE(g_hash_table_new) &&
      TORNVALE_RESOLVE(g_hash_table_insert) && TORNVALE_RESOLVE(g_hash_table_unref) &&
      TORNVALE_RESOLVE(g_list_free_full) && TORNVALE_RESOLVE(g_object_unref) && TORNVALE_RESOLVE(g_str_hash) &&
      TORNVALE_RESOLVE(g_str_equal) && TORNVALE_RESOLVE(secret_service_get_type) &&
      TORNVALE_RESOLVE(secret_service_open_sync) && TORNVALE_RESOLVE(secret_service_search_sync) &&
      TORNVALE_RESOLVE(secret_service_store_sync) && TORNVALE_RESOLVE(secret_item_get_locked) &&
      TORNVALE_RESOLVE(secret_item_get_secret) && TORNVALE_RESOLVE(secret_item_set_secret_sync) &&
      TORNVALE_RESOLVE(secret_item_delete_sync) && TORNVALE_RESOLVE(secret_value_new) &&
      TORNVALE_RESOLVE(secret_value_get) && TORNVALE_RESOLVE(secret_value_unref);
#undef TORNVALE_RESOLVE
  if (!all) return on_demand_library::loader_error();
  return std::nullopt;
}

const on_demand_library::Loaded<Client>& loaded_client() { return on_demand_library::table<Client, load>(); }

// Only called after `client()` gave a client; the deleters below rely on it.
const Client& lib() { return *loaded_client().table; }

// Without the library every operation says why it could not be loaded: a missing
// libsecret and a libsecret without a function this file calls need different fixes.
[[nodiscard]] std::expected<const Client*, std::string> client() {
  const auto& loaded = loaded_client();
  if (loaded.table != nullptr) return loaded.table;
  return std::unexpected(std::string(kLibraryUnavailable) + loaded.failure);
}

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
  void operator()(gpointer p) const noexcept { lib().g_object_unref(p); }
};
struct HashTableUnref {
  void operator()(GHashTable* t) const noexcept { lib().g_hash_table_unref(t); }
};
struct SecretValueUnref {
  void operator()(SecretValue* v) const noexcept { lib().secret_value_unref(v); }
};
struct ItemListFree {
  void operator()(GList* l) const noexcept { lib().g_list_free_full(l, lib().g_object_unref); }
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
    if (raw_) lib().g_error_free(raw_);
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
  if (!utf8::is_valid(account)) {
    return std::unexpected(std::string("Keyring error: the account is not valid UTF-8"));
  }
  Entry entry;
  entry.account = std::string(account);
  entry.label = entry.account + "@" + std::string(kService) + ":" + std::string(kTarget) + " (" +
                std::string(kClient) + " libsecret " + client_version() + ")";
  return entry;
}

[[nodiscard]] std::expected<void, std::string> check_account(std::string_view account) {
  if (account.empty()) return std::unexpected(std::string("Account cannot be empty"));
  if (account.size() > kMaxAccountBytes) return std::unexpected(std::string("Account too long"));
  return {};
}

// The attributes an item is found by. The strings stay owned by `entry`.
Attributes lookup_attributes(const Entry& entry) {
  const Client& c = lib();
  Attributes attrs(c.g_hash_table_new(c.g_str_hash, c.g_str_equal));
  c.g_hash_table_insert(attrs.get(), const_cast<char*>("service"), const_cast<char*>(kService.data()));
  c.g_hash_table_insert(attrs.get(), const_cast<char*>("username"), const_cast<char*>(entry.account.c_str()));
  c.g_hash_table_insert(attrs.get(), const_cast<char*>("target"), const_cast<char*>(kTarget.data()));
  return attrs;
}

// A connection of this call alone: nothing outlives the operation.
Service open_service(const Client& c) {
  Error error;
  Service service(
      c.secret_service_open_sync(c.secret_service_get_type(), nullptr, SECRET_SERVICE_NONE, nullptr, error.out()));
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
Found find_item(const Client& c, SecretService* service, const Entry& entry, bool load_secret) {
  const auto attrs = lookup_attributes(entry);
  int flags = SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK;
  if (load_secret) flags |= SECRET_SEARCH_LOAD_SECRETS;
  Error error;
  Found found;
  found.items.reset(c.secret_service_search_sync(service, &kSchema, attrs.get(),
                                                 static_cast<SecretSearchFlags>(flags), nullptr, error.out()));
  if (error) {
    found.outcome = Lookup::failed;
  } else if (!found.items) {
    found.outcome = Lookup::none;
  } else if (found.items->next) {
    found.outcome = Lookup::several;
  } else if (c.secret_item_get_locked(found.item())) {
    found.outcome = Lookup::locked;
  } else {
    found.outcome = Lookup::one;
  }
  return found;
}

[[nodiscard]] bool create_item(const Client& c, SecretService* service, const Entry& entry, SecretValue* value) {
  auto attrs = lookup_attributes(entry);
  c.g_hash_table_insert(attrs.get(), const_cast<char*>("application"), const_cast<char*>(kClient.data()));
  Error error;
  // The "default" alias; libsecret unlocks the collection first when it is locked.
  const gboolean stored = c.secret_service_store_sync(service, &kSchema, attrs.get(), SECRET_COLLECTION_DEFAULT,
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
  const auto c = client();
  if (!c) return std::unexpected(c.error());

  const std::unexpected<std::string> failed(std::string("Failed to store secret in keychain"));
  const Service service = open_service(**c);
  if (!service) return failed;
  const Value value((*c)->secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
  const Found found = find_item(**c, service.get(), *entry, false);
  switch (found.outcome) {
    case Lookup::none:
      if (!create_item(**c, service.get(), *entry, value.get())) return failed;
      return {};
    case Lookup::one: {
      Error error;
      if (!(*c)->secret_item_set_secret_sync(found.item(), value.get(), nullptr, error.out()) || error) return failed;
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
  const auto c = client();
  if (!c) return std::unexpected(c.error());

  const std::unexpected<std::string> failed(std::string("Failed to retrieve secret from keychain"));
  const Service service = open_service(**c);
  if (!service) return failed;
  const Found found = find_item(**c, service.get(), *entry, true);
  if (found.outcome == Lookup::none) return std::nullopt;
  if (found.outcome != Lookup::one) return failed;
  const Value value((*c)->secret_item_get_secret(found.item()));
  if (!value) return failed;
  gsize length = 0;
  const gchar* bytes = (*c)->secret_value_get(value.get(), &length);
  std::string text = bytes ? std::string(bytes, length) : std::string();
  if (!utf8::is_valid(text)) return failed;
  return text;
}

std::expected<void, std::string> KeyStore::remove(std::string_view account) const {
  if (auto ok = check_account(account); !ok) return ok;
  auto entry = form_entry(account);
  if (!entry) return std::unexpected(entry.error());
  const auto c = client();
  if (!c) return std::unexpected(c.error());

  const std::unexpected<std::string> failed(std::string("Failed to remove secret from keychain"));
  const Service service = open_service(**c);
  if (!service) return failed;
  const Found found = find_item(**c, service.get(), *entry, false);
  if (found.outcome == Lookup::none) return {};
  if (found.outcome != Lookup::one) return failed;
  Error error;
  if (!(*c)->secret_item_delete_sync(found.item(), nullptr, error.out()) || error) return failed;
  return {};
}

// Forming a handle never loads the client: like a missing Secret Service, a missing
// library shows itself when an operation fails.
bool KeyStore::is_available() const { return form_entry(kProbeAccount).has_value(); }

}  // namespace key_store
