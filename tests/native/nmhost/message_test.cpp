// The wire records: which texts decode as a `Request`, the answers' exact
// text, e-mail normalisation, and the watcher's state table.

#include "nm/message.h"

#include <gtest/gtest.h>

#include "nm/keychain_watcher.h"

namespace {

using Json = nlohmann::json;

// Text for a request that is `levels` deep in all: nested(127) is the object plus 126 arrays, one
// inside the next. `levels` must be at least 1, because `levels - 1` becomes a string length and a
// negative count would turn into a huge one.
std::string nested(int levels) {
  // The request itself is the outermost level; the payload holds the rest.
  std::string inner = std::string(levels - 1, '[') + std::string(levels - 1, ']');
  // At one level `inner` is empty and would leave the payload key without a value, which is not
  // JSON, so `null` fills the place.
  return R"({"v":1,"type":"PING","payload":)" + (levels > 1 ? inner : "null") + "}";
}

struct DecodeCase {
  const char* name;
  // A std::string rather than a literal pointer, since some rows build their text at run time.
  std::string text;
  bool valid;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase. Without it a failure would print the struct's raw bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }
class DecodeRequest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeRequest, AcceptsOnlyTheTwoForms) {
  // Only the start of the text goes into the message, because the nested rows run to hundreds of
  // brackets.
  EXPECT_EQ(nm::decode_request(GetParam().text).has_value(), GetParam().valid) << GetParam().text.substr(0, 200);
}

// The accepted rows come first, then the refused ones. Several pairs mark a boundary: 127 levels
// pass and 128 fail, `v` 255 passes and 256 fails, four array elements pass while two or five
// fail. A repeated key is refused for `v`, `type` and `payload`, even when both values agree, but
// an unknown key may repeat.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeRequest,
    testing::Values(
        DecodeCase{"object", R"({"v":1,"type":"PING"})", true},
        DecodeCase{"keys in any order with extras", R"({"x":[1],"payload":{},"id":"a","type":"T","v":0})", true},
        DecodeCase{"white space around", " \t\r\n{\"v\":1,\"type\":\"PING\"}\n ", true},
        DecodeCase{"v 255", R"({"v":255,"type":"PING"})", true},
        DecodeCase{"v 7", R"({"v":7,"type":"PING"})", true},
        DecodeCase{"id null", R"({"v":1,"type":"PING","id":null})", true},
        DecodeCase{"array of four", R"([1,"PING","a",null])", true},
        DecodeCase{"array of four, id null", R"([1,"PING",null,{"email":"a"}])", true},
        DecodeCase{"127 levels", nested(127), true},
        DecodeCase{"unknown key repeated", R"({"v":1,"type":"PING","x":1,"x":2})", true},
        DecodeCase{"128 levels", nested(128), false},
        DecodeCase{"not JSON", "PING", false},
        DecodeCase{"trailing text", R"({"v":1,"type":"PING"}x)", false},
        DecodeCase{"two values", R"({"v":1,"type":"PING"} {})", false},
        DecodeCase{"byte-order mark", "\xEF\xBB\xBF{\"v\":1,\"type\":\"PING\"}", false},
        DecodeCase{"comment", R"({"v":1,/*x*/"type":"PING"})", false},
        DecodeCase{"no v", R"({"type":"PING"})", false},
        DecodeCase{"no type", R"({"v":1})", false},
        DecodeCase{"id a number", R"({"v":1,"type":"PING","id":3})", false},
        DecodeCase{"v 256", R"({"v":256,"type":"PING"})", false},
        DecodeCase{"v negative", R"({"v":-1,"type":"PING"})", false},
        DecodeCase{"v a float", R"({"v":1.0,"type":"PING"})", false},
        DecodeCase{"v a string", R"({"v":"1","type":"PING"})", false},
        DecodeCase{"type a number", R"({"v":1,"type":1})", false},
        DecodeCase{"type null", R"({"v":1,"type":null})", false},
        DecodeCase{"v twice", R"({"v":1,"v":1,"type":"PING"})", false},
        DecodeCase{"type twice", R"({"v":1,"type":"PING","type":"PING"})", false},
        DecodeCase{"payload twice", R"({"v":1,"type":"PING","payload":1,"payload":2})", false},
        DecodeCase{"array of two", R"([1,"PING"])", false},
        DecodeCase{"array of five", R"([1,"PING",null,null,null])", false},
        DecodeCase{"a string", R"("PING")", false},
        DecodeCase{"invalid UTF-8", "{\"v\":1,\"type\":\"P\xFF\"}", false},
        DecodeCase{"lone surrogate", R"({"v":1,"type":"\ud800"})", false}),
    [](const auto& info) {
      // A parameterised test's name may hold only letters, digits and underscores, and must be
      // unique in the suite. "id null" becomes "id_null", so two rows must not differ in
      // punctuation alone. The cast matters because isalnum is undefined for negative char values.
      std::string n = info.param.name;
      for (char& c : n) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return n;
    });

TEST(Request, FieldsAreRead) {
  const auto r = nm::decode_request(R"({"payload":null,"id":"x","type":"HAS_USER_KEY","v":9})");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->v, 9);
  EXPECT_EQ(r->type, "HAS_USER_KEY");
  EXPECT_EQ(r->id, "x");
  EXPECT_FALSE(r->payload) << "null counts as absent";
}

