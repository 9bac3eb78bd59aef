// KeyStore against the real gnome-keyring of the test session.

#include "services/key_store.h"

#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using key_store::KeyStore;
using namespace keystore_test;

// Shows that the account limit counts bytes, not characters: 170 of these make 510 bytes and are
// accepted, while 171 make 513 and are refused.
std::string three_byte_chars(std::size_t count) {
  std::string s;
  for (std::size_t i = 0; i < count; ++i) s += "\xe2\x82\xac";  // U+20AC, three bytes
  return s;
}

// `retrieve` has three outcomes: an error, success without a value for an account that has no
// item, and success with a value. The outer check therefore covers the call and the inner one the
// presence of a secret.
TEST(KeyStore, StoresReadsOverwritesAndRemoves) {
  const KeyStore ks;
  const auto account = unique_account("round-trip");

  auto missing = ks.retrieve(account);
  ASSERT_TRUE(missing.has_value()) << missing.error();
  EXPECT_FALSE(missing->has_value());

  ASSERT_TRUE(ks.store(account, "first").has_value());
  ASSERT_TRUE(ks.store(account, "second").has_value());
  auto read = ks.retrieve(account);
  ASSERT_TRUE(read.has_value()) << read.error();
  // The fallback text makes a missing value show up as a plain mismatch instead of dereferencing
  // an empty optional.
  EXPECT_EQ(read->value_or("<none>"), "second");
  // Overwriting keeps one item, holding the later value.
  EXPECT_EQ(items_of(account).size(), 1u);

  ASSERT_TRUE(ks.remove(account).has_value());
  EXPECT_TRUE(items_of(account).empty());
  auto gone = ks.retrieve(account);
  ASSERT_TRUE(gone.has_value());
  EXPECT_FALSE(gone->has_value());
  // Removing what is not there succeeds, again and again.
  EXPECT_TRUE(ks.remove(account).has_value());
  EXPECT_TRUE(ks.remove(account).has_value());
}

// Reads the stored item back through libsecret rather than `KeyStore`. Other clients find it by
// `service`, `username` and `target`, as `secret_tool_lookup` does, so a change to these values
// would hide stored secrets from them.
TEST(KeyStore, WritesTheItemForm) {
  const KeyStore ks;
  const auto account = unique_account("form");
  // The last two bytes form one UTF-8 character, so a change of encoding on the way would show in
  // the byte comparison below.
  ASSERT_TRUE(ks.store(account, "s3cret \xc3\xa4").has_value());

  const auto items = items_of(account);
  ASSERT_EQ(items.size(), 1u);
  const auto& item = items[0];
  EXPECT_EQ(item.attributes.at("service"), "io.tornvale.desktop");
  EXPECT_EQ(item.attributes.at("username"), account);
  EXPECT_EQ(item.attributes.at("target"), "default");
  EXPECT_FALSE(item.attributes.at("application").empty());
  EXPECT_EQ(item.content_type, "text/plain");
  EXPECT_EQ(item.secret, "s3cret \xc3\xa4");
  EXPECT_EQ(item.collection, default_collection_path());
  // Only the start of the label and its closing bracket are fixed; the text between the brackets
  // is left open.
  const std::string prefix = account + "@io.tornvale.desktop:default (";
  EXPECT_EQ(item.label.substr(0, prefix.size()), prefix);
  EXPECT_EQ(item.label.back(), ')');
  ASSERT_TRUE(ks.remove(account).has_value());
}

// After the overwrite there is still one item, and its `application` still reads `other-client`:
// `store` gives the matching item a new secret and leaves that attribute as it was.
TEST(KeyStore, FindsOverwritesAndRemovesItemsOfAnotherClient) {
  const KeyStore ks;
  const auto account = unique_account("foreign");
  secret_tool_store(account, "from elsewhere");

  auto read = ks.retrieve(account);
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->value_or("<none>"), "from elsewhere");

  ASSERT_TRUE(ks.store(account, "ours now").has_value());
  EXPECT_EQ(secret_tool_lookup(account).value_or("<none>"), "ours now");
  const auto items = items_of(account);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].attributes.at("application"), "other-client");

  ASSERT_TRUE(ks.remove(account).has_value());
  EXPECT_FALSE(secret_tool_lookup(account).has_value());
}

