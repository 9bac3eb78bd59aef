// The session crypto against vectors computed independently (Python's
// `cryptography` package) for fixed key pairs.

#include "nm/native_ipc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using native_ipc::decode_base64_strict;
using Json = nlohmann::json;

// Reads two digits per byte, so "c9" gives 201. An odd last digit is dropped, and writing the
// bound as `i + 1` keeps empty text from wrapping the unsigned size.
std::vector<unsigned char> hex(std::string_view text) {
  std::vector<unsigned char> out;
  for (std::size_t i = 0; i + 1 < text.size(); i += 2) out.push_back(static_cast<unsigned char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
  return out;
}

// The values from here to kCiphertextMax belong together. Changing either key pair or the user key
// means computing the dependent values again with an independent tool; copying them from this
// code's output would make the tests prove nothing.
const auto kHostScalar = hex("c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721");
const auto kHostPublic = hex(
    "0460fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb67903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299");
constexpr const char* kHostPublicB64 = "BGD+1LolWp0xyWHrdMY1bWjASbiSO2H6bOZpYi5g8p+2eQP+EAi4vJmkGunpVii8ZPLxsgwtfp9Rd6PClNRGIpk=";
constexpr const char* kExtensionPublicB64 = "BOJm3f3BJmjbMNTKPo93SUMsQWBE8tK4wQvz1AEq7/qKv6hkBKLp/+Z9R8WH73qXp/RWuGO00Cz8aSiXOrWxyzk=";
// The same point as kExtensionPublicB64 in SEC1 compressed form: X and the parity of Y in 33
// bytes, hence 44 characters instead of 88.
constexpr const char* kExtensionCompressedB64 = "A+Jm3f3BJmjbMNTKPo93SUMsQWBE8tK4wQvz1AEq7/qK";
const auto kSessionKey = hex("a902ecee671ff507d56e88de43c4e25bc62b4c3cc144ee49f0c2d435ce293e1e");
constexpr const char* kUserKey = "dXNlci1rZXk=";
// The three ciphertexts share key and plaintext and differ only in the counter: 0, 1 and the
// largest 64-bit value.
constexpr const char* kCiphertext0 = "5jnD2eTMm2vgs6ii0/Ffwqt4K4IwEIi5d6RnBwi6AiG4fLNDJSRciv2a";
constexpr const char* kCiphertext1 = "xCRXukOlOjpBXvYhmpM4T/PxkER8MV5b6mnHxq7U/XcUOa0C9kvqHAHY";
constexpr const char* kCiphertextMax = "YmtQpUnfBO6+1NoL2mAMAzpkQIt7zxmGjYmlW/BPtRnXGTH66spt17FR";

native_ipc::Pkey host_key() { return native_ipc::p256_key_from_private(kHostScalar, kHostPublic); }

Json handshake_payload(const char* key) { return Json{{"extensionPublicKey", key}}; }

TEST(NativeIpc, FixedKeysGiveTheKnownSessionKeyForBothPointEncodings) {
  // Both encodings name one point, so they must lead to the same session key.
  for (const char* encoded : {kExtensionPublicB64, kExtensionCompressedB64}) {
    SCOPED_TRACE(encoded);
    const auto peer = native_ipc::parse_p256_public_key(*decode_base64_strict(encoded));
    ASSERT_TRUE(peer);
    const auto own = host_key();
    ASSERT_TRUE(own);
    const auto key = native_ipc::derive_session_key(own.get(), peer.get());
    ASSERT_TRUE(key);
    EXPECT_EQ(std::vector<unsigned char>(key->begin(), key->end()), kSessionKey);
  }
}

// The session and its counter live inside native_ipc and outlast a test. Each test that encrypts
// therefore makes its own handshake first, which also sets the counter back to 0.
TEST(NativeIpc, EnvelopesCarryTheCounterAsNonceAndDecryptToTheUserKey) {
  const auto answer = native_ipc::handshake_with_key(handshake_payload(kExtensionPublicB64), host_key());
  ASSERT_TRUE(answer.ok) << answer.payload;
  EXPECT_EQ(answer.payload, (Json{{"desktopPublicKey", kHostPublicB64}}));

  EXPECT_EQ(native_ipc::encrypt_user_key_payload_if_session(kUserKey), (Json{{"ciphertext", kCiphertext0}, {"nonce", 0}}));
  EXPECT_EQ(native_ipc::encrypt_user_key_payload_if_session(kUserKey), (Json{{"ciphertext", kCiphertext1}, {"nonce", 1}}));

  // Opens the second envelope with the independently computed key, not one fetched from the
  // session.
  native_ipc::SessionKey key{};
  std::copy(kSessionKey.begin(), kSessionKey.end(), key.begin());
  const auto sealed = decode_base64_strict(kCiphertext1);
  const std::string plaintext = R"({"userKey":"dXNlci1rZXk="})";
  // The plaintext has 26 bytes and the sealed form 42; the extra 16 are the authentication tag.
  ASSERT_EQ(sealed->size(), plaintext.size() + 16);
  EXPECT_EQ(native_ipc::open(key, 1, *sealed), plaintext);
  // The nonce takes part in authentication, so the wrong counter yields nullopt and not garbled
  // text.
  EXPECT_EQ(native_ipc::open(key, 0, *sealed), std::nullopt);
}

TEST(NativeIpc, CounterSaturatesAtItsLargestValue) {
  ASSERT_TRUE(native_ipc::handshake_with_key(handshake_payload(kExtensionPublicB64), host_key()).ok);
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // Has to follow the handshake, which would otherwise reset the counter to 0.
  native_ipc::set_message_counter_for_testing(kMax);
  // The second pass shows that the counter stays at its maximum and does not wrap to 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(native_ipc::encrypt_user_key_payload_if_session(kUserKey), (Json{{"ciphertext", kCiphertextMax}, {"nonce", kMax}}));
  }
}

