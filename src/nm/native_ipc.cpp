/*
 * Agrees on a session key with the extension and seals the user key under it. A handshake decodes
 * the extension's P-256 key, makes or takes a key of its own, runs ECDH and HKDF, and puts the
 * result with a counter of 0 into the one session cell of the process.
 * encrypt_user_key_payload_if_session then takes that key and the next counter value for each
 * AES-256-GCM message, so it yields nothing until a handshake has succeeded. The cell's lock
 * covers each use of key and counter. OpenSSL is reached through a table of function pointers:
 * code that may run first must test crypto() for null before it calls ssl().
 */
#include "nm/native_ipc.h"

#include <dlfcn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include <limits>
#include <mutex>
#include <string>

#include "common/base64.h"
#include "common/on_demand_library.h"

// libcrypto is loaded when a request first needs it, not linked
// (common/on_demand_library.h): a host that only answers PINGs, or only reads
// the secret store, never maps or relocates it.
namespace native_ipc {
namespace {

using json = nlohmann::json;

// The libcrypto entry points this file calls, resolved once per process.
struct Crypto {
// One list drives both the members of Crypto and their lookup in load(), so a new OpenSSL function
// is added here once. A name left out has no member and cannot be called through ssl().
#define TORNVALE_CRYPTO_FUNCTIONS(X)                                                                                 \
  X(ERR_clear_error) X(ERR_error_string_n) X(ERR_get_error_all) X(BN_bin2bn) X(BN_clear_free) X(EVP_CIPHER_CTX_ctrl) X(EVP_CIPHER_CTX_free) X(EVP_CIPHER_CTX_new)                  \
  X(EVP_DecryptFinal_ex) X(EVP_DecryptInit_ex2) X(EVP_DecryptUpdate) X(EVP_EncryptFinal_ex) X(EVP_EncryptInit_ex2)  \
  X(EVP_EncryptUpdate) X(EVP_KDF_CTX_free) X(EVP_KDF_CTX_new) X(EVP_KDF_derive) X(EVP_KDF_fetch) X(EVP_KDF_free)    \
  X(EVP_PKEY_CTX_free) X(EVP_PKEY_CTX_new_from_name) X(EVP_PKEY_CTX_new_from_pkey) X(EVP_PKEY_CTX_set_group_name)   \
  X(EVP_PKEY_derive) X(EVP_PKEY_derive_init) X(EVP_PKEY_derive_set_peer) X(EVP_PKEY_free) X(EVP_PKEY_fromdata)      \
  X(EVP_PKEY_fromdata_init) X(EVP_PKEY_generate) X(EVP_PKEY_get_octet_string_param) X(EVP_PKEY_keygen_init)         \
  X(EVP_aes_256_gcm) X(OPENSSL_cleanse) X(OSSL_PARAM_BLD_free) X(OSSL_PARAM_BLD_new) X(OSSL_PARAM_BLD_push_BN)       \
  X(OSSL_PARAM_BLD_push_octet_string) X(OSSL_PARAM_BLD_push_utf8_string) X(OSSL_PARAM_BLD_to_param)                \
  X(OSSL_PARAM_construct_end) X(OSSL_PARAM_construct_octet_string) X(OSSL_PARAM_construct_utf8_string)             \
  X(OSSL_PARAM_free)
// The leading :: reaches the function declared by OpenSSL's headers, since the member has the same
// name. decltype takes only its type, so the function is not referenced and needs no linking.
#define TORNVALE_CRYPTO_MEMBER(name) decltype(&::name) name = nullptr;
  TORNVALE_CRYPTO_FUNCTIONS(TORNVALE_CRYPTO_MEMBER)
#undef TORNVALE_CRYPTO_MEMBER
};

// Answers nothing on success, else the loader's reason. The first name that does not resolve ends
// the loading.
[[nodiscard]] std::optional<std::string> load(Crypto& c) {
  // Never closed: the handle is process-wide and the session key lives until exit.
  void* library = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return on_demand_library::loader_error();
#define TORNVALE_CRYPTO_RESOLVE(name) \
  if (!on_demand_library::resolve(library, #name, c.name)) return on_demand_library::loader_error();
  TORNVALE_CRYPTO_FUNCTIONS(TORNVALE_CRYPTO_RESOLVE)
#undef TORNVALE_CRYPTO_RESOLVE
  return std::nullopt;
}

const on_demand_library::Loaded<Crypto>& crypto_library() { return on_demand_library::table<Crypto, load>(); }

// Without the library every operation fails as if OpenSSL had refused it.
const Crypto* crypto() { return crypto_library().table; }

// For code that only runs on what an earlier call made with the library
// (keys, contexts, a session): the library is loaded by then.
const Crypto& ssl() { return *crypto(); }

// message_counter is the number the next sealed message will use. It belongs to this key, so the
// two are replaced together.
struct NmCryptoState {
  SessionKey session_key{};
  std::uint64_t message_counter = 0;
};

// The state is empty until a handshake succeeds. Only a handshake fills it, and it does so after
// checking that the library is loaded, which is why the destructor may call ssl() when there is a
// state.
struct SessionCell {
  std::mutex lock;
  std::optional<NmCryptoState> state;

  ~SessionCell() {
    if (state) ssl().OPENSSL_cleanse(state->session_key.data(), state->session_key.size());
  }
};

SessionCell& session_cell() {
  static SessionCell cell;
  return cell;
}

// One deleter for the OpenSSL types used here, picked by overload. unique_ptr does not call it on
// null, so a failed allocation never reaches ssl(). BIGNUM uses the clearing free because it holds
// a private scalar in p256_key_from_private.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { ssl().EVP_PKEY_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { ssl().EVP_CIPHER_CTX_free(c); }
  void operator()(EVP_KDF_CTX* c) const { ssl().EVP_KDF_CTX_free(c); }
  void operator()(EVP_KDF* k) const { ssl().EVP_KDF_free(k); }
  void operator()(OSSL_PARAM_BLD* b) const { ssl().OSSL_PARAM_BLD_free(b); }
  void operator()(OSSL_PARAM* p) const { ssl().OSSL_PARAM_free(p); }
  void operator()(BIGNUM* b) const { ssl().BN_clear_free(b); }
};
template <typename T>
using Owned = std::unique_ptr<T, CtxFree>;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value 0 to 63 of a base64 character, or -1 for any other one, '=' included.
int sextet(char c) {
  const auto at = kAlphabet.find(c);
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// Only the two forms the extension may send; this also keeps out the one-byte
// encoding of the point at infinity and the hybrid forms.
bool has_sec1_form(std::span<const unsigned char> sec1) {
  const bool compressed = sec1.size() == 33 && (sec1[0] == 2 || sec1[0] == 3);
  const bool uncompressed = sec1.size() == 65 && sec1[0] == 4;
  return compressed || uncompressed;
}

HandshakeResult failure(std::string_view text) { return {false, json{{"message", text}}}; }

// What OpenSSL's error queue of this thread says, oldest first, and empties it.
std::string openssl_reason() {
  std::string reason;
  const char* data = nullptr;
  int flags = 0;
  // Each call takes one entry off the queue, and 0 means it is empty. The extra data is added only
  // when its flag says that it is text.
  while (const unsigned long code = ssl().ERR_get_error_all(nullptr, nullptr, nullptr, &data, &flags)) {
    char text[256];
    ssl().ERR_error_string_n(code, text, sizeof text);
    if (!reason.empty()) reason += "; ";
    reason += text;
    if ((flags & ERR_TXT_STRING) != 0 && data != nullptr && *data != '\0') reason += std::string(" (") + data + ")";
  }
  return reason.empty() ? "OpenSSL gave no reason" : reason;
}

// The base point of P-256, uncompressed: a key that any working libcrypto reads.
constexpr unsigned char kP256Generator[65] = {
    0x04, 0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63, 0xa4, 0x40, 0xf2, 0x77,
    0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8, 0x98, 0xc2, 0x96, 0x4f, 0xe3, 0x42,
    0xe2, 0xfe, 0x1a, 0x7f, 0x9b, 0x8e, 0xe7, 0xeb, 0x4a, 0x7c, 0x0f, 0x9e, 0x16, 0x2b, 0xce, 0x33, 0x57, 0x6b,
    0x31, 0x5e, 0xce, 0xcb, 0xb6, 0x40, 0x68, 0x37, 0xbf, 0x51, 0xf5};

// Shared end of the two key builders: `selection` tells OpenSSL whether the parameters describe a
// public key or a pair. The builder stays with the caller; the returned Pkey owns the new key.
Pkey key_from_params(OSSL_PARAM_BLD* bld, int selection) {
  Owned<OSSL_PARAM> params(ssl().OSSL_PARAM_BLD_to_param(bld));
  if (!params) return nullptr;
  Owned<EVP_PKEY_CTX> ctx(ssl().EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || ssl().EVP_PKEY_fromdata_init(ctx.get()) <= 0 ||
      ssl().EVP_PKEY_fromdata(ctx.get(), &key, selection, params.get()) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

}  // namespace

void PkeyFree::operator()(EVP_PKEY* key) const { ssl().EVP_PKEY_free(key); }

// Strict means one accepted spelling for each byte string: full groups of four, padding only at
// the very end, no white space and no stray bits under the padding. Empty text decodes to zero
// bytes.
std::optional<std::vector<unsigned char>> decode_base64_strict(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int s[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      const char c = text[i + k];
      // Padding may fill only the last one or two places of the final group. Elsewhere '=' falls
      // through to sextet() and is refused.
      if (c == '=' && last && k >= 2) {
        s[k] = 0;
        ++pad;
        continue;
      }
      if (pad > 0) return std::nullopt;  // data after padding
      s[k] = sextet(c);
      if (s[k] < 0) return std::nullopt;
    }
    const std::uint32_t bits = (static_cast<std::uint32_t>(s[0]) << 18) | (static_cast<std::uint32_t>(s[1]) << 12) |
                               (static_cast<std::uint32_t>(s[2]) << 6) | static_cast<std::uint32_t>(s[3]);
    // Bits that the padding cuts off must be zero. "QQ==" gives 16, 16, 0, 0, so bits is 0x410000
    // and the result is the byte 0x41. "QR==" gives 0x411000, whose low 16 bits are not zero, and
    // is refused instead of decoding to the same byte.
    if ((pad == 1 && (bits & 0xFF) != 0) || (pad == 2 && (bits & 0xFFFF) != 0)) return std::nullopt;
    out.push_back(static_cast<unsigned char>(bits >> 16));
    if (pad < 2) out.push_back(static_cast<unsigned char>(bits >> 8));
    if (pad < 1) out.push_back(static_cast<unsigned char>(bits));
  }
  return out;
}

std::string encode_base64(std::span<const unsigned char> bytes) { return base64::encode(bytes.data(), bytes.size()); }

// Null can mean a wrong form, a missing library or a point that OpenSSL rejects;
// handshake_with_key tells these apart for its error text.
Pkey parse_p256_public_key(std::span<const unsigned char> sec1) {
  if (!has_sec1_form(sec1)) return nullptr;
  if (crypto() == nullptr) return nullptr;
  Owned<OSSL_PARAM_BLD> bld(ssl().OSSL_PARAM_BLD_new());
  if (!bld || !ssl().OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !ssl().OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, sec1.data(), sec1.size())) {
    return nullptr;
  }
  // Decoding the point checks that it lies on the curve.
  return key_from_params(bld.get(), EVP_PKEY_PUBLIC_KEY);
}

Pkey generate_p256_key() {
  if (crypto() == nullptr) return nullptr;
  Owned<EVP_PKEY_CTX> ctx(ssl().EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || ssl().EVP_PKEY_keygen_init(ctx.get()) <= 0 || ssl().EVP_PKEY_CTX_set_group_name(ctx.get(), "P-256") <= 0 ||
      ssl().EVP_PKEY_generate(ctx.get(), &key) <= 0) {
    return nullptr;
  }
  return Pkey(key);
}

// `scalar` is read as a big-endian number. The builder keeps pointers to what is pushed, so `priv`
// and both spans must stay alive until key_from_params has run.
Pkey p256_key_from_private(std::span<const unsigned char> scalar, std::span<const unsigned char> public_sec1) {
  if (crypto() == nullptr) return nullptr;
  Owned<BIGNUM> priv(ssl().BN_bin2bn(scalar.data(), static_cast<int>(scalar.size()), nullptr));
  Owned<OSSL_PARAM_BLD> bld(ssl().OSSL_PARAM_BLD_new());
  if (!priv || !bld || !ssl().OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0) ||
      !ssl().OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) ||
      !ssl().OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, public_sec1.data(), public_sec1.size())) {
    return nullptr;
  }
  return key_from_params(bld.get(), EVP_PKEY_KEYPAIR);
}