// `store` refuses an empty secret and anything above 8192 bytes, yet `retrieve` must return both
// an empty and a 9000-byte secret when another client wrote them. Bytes that are not UTF-8 are a
// read failure, not a missing item.
TEST(KeyStore, ReadsBackWhatAnotherClientStoredAsIs) {
  const KeyStore ks;
  struct Case {
    const char* tag;
    std::string stored;
    std::optional<std::string> read;  // none: the read fails
  };
  const Case cases[] = {
      {"empty", "", std::string()},
      {"longer-than-we-write", std::string(9000, 'l'), std::string(9000, 'l')},
      {"not-utf8", "\xff\xfe\xfd", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    const auto account = unique_account(c.tag);
    foreign_store(account, c.stored);
    const auto read = ks.retrieve(account);
    if (c.read) {
      ASSERT_TRUE(read.has_value()) << read.error();
      ASSERT_TRUE(read->has_value()) << "an empty secret is not a missing one";
      EXPECT_EQ((*read)->size(), c.read->size());
      // Comparing inside EXPECT_TRUE keeps 9000 bytes out of a failure message; the size check
      // before it gives a readable hint.
      EXPECT_TRUE(**read == *c.read);
    } else {
      ASSERT_FALSE(read.has_value());
      EXPECT_EQ(read.error(), "Failed to retrieve secret from keychain");
    }
    // Removal also has to work for the item whose secret could not be read.
    ASSERT_TRUE(ks.remove(account).has_value());
  }
}

TEST(KeyStore, SeveralMatchingItemsFailEveryOperation) {
  const KeyStore ks;
  const auto account = unique_account("twice");
  // Two items with the same lookup attributes; only "application" differs.
  secret_tool_store(account, "one", "client-a");
  secret_tool_store(account, "two", "client-b");
  ASSERT_EQ(items_of(account).size(), 2u);

  const auto read = ks.retrieve(account);
  ASSERT_FALSE(read.has_value());
  EXPECT_EQ(read.error(), "Failed to retrieve secret from keychain");
  const auto stored = ks.store(account, "three");
  ASSERT_FALSE(stored.has_value());
  EXPECT_EQ(stored.error(), "Failed to store secret in keychain");
  const auto removed = ks.remove(account);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "Failed to remove secret from keychain");

  // A failed `store` must not have overwritten either item before it gave up.
  for (const auto& item : items_of(account)) EXPECT_NE(item.secret, "three");
  ASSERT_EQ(run_tool({"secret-tool", "clear", "service", kService, "username", account}).status, 0);
}

enum class Op { store, retrieve, remove };

// One call at or near a limit. `secret` is used by `Op::store` only, and an `error` ending in a
// space is compared as a prefix.
struct LimitCase {
  const char* name;
  Op op;
  std::string account;
  std::string secret;
  std::string error;  // empty: accepted
};

// GoogleTest finds this through argument-dependent lookup and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class KeyStoreLimits : public testing::TestWithParam<LimitCase> {};

// The account is checked before the secret: with 513 account bytes and an empty secret, the
// expected error is "Account too long".
TEST_P(KeyStoreLimits, CheckedInOrder) {
  const auto& c = GetParam();
  const KeyStore ks;
  // Every accepted case has an account of its own (the cases run in parallel).
  const std::string& account = c.account;
  // Stays empty when the call succeeds, so one comparison with `c.error` covers accepted and
  // refused cases alike.
  std::string error;
  switch (c.op) {
    case Op::store: {
      const auto r = ks.store(account, c.secret);
      if (!r) error = r.error();
      break;
    }
    case Op::retrieve: {
      const auto r = ks.retrieve(account);
      if (!r) error = r.error();
      break;
    }
    case Op::remove: {
      const auto r = ks.remove(account);
      if (!r) error = r.error();
      break;
    }
  }
  // The `empty` test must come first, since `back()` on an empty string is undefined.
  if (!c.error.empty() && c.error.back() == ' ') {
    EXPECT_EQ(error.substr(0, c.error.size()), c.error);
    EXPECT_EQ(error.find(c.account), std::string::npos) << "the account must not appear in the error";
  } else {
    EXPECT_EQ(error, c.error);
  }
  // An accepted secret must come back byte for byte, including one with a NUL inside. The removal
  // keeps the item from staying behind in the shared keyring.
  if (c.error.empty() && c.op == Op::store) {
    const auto read = ks.retrieve(account);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->value_or("<none>"), c.secret);
    EXPECT_TRUE(ks.remove(account).has_value());
  }
}