TEST(NativeIpc, FailedHandshakeKeepsTheSessionAndANewOneRestartsTheCounter) {
  ASSERT_TRUE(native_ipc::handshake_with_key(handshake_payload(kExtensionPublicB64), host_key()).ok);
  EXPECT_EQ(native_ipc::encrypt_user_key_payload_if_session(kUserKey)->at("nonce"), 0);
  // "AAAA" is valid base64 but its three bytes are no curve point, so the handshake fails late.
  // The next nonce is 1, which shows that the old session went on undisturbed.
  EXPECT_FALSE(native_ipc::handshake(handshake_payload("AAAA")).ok);
  EXPECT_EQ(native_ipc::encrypt_user_key_payload_if_session(kUserKey)->at("nonce"), 1);

  const auto fresh = native_ipc::handshake(handshake_payload(kExtensionPublicB64));
  ASSERT_TRUE(fresh.ok);
  const auto again = native_ipc::handshake(handshake_payload(kExtensionPublicB64));
  ASSERT_TRUE(again.ok);
  // handshake() makes a new key pair each time, so the same extension key gets two different
  // answers.
  EXPECT_NE(fresh.payload, again.payload);
  const auto& text = again.payload.at("desktopPublicKey").get_ref<const std::string&>();
  // An uncompressed point is 65 bytes: the marker 4, then X and Y of 32 bytes each. Base64 turns
  // that into 22 groups of four, or 88 characters.
  EXPECT_EQ(text.size(), 88u);
  const auto raw = decode_base64_strict(text);
  ASSERT_EQ(raw->size(), 65u);
  EXPECT_EQ((*raw)[0], 4);
  const auto envelope = native_ipc::encrypt_user_key_payload_if_session(kUserKey);
  EXPECT_EQ(envelope->at("nonce"), 0);
  // Counter and plaintext match those of kCiphertext0, so a different ciphertext can only come
  // from a new session key.
  EXPECT_NE(envelope->at("ciphertext"), kCiphertext0);
}

struct HandshakeCase {
  const char* name;
  // nullopt stands for a request without a payload, which differs from a payload of the wrong JSON
  // type.
  std::optional<Json> payload;
  const char* error;
};
void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.name; }
class HandshakeErrors : public testing::TestWithParam<HandshakeCase> {};

TEST_P(HandshakeErrors, AnswerTheirText) {
  const auto result = native_ipc::handshake(GetParam().payload);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.payload, (Json{{"message", GetParam().error}}));
}