std::optional<std::vector<unsigned char>> uncompressed_public_key(EVP_PKEY* key) {
  if (key == nullptr || crypto() == nullptr) return std::nullopt;
  std::vector<unsigned char> out(65);
  std::size_t len = 0;
  // The uncompressed form is the byte 4 and two 32-byte coordinates, 65 bytes in all; a key that
  // encodes itself in another form is refused.
  if (ssl().EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, out.data(), out.size(), &len) != 1 ||
      len != 65 || out[0] != 4) {
    return std::nullopt;
  }
  return out;
}

// The ECDH secret is only the input of HKDF-SHA256, with kHkdfInfo as info and no salt. The other
// side must use the same inputs to reach the same key. Both local buffers are wiped on success and
// on failure; the returned copy is the caller's to wipe.
std::optional<SessionKey> derive_session_key(EVP_PKEY* own, EVP_PKEY* peer) {
  if (own == nullptr || peer == nullptr || crypto() == nullptr) return std::nullopt;
  std::array<unsigned char, 32> shared{};
  // Goes in as the room in the buffer and comes back as the length written, hence the comparison
  // at the end.
  std::size_t shared_len = shared.size();
  Owned<EVP_PKEY_CTX> ctx(ssl().EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  const bool agreed = ctx && ssl().EVP_PKEY_derive_init(ctx.get()) > 0 && ssl().EVP_PKEY_derive_set_peer(ctx.get(), peer) > 0 &&
                      ssl().EVP_PKEY_derive(ctx.get(), shared.data(), &shared_len) > 0 && shared_len == shared.size();

  std::optional<SessionKey> key;
  if (agreed) {
    Owned<EVP_KDF> kdf(ssl().EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    Owned<EVP_KDF_CTX> kctx(kdf ? ssl().EVP_KDF_CTX_new(kdf.get()) : nullptr);
    // OSSL_PARAM holds plain non-const pointers, so digest and info are local writable copies that
    // live until the derivation is done.
    char digest[] = "SHA256";
    std::string info(kHkdfInfo);
    const OSSL_PARAM params[] = {
        ssl().OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        ssl().OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, shared.data(), shared.size()),
        ssl().OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        ssl().OSSL_PARAM_construct_end(),
    };
    SessionKey out{};
    if (kctx && ssl().EVP_KDF_derive(kctx.get(), out.data(), out.size(), params) > 0) key = out;
    ssl().OPENSSL_cleanse(out.data(), out.size());
  }
  ssl().OPENSSL_cleanse(shared.data(), shared.size());
  return key;
}

// The counter stands big-endian in bytes 4 to 11 and bytes 0 to 3 stay zero: 258 (0x0102) puts 1
// in byte 10 and 2 in byte 11.
Nonce nonce_for(std::uint64_t counter) {
  Nonce nonce{};
  for (int i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(counter >> (56 - 8 * i));
  return nonce;
}

// The result is the ciphertext followed by the 16-byte tag. GCM does not pad, so 17 bytes of text
// give 33. The caller must not use one counter value twice under the same key.
std::optional<std::vector<unsigned char>> seal(const SessionKey& key, std::uint64_t counter,
                                               std::string_view plaintext) {
  if (crypto() == nullptr) return std::nullopt;
  const Nonce nonce = nonce_for(counter);
  Owned<EVP_CIPHER_CTX> ctx(ssl().EVP_CIPHER_CTX_new());
  std::vector<unsigned char> out(plaintext.size() + 16);
  int len = 0;
  int tail = 0;
  if (!ctx || ssl().EVP_EncryptInit_ex2(ctx.get(), ssl().EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1 ||
      ssl().EVP_EncryptUpdate(ctx.get(), out.data(), &len, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        static_cast<int>(plaintext.size())) != 1 ||
      ssl().EVP_EncryptFinal_ex(ctx.get(), out.data() + len, &tail) != 1 ||
      ssl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + plaintext.size()) != 1) {
    return std::nullopt;
  }
  return out;
}

// Reverse of seal() for the same key and counter. Fewer than 16 bytes cannot hold a tag and are
// refused; exactly 16 stand for an empty text.
std::optional<std::string> open(const SessionKey& key, std::uint64_t counter, std::span<const unsigned char> sealed) {
  if (sealed.size() < 16 || crypto() == nullptr) return std::nullopt;
  const Nonce nonce = nonce_for(counter);
  const std::size_t body = sealed.size() - 16;
  Owned<EVP_CIPHER_CTX> ctx(ssl().EVP_CIPHER_CTX_new());
  std::string out(body, '\0');
  int len = 0;
  int tail = 0;
  // The tag has to be set before the final call, which is the one that compares it. Update has
  // already written the decrypted text by then, so `out` is returned only after that comparison
  // succeeds.
  if (!ctx || ssl().EVP_DecryptInit_ex2(ctx.get(), ssl().EVP_aes_256_gcm(), key.data(), nonce.data(), nullptr) != 1 ||
      ssl().EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len, sealed.data(),
                        static_cast<int>(body)) != 1 ||
      ssl().EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, const_cast<unsigned char*>(sealed.data() + body)) != 1 ||
      ssl().EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(out.data()) + len, &tail) != 1) {
    return std::nullopt;
  }
  return out;
}