// The limits are tried on both sides: 512 and 513 account bytes, 8192 and 8193 secret bytes. The
// rows that share `acct` are refused, so they never compete for one item. The explicit lengths 3
// and 8 keep the bytes after the NUL, where a string built from the bare literal would end. The
// names become part of the test names, so they must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyStoreLimits,
    testing::Values(
        LimitCase{"account_512_bytes", Op::store, std::string(512, 'a'), "s", ""},
        LimitCase{"account_513_bytes", Op::store, std::string(513, 'a'), "s", "Account too long"},
        LimitCase{"account_171_three_byte_chars", Op::store, three_byte_chars(171), "s", "Account too long"},
        LimitCase{"account_170_three_byte_chars", Op::store, three_byte_chars(170), "s", ""},
        LimitCase{"retrieve_513", Op::retrieve, std::string(513, 'a'), "", "Account too long"},
        LimitCase{"remove_513", Op::remove, std::string(513, 'a'), "", "Account too long"},
        LimitCase{"empty_account_empty_secret", Op::store, "", "", "Account cannot be empty"},
        LimitCase{"long_account_empty_secret", Op::store, std::string(513, 'a'), "", "Account too long"},
        LimitCase{"retrieve_empty", Op::retrieve, "", "", "Account cannot be empty"},
        LimitCase{"remove_empty", Op::remove, "", "", "Account cannot be empty"},
        LimitCase{"secret_empty", Op::store, "acct", "", "Secret cannot be empty"},
        LimitCase{"secret_8192_bytes", Op::store, std::string(40, 'b'), std::string(8192, 's'), ""},
        LimitCase{"secret_8193_bytes", Op::store, "acct", std::string(8193, 's'), "Secret too large"},
        LimitCase{"secret_with_nul", Op::store, std::string(40, 'c'), std::string("a\0b", 3), ""},
        // What the Secret Service cannot carry is refused before the bus is touched.
        LimitCase{"account_with_nul", Op::store, std::string("nul\0acct", 8), "s", "Keyring error: "},
        LimitCase{"account_not_utf8", Op::retrieve, "bad\xff-acct", "", "Keyring error: "}),
    [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// Host mode calls KeyStore from its request loop and its watcher at the same time.
TEST(KeyStore, ServesThreadsAtTheSameTime) {
  const KeyStore ks;
  const auto base = unique_account("thread");
  // Sized before the threads start and not resized afterwards, so each thread can write its own
  // element without a lock.
  std::vector<std::string> failures(4);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < failures.size(); ++t) {
    // `t` is captured by value because the loop changes it while the threads run. Each thread has
    // an account of its own, so a foreign value in a read means that calls got mixed up inside the
    // shared `KeyStore`.
    threads.emplace_back([&, t] {
      const auto account = base + "-" + std::to_string(t);
      for (int i = 0; i < 15 && failures[t].empty(); ++i) {
        const auto secret = "value-" + std::to_string(t) + "-" + std::to_string(i);
        if (!ks.store(account, secret)) failures[t] = "store failed";
        const auto read = ks.retrieve(account);
        if (!read || read->value_or("") != secret) failures[t] = "read back another value";
      }
      if (!ks.remove(account)) failures[t] = "remove failed";
    });
  }
  // The joins must come before `failures` is read; the expectations then run on the test's own
  // thread.
  for (auto& th : threads) th.join();
  for (const auto& f : failures) EXPECT_EQ(f, "");
}

// This alone does not prove that a keyring answers: `EveryOperationFailsButTheProbe` expects true
// on a bus without one.
TEST(KeyStore, IsAvailableWithASecretService) { EXPECT_TRUE(KeyStore().is_available()); }

}  // namespace
