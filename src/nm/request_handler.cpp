/*
 * Turns one decoded request into its answer and builds the log fields the request loop writes
 * around it. The loop logs the received fields, lets the first e-mail be noted, has the request
 * handled, then logs the sent fields and, for a handshake, its outcome. Handling a request reads
 * the host state without changing it; the watched e-mail is the one member written here, under its
 * own lock. The session lives in native_ipc, so a handshake decides the form in which later user
 * keys are answered.
 */
#include "nm/request_handler.h"

#include "common/utf8.h"
#include "nm/host_logger.h"
#include "nm/native_ipc.h"
#include "services/key_store.h"
#include "services/paired_browsers.h"

namespace nm {
namespace {

using json = nlohmann::json;

constexpr std::string_view kMissingEmail = "Missing email";
constexpr std::string_view kInvalidEmail = "Invalid email";

json ok() { return json{{"status", "ok"}}; }

// Null counts as absent for both helpers. They differ on blanks: a text of two spaces is absent
// here but present for `non_empty`.
bool present_after_trim(const std::string* text) { return text != nullptr && !utf8::trim_white_space(*text).empty(); }
bool non_empty(const std::string* text) { return text != nullptr && !text->empty(); }

// The store's result has three outcomes: a failure becomes an error answer, a missing entry a
// successful answer with a null "userKey", and a found key goes out. An envelope carries
// "ciphertext" and "nonce" in place of "userKey", and sealing it uses up a counter value of the
// session.
Response get_user_key(const Request& r, const std::string& account) {
  auto stored = key_store::KeyStore{}.retrieve(account);
  if (!stored) return error_answer(r.id, stored.error());
  if (!stored->has_value()) return answer(r.id, json{{"userKey", nullptr}});
  if (auto envelope = native_ipc::encrypt_user_key_payload_if_session(**stored)) return answer(r.id, *envelope);
  return answer(r.id, json{{"userKey", **stored}});
}

// Reads the whole entry but answers only whether it is there. A store failure stays an error, so
// it can't be mistaken for "exists": false.
Response has_user_key(const Request& r, const std::string& account) {
  auto stored = key_store::KeyStore{}.retrieve(account);
  if (!stored) return error_answer(r.id, stored.error());
  return answer(r.id, json{{"exists", stored->has_value()}});
}

// The result points into `response`, so it must not outlive it. Null means the payload is no
// object, has no "message", or holds one that is not a string.
const std::string* error_message(const Response& response) {
  const json& payload = response.payload;
  auto it = payload.is_object() ? payload.find("message") : payload.end();
  return it != payload.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

}  // namespace

// The first string "email" wins, whatever the request's kind and even if the request is then
// refused; later ones change nothing. Normalizing comes before the lock, which the watcher's side
// may also want.
void note_watched_email(const Request& request, HostState& state) {
  const std::string* email = payload_string(request, "email");
  if (email == nullptr) return;
  std::string normalized = normalize_email(*email);
  std::lock_guard guard(state.watched_email_lock);
  if (state.watched_email) return;
  state.watched_email = std::move(normalized);
  host_logger::write("info", "nm.watched_email_set", "Native messaging watcher email set",
                     {{"request_type", request.type}, {"email_present", true}});
}

Response handle_request(const Request& r, const HostState& state) {
  const key_store::KeyStore store;
  const std::string* email = payload_string(r, "email");
  // A missing e-mail also yields an empty account, so the cases below test the pointer, and do so
  // before `reserved`: absence is then always answered as missing, not as invalid.
  const std::string account = email != nullptr ? normalize_email(*email) : std::string();
  // Refused before the store is asked: the answer tells nothing about the entry.
  const bool reserved = is_reserved_account(account);

  switch (r.kind) {
    case RequestType::ping:
      return answer(r.id, ok());
    case RequestType::handshake: {
      auto result = native_ipc::handshake(r.payload);
      if (!result.ok) return Response{.type = "error", .id = r.id, .payload = std::move(result.payload)};
      // Reached only after a successful key agreement, so a failed handshake leaves no pairing
      // behind.
      if (state.caller_origin) paired_browsers::add_pairing(*state.caller_origin);
      return answer(r.id, std::move(result.payload));
    }
    case RequestType::get_user_key:
      if (email == nullptr) return error_answer(r.id, kMissingEmail);
      if (reserved) return error_answer(r.id, kInvalidEmail);
      return get_user_key(r, account);
    case RequestType::has_user_key:
      if (email == nullptr) return error_answer(r.id, kMissingEmail);
      if (reserved) return error_answer(r.id, kInvalidEmail);
      return has_user_key(r, account);
    case RequestType::store_user_key: {
      const std::string* user_key = payload_string(r, "userKey");
      // Only absence is refused here: an empty "userKey" string goes on to the store.
      if (email == nullptr || user_key == nullptr) return error_answer(r.id, "Missing email or userKey");
      if (reserved) return error_answer(r.id, kInvalidEmail);
      auto stored = store.store(account, *user_key);
      return stored ? answer(r.id, ok()) : error_answer(r.id, stored.error());
    }
    case RequestType::remove_user_key: {
      if (email == nullptr) return error_answer(r.id, kMissingEmail);
      if (reserved) return error_answer(r.id, kInvalidEmail);
      auto removed = store.remove(account);
      return removed ? answer(r.id, ok()) : error_answer(r.id, removed.error());
    }
    case RequestType::unknown:
      break;
  }
  return error_answer(r.id, "Unknown request type");
}

json caller_origin_fields(const HostState& state) {
  return json{{"caller_origin_present", state.caller_origin.has_value()},
              {"caller_origin", state.caller_origin ? json(*state.caller_origin) : json(nullptr)}};
}

json handshake_failed_fields(const Response& response, const HostState& state) {
  json fields = caller_origin_fields(state);
  // The host's own failure carries its text, the loader's or OpenSSL's reason
  // included: the other failures are the extension's, and the answer names them.
  if (const std::string* message = error_message(response);
      message != nullptr && message->starts_with(native_ipc::kHostCryptoFailure)) {
    // For example, "The host's crypto library could not be loaded: " plus the loader's reason
    // begins with the shared prefix and is copied whole.
    fields["error_message"] = *message;
  }
  return fields;
}

// The e-mail, user key and extension public key enter the record only as booleans, never as
// values.
json request_received_fields(const Request& r, const HostState& state) {
  json fields{{"protocol_version", r.v},
              {"request_type", r.type},
              {"request_id_present", r.id.has_value()},
              {"caller_origin_present", state.caller_origin.has_value()},
              {"payload_present", r.payload.has_value()}};
  // Without an origin the field is left out, whereas `caller_origin_fields` writes it as null.
  if (state.caller_origin) fields["caller_origin"] = *state.caller_origin;
  switch (r.kind) {
    case RequestType::handshake:
      fields["extension_public_key_present"] = non_empty(payload_string(r, "extensionPublicKey"));
      break;
    case RequestType::get_user_key:
    case RequestType::has_user_key:
    case RequestType::remove_user_key:
      fields["email_present"] = present_after_trim(payload_string(r, "email"));
      break;
    case RequestType::store_user_key:
      fields["email_present"] = present_after_trim(payload_string(r, "email"));
      fields["user_key_present"] = non_empty(payload_string(r, "userKey"));
      break;
    case RequestType::ping:
    case RequestType::unknown:
      break;
  }
  return fields;
}

json response_sent_fields(const Request& r, const Response& response) {
  const json& p = response.payload;
  // Null means the key is absent; a key holding JSON null still gives a pointer, so callers check
  // the value too.
  const auto member = [&](const char* key) -> const json* {
    if (!p.is_object()) return nullptr;
    auto it = p.find(key);
    return it == p.end() ? nullptr : &*it;
  };
  const std::string* message = error_message(response);
  json fields{{"request_type", r.type},
              {"response_type", response.type},
              {"request_id_present", r.id.has_value()},
              {"payload_present", true},
              {"is_error_response", response.type == "error"},
              {"error_message_present", message != nullptr && !message->empty()}};
  // A secret-store library that could not be loaded is this machine's fault:
  // its reason is logged (it names files and functions, never an account).
  if (message != nullptr && message->starts_with(key_store::kLibraryUnavailable)) fields["error_message"] = *message;
  switch (r.kind) {
    case RequestType::get_user_key: {
      const json* user_key = member("userKey");
      const json* ciphertext = member("ciphertext");
      // A null "userKey" (no entry) logs false for both fields, a plain key true then false, and
      // an envelope false then true.
      fields["user_key_present"] = user_key != nullptr && !user_key->is_null();
      fields["encrypted_payload_present"] =
          ciphertext != nullptr && ciphertext->is_string() && !ciphertext->get_ref<const std::string&>().empty();
      break;
    }
    case RequestType::has_user_key: {
      const json* exists = member("exists");
      // Without a boolean "exists" the record says null, which keeps a failed lookup distinct from
      // a key that is not there.
      fields["exists"] = exists != nullptr && exists->is_boolean() ? *exists : json(nullptr);
      break;
    }
    case RequestType::ping:
    case RequestType::handshake:
    case RequestType::store_user_key:
    case RequestType::remove_user_key:
    case RequestType::unknown:
      break;
  }
  return fields;
}

}  // namespace nm