// Holds the base64 text, not decoded bytes, as a std::string so that the table can cut and join
// it.
const std::string kExtensionRaw = std::string(kExtensionPublicB64);
// Text without "=" comes back whole, because find then returns npos.
std::string without_padding(std::string s) { return s.substr(0, s.find('=')); }
// Padding is kept, so the alphabet is the only thing wrong with the result.
std::string url_safe(std::string s) {
  for (char& c : s) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return s;
}
// Drops the leading marker byte, leaving 64 bytes that are valid base64 but no SEC1 encoding.
std::string raw_xy_b64() {
  auto raw = *decode_base64_strict(kExtensionPublicB64);
  return native_ipc::encode_base64(std::vector<unsigned char>(raw.begin() + 1, raw.end()));
}
// Flips the lowest bit of Y, the last of the 65 bytes. Length and marker stay right, so only the
// curve equation can refuse it.
std::string off_curve_b64() {
  auto raw = *decode_base64_strict(kExtensionPublicB64);
  raw[64] ^= 1;
  return native_ipc::encode_base64(raw);
}

// The rows follow three stages: a non-empty string must be there, it must be strict base64, and
// its bytes must be a usable point. The line break falls after 44 characters, a whole number of
// groups, so the newline itself is the only fault. "AA==" is the single zero byte that SEC1 uses
// for infinity.
INSTANTIATE_TEST_SUITE_P(
    Table, HandshakeErrors,
    testing::Values(
        HandshakeCase{"no payload", std::nullopt, "extensionPublicKey is required"},
        HandshakeCase{"payload a string", Json("BOJm"), "extensionPublicKey is required"},
        HandshakeCase{"payload an array", Json::array({kExtensionPublicB64}), "extensionPublicKey is required"},
        HandshakeCase{"key missing", Json::object(), "extensionPublicKey is required"},
        HandshakeCase{"key empty", Json{{"extensionPublicKey", ""}}, "extensionPublicKey is required"},
        HandshakeCase{"key a number", Json{{"extensionPublicKey", 4}}, "extensionPublicKey is required"},
        HandshakeCase{"no padding", Json{{"extensionPublicKey", without_padding(kExtensionRaw)}}, "Invalid extensionPublicKey base64"},
        HandshakeCase{"url-safe alphabet", Json{{"extensionPublicKey", url_safe(kExtensionRaw)}}, "Invalid extensionPublicKey base64"},
        HandshakeCase{"line break", Json{{"extensionPublicKey", kExtensionRaw.substr(0, 44) + "\n" + kExtensionRaw.substr(44)}}, "Invalid extensionPublicKey base64"},
        HandshakeCase{"unused bits set", Json{{"extensionPublicKey", "AB=="}}, "Invalid extensionPublicKey base64"},
        HandshakeCase{"raw X and Y", Json{{"extensionPublicKey", raw_xy_b64()}}, "Invalid extension public key (SEC1)"},
        HandshakeCase{"point off the curve", Json{{"extensionPublicKey", off_curve_b64()}}, "Invalid extension public key (SEC1)"},
        HandshakeCase{"point at infinity", Json{{"extensionPublicKey", "AA=="}}, "Invalid extension public key (SEC1)"}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

// The valid texts are the canonical form: encoding what they decode to gives them back.
TEST(NativeIpc, StrictBase64) {
  // "Zg==" carries 12 bits, of which "f" uses 8 and the other four are zero. "Zh==" would give the
  // same byte but leaves a one among the unused bits, so it is refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"}, {"Zm9vYmE=", "fooba"},
      {"Zm9vYmFy", "foobar"}, {"/+8=", "\xff\xef"},
      {"Zg=", std::nullopt}, {"Zg", std::nullopt}, {"Zh==", std::nullopt}, {"Zm9=", std::nullopt},
      {"Z===", std::nullopt}, {"=Zg=", std::nullopt}, {"Zg==Zg==", std::nullopt}, {" Zg==", std::nullopt},
      {"Zm9v\r\n", std::nullopt}, {"Zm-v", std::nullopt}, {"Zm_v", std::nullopt}};
  for (const auto& [text, expected] : cases) {
    SCOPED_TRACE(text);
    const auto decoded = decode_base64_strict(text);
    // An ASSERT, since the lines below dereference `expected` on the strength of it.
    ASSERT_EQ(decoded.has_value(), expected.has_value());
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *expected);
      EXPECT_EQ(native_ipc::encode_base64(*decoded), text);
    }
  }
}

TEST(NativeIpc, NonceIsFourZeroBytesThenTheBigEndianCounter) {
  // Each counter byte has a different value, so a swapped order would show. Counter 1 would give
  // eleven zero bytes and then a 1.
  EXPECT_EQ(native_ipc::nonce_for(0x0102030405060708ULL), (native_ipc::Nonce{0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