// An unrecognised type is still a valid request: decoding succeeds, `type` keeps the text as sent
// and `kind` becomes `unknown`. Matching is exact, so lower case or a trailing space is enough to
// miss.
TEST(Request, TypeIsDecodedOnceByExactName) {
  using nm::RequestType;
  const std::pair<const char*, RequestType> cases[] = {
      {"HANDSHAKE", RequestType::handshake},
      {"REMOVE_USER_KEY", RequestType::remove_user_key},
      {"ping", RequestType::unknown},
      {"PING ", RequestType::unknown},
      {"", RequestType::unknown},
  };
  for (const auto& [type, kind] : cases) {
    const auto r = nm::decode_request(Json{{"v", 1}, {"type", type}}.dump());
    ASSERT_TRUE(r) << type;
    EXPECT_EQ(r->type, type);
    EXPECT_EQ(r->kind, kind) << type;
  }
}

TEST(Response, CompactWithFixedTopLevelOrderAndSortedPayload) {
  EXPECT_EQ(nm::serialize_response(nm::answer("a", Json{{"status", "ok"}})),
            R"({"v":1,"type":"response","id":"a","payload":{"status":"ok"}})");
  // The nonce is put in first yet comes out second, since nlohmann::json keeps object keys sorted.
  // The outer keys are not in alphabetical order, so they can't simply be dumped from such an
  // object. A missing id is written as null, not left out.
  EXPECT_EQ(nm::serialize_response(nm::answer(std::nullopt, Json{{"nonce", 0}, {"ciphertext", "c"}})),
            R"({"v":1,"type":"response","id":null,"payload":{"ciphertext":"c","nonce":0}})");
  EXPECT_EQ(nm::serialize_response(nm::error_answer("\"", "Unknown request type")),
            R"({"v":1,"type":"error","id":"\"","payload":{"message":"Unknown request type"}})");
  // A lone 0xFF byte is not UTF-8 and can't be written as JSON text; the caller gets nullopt
  // instead of an exception.
  EXPECT_EQ(nm::serialize_response(nm::answer(std::nullopt, Json{{"userKey", "\xFF"}})), std::nullopt);
}

TEST(Email, NormalisedByTrimmingUnicodeSpaceAndLoweringAscii) {
  // The second row trims a no-break space, an ideographic space and a line separator. Literals are
  // split where the next letter is a hex digit: "\x80" directly followed by "bob" would read the b
  // as part of the escape.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"  Alice@Example.COM\t\n", "alice@example.com"},
      {"\xC2\xA0\xE3\x80\x80" "bob@x.io\xE2\x80\xA8", "bob@x.io"},
      {"\xC3\x89MILE@x.io", "\xC3\x89mile@x.io"},  // É stays
      {" \xE2\x80\x8B" "a@b ", "\xE2\x80\x8B" "a@b"},  // a zero-width space is not white space
      {" \t ", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(nm::normalize_email(in), out) << in;
}

// The host serves the accounts the desktop files user keys under and nothing
// else that shares the service with them.
TEST(Email, OnlyAnAddressNamesAnAccountOfTheHost) {
  // True means refused. An address passes with exactly one @, something before it, no white space,
  // and a dot in the domain with text on both sides. For "a@.b.c" the first dot has nothing before
  // it, but the second stands between b and c, so the account is accepted.
  const std::vector<std::pair<std::string, bool>> reserved = {
      {"session_bundle_v1", true},
      {"__tornvale_availability_check__", true},
      {"alice@example.com", false},
      {"a.b+c@mail.example.co", false},
      {"\xC3\x89mile@\xC3\xA9" "cole.fr", false},
      {"a@.b.c", false},  // the domain's inner dot is the second one
      {"", false},        // the key store refuses it with its own text
      {"alice@example", true},
      {"alice@example.", true},
      {"alice@.com", true},
      {"@example.com", true},
      {"alice", true},
      {"a@b@example.com", true},
      {"al ice@example.com", true},
      {"alice@exa\tmple.com", true},
      {"alice\xC2\xA0@example.com", true},  // white space beyond ASCII too
  };
  for (const auto& [account, refused] : reserved) EXPECT_EQ(nm::is_reserved_account(account), refused) << account;
}

TEST(Watcher, StateTable) {
  using nm::LastState;
  struct Row {
    LastState last;
    bool found;
    std::optional<std::string_view> event;
    LastState next;
  };
  // Each of the three states is paired with both findings. The first look only settles the state
  // and reports nothing; after that an event comes only with a change. Starting undetermined, the
  // findings false, true, true, false give no event, DESKTOP_UNLOCKED, no event, DESKTOP_LOCKED.
  const Row rows[] = {
      {LastState::undetermined, true, std::nullopt, LastState::unlocked},
      {LastState::undetermined, false, std::nullopt, LastState::locked},
      {LastState::locked, true, "DESKTOP_UNLOCKED", LastState::unlocked},
      {LastState::locked, false, std::nullopt, LastState::locked},
      {LastState::unlocked, true, std::nullopt, LastState::unlocked},
      {LastState::unlocked, false, "DESKTOP_LOCKED", LastState::locked},
  };
  for (const auto& row : rows) {
    const auto step = nm::watch_step(row.last, row.found);
    EXPECT_EQ(step.event, row.event);
    EXPECT_EQ(step.next, row.next);
  }
}

}  // namespace