HandshakeResult handshake(const std::optional<json>& payload) {
  return handshake_with_key(payload, nullptr);
}

// A null `own` asks for a fresh key; a given one is used as it is and freed here. Each failure
// returns before the session is touched, so an earlier session stays in use.
HandshakeResult handshake_with_key(const std::optional<json>& payload, Pkey own) {
  const json* field = nullptr;
  if (payload && payload->is_object()) {
    if (auto it = payload->find("extensionPublicKey"); it != payload->end() && it->is_string()) field = &*it;
  }
  if (field == nullptr || field->get_ref<const std::string&>().empty()) return failure("extensionPublicKey is required");

  const auto raw = decode_base64_strict(field->get_ref<const std::string&>());
  if (!raw) return failure("Invalid extensionPublicKey base64");
  // The extension's key cannot be judged without the library: say what is missing
  // on this machine rather than blame the key.
  if (const auto& library = crypto_library(); library.table == nullptr) {
    return failure(std::string(kCryptoLibraryUnavailable) + library.failure);
  }
  // Old entries in this thread's queue would otherwise show up in the reason reported for this
  // key.
  ssl().ERR_clear_error();
  const Pkey peer = parse_p256_public_key(*raw);
  if (!peer) {
    // A library that cannot read even the curve's own base point (a configuration
    // without the EC algorithms, say) is at fault, not the extension's key.
    std::string reason = openssl_reason();
    // The reason was read before this line because the second parse can add errors of its own. A
    // wrong form is the sender's fault without any test; otherwise the base point decides between
    // the key and the library.
    if (!has_sec1_form(*raw) || parse_p256_public_key(kP256Generator)) {
      ssl().ERR_clear_error();
      return failure("Invalid extension public key (SEC1)");
    }
    ssl().ERR_clear_error();
    return failure(std::string(kCryptoCannotReadKey) + reason);
  }

  // One fresh scalar per handshake. Freeing the key clears the scalar (OpenSSL
  // frees private keys with BN_clear_free), so it never outlives this call.
  if (!own) own = generate_p256_key();
  if (!own) return failure(std::string(kCryptoCannotMakeKey) + openssl_reason());
  auto key = derive_session_key(own.get(), peer.get());
  if (!key) return failure("HKDF expand failed");
  const auto public_key = uncompressed_public_key(own.get());
  own.reset();
  if (!public_key) {
    ssl().OPENSSL_cleanse(key->data(), key->size());
    return failure("HKDF expand failed");
  }

  {
    auto& cell = session_cell();
    std::lock_guard guard(cell.lock);
    // Assigning the new state would overwrite the old key without a guaranteed wipe, so it is
    // cleansed first. The new key starts again at counter 0.
    if (cell.state) ssl().OPENSSL_cleanse(cell.state->session_key.data(), cell.state->session_key.size());
    cell.state = NmCryptoState{*key, 0};
  }
  ssl().OPENSSL_cleanse(key->data(), key->size());
  return {true, json{{"desktopPublicKey", encode_base64(*public_key)}}};
}

// Does nothing while there is no session.
void set_message_counter_for_testing(std::uint64_t counter) {
  auto& cell = session_cell();
  std::lock_guard guard(cell.lock);
  if (cell.state) cell.state->message_counter = counter;
}

// Nothing means no session, a user key that is not UTF-8 or a failed seal; the result does not say
// which. The lock is held to the end so that a handshake cannot swap the key between taking the
// number and sealing.
std::optional<json> encrypt_user_key_payload_if_session(std::string_view user_key) {
  auto& cell = session_cell();
  std::lock_guard guard(cell.lock);
  if (!cell.state) return std::nullopt;
  // The number is taken before the steps that can fail, so a failure uses it up: if the first call
  // after a handshake fails with 0, the next one seals with 1.
  const std::uint64_t n = cell.state->message_counter;
  if (n != std::numeric_limits<std::uint64_t>::max()) cell.state->message_counter = n + 1;

  std::string plaintext;
  try {
    plaintext = json{{"userKey", user_key}}.dump();
  } catch (const json::exception&) {
    return std::nullopt;
  }
  const auto sealed = seal(cell.state->session_key, n, plaintext);
  ssl().OPENSSL_cleanse(plaintext.data(), plaintext.size());
  if (!sealed) return std::nullopt;
  // "nonce" carries the counter, not the 12 bytes; the receiver rebuilds them as nonce_for does.
  // For the user key "abc" the plaintext {"userKey":"abc"} has 17 bytes, the sealed form 33 and
  // its base64 text 44 characters.
  return json{{"ciphertext", encode_base64(*sealed)}, {"nonce", n}};
}

}  // namespace native_ipc
