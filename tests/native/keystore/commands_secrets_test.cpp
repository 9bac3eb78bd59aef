// The secret commands through the router: answers, error records, and no
// account or secret in any log file.

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace keystore_test;

// One router call and what it must leave behind. An `error` ending in a space is compared as a
// prefix, so "Keyring error: " leaves the rest of the text open; any other text must match in
// full.
struct CommandCase {
  const char* name;
  const char* command;
  Json args;
  Json value;         // the answer when `error` is empty
  std::string error;  // the rejection text
  const char* event;  // the error record's event; null: no record
  const char* message;
};

// Recognisable, so that any copy of them in a log file is found.
const std::string kAccount = "acct-marker-3f9d2c@example.test";
// Rows that alter a marker only append to it, so a search for the bare marker also finds the
// longer variants.
const std::string kSecret = "secret-marker-8b41e7-do-not-log";

// The order of the rows matters, because they share one account in one keyring. `store_again`
// overwrites the first secret with `secret + "-2"`, which `read` then expects; `remove` deletes
// the item, so `remove_missing` and `read_missing` run against an account that has none. Run alone
// or in another order, those rows would expect the wrong answer.
std::vector<CommandCase> every_secret_path(const std::string& account, const std::string& secret) {
  // The 513 and 8193 added bytes exceed the limits of 512 and 8192 by themselves, whatever the
  // length of the arguments. The values still begin with the account and the secret, so a log that
  // quoted the refused input would be caught.
  const std::string too_long = account + std::string(513, '#');
  const std::string too_large = secret + std::string(8193, '#');
  return {
      {"store", "store_secret", {{"account", account}, {"secret", secret}}, nullptr, "", nullptr, nullptr},
      {"store_again", "store_secret", {{"account", account}, {"secret", secret + "-2"}}, nullptr, "", nullptr,
       nullptr},
      {"read", "get_secret", {{"account", account}}, secret + "-2", "", nullptr, nullptr},
      {"available", "is_keystore_available", Json::object(), true, "", nullptr, nullptr},
      {"store_account_too_long", "store_secret", {{"account", too_long}, {"secret", secret}}, nullptr,
       "Account too long", "native.keychain_store_failed", "Keychain store failed"},
      {"store_secret_too_large", "store_secret", {{"account", account}, {"secret", too_large}}, nullptr,
       "Secret too large", "native.keychain_store_failed", "Keychain store failed"},
      {"store_secret_empty", "store_secret", {{"account", account}, {"secret", ""}}, nullptr,
       "Secret cannot be empty", "native.keychain_store_failed", "Keychain store failed"},
      {"store_account_nul", "store_secret", {{"account", account + std::string(1, '\0')}, {"secret", secret}},
       nullptr, "Keyring error: ", "native.keychain_store_failed", "Keychain store failed"},
      {"read_account_empty", "get_secret", {{"account", ""}}, nullptr, "Account cannot be empty",
       "native.keychain_read_failed", "Keychain read failed"},
      {"read_account_too_long", "get_secret", {{"account", too_long}}, nullptr, "Account too long",
       "native.keychain_read_failed", "Keychain read failed"},
      {"remove_account_too_long", "remove_secret", {{"account", too_long}}, nullptr, "Account too long",
       "native.keychain_remove_failed", "Keychain remove failed"},
      {"biometric_store", "store_biometric_unlock_key", {{"email", account}, {"userKeyB64", secret}}, nullptr,
       "Biometric unlock is not supported on this platform", "native.biometric_store_failed",
       "Biometric unlock key store failed"},
      {"biometric_get", "get_biometric_unlock_key", {{"email", account}}, nullptr, "", nullptr, nullptr},
      {"biometric_remove", "remove_biometric_unlock_key", {{"email", account}}, nullptr, "", nullptr, nullptr},
      {"biometric_has", "has_biometric_unlock_key", {{"email", account}}, false, "", nullptr, nullptr},
      {"biometric_available", "is_biometric_unlock_available", Json::object(), false, "", nullptr, nullptr},
      {"remove", "remove_secret", {{"account", account}}, nullptr, "", nullptr, nullptr},
      {"remove_missing", "remove_secret", {{"account", account}}, nullptr, "", nullptr, nullptr},
      {"read_missing", "get_secret", {{"account", account}}, nullptr, "", nullptr, nullptr},
  };
}

// Runs one case and checks its answer and the one record it may write.
void expect_case(const LogFolders& logs, const CommandCase& c) {
  SCOPED_TRACE(c.name);
  // `records` rereads the whole file on each call, so the difference between the two counts is
  // what this one command wrote.
  const auto before = logs.records().size();
  const auto answer = invoke(c.command, c.args);
  const auto records = logs.records();
  if (c.error.empty()) {
    // A failed ASSERT leaves only this function; the caller's loop goes on with the next row.
    ASSERT_FALSE(answer.error.has_value()) << *answer.error;
    EXPECT_EQ(answer.value, c.value);
    EXPECT_EQ(records.size(), before) << "a successful command writes no record";
    return;
  }
  ASSERT_TRUE(answer.error.has_value());
  // `back()` needs a non-empty string, which the early return above ensures.
  if (c.error.back() == ' ') {
    EXPECT_EQ(answer.error->substr(0, c.error.size()), c.error);
  } else {
    EXPECT_EQ(*answer.error, c.error);
  }
  ASSERT_EQ(records.size(), before + 1) << "a failing command writes exactly one record";
  const auto& r = records.back();
  EXPECT_EQ(r.value("level", ""), "error");
  EXPECT_EQ(r.value("event", ""), c.event);
  EXPECT_EQ(r.value("message", ""), c.message);
  EXPECT_EQ(r.value("source", ""), "native.command");
  // Whole-object equality: any field besides `error`, such as one naming the account, fails here.
  // The expected text is the actual answer, so it also fits the rows that match by prefix.
  EXPECT_EQ(r.value("fields", Json()), (Json{{"error", *answer.error}}));
  // An absent, null or empty context all count as none. `contains` has to come first, because
  // `operator[]` on a const Json requires the key to exist.
  const bool no_context = !r.contains("context") || r["context"].is_null() || r["context"].empty();
  EXPECT_TRUE(no_context) << r.dump();
}

// `logs` is created before the first command, since its constructor points the data folder at the
// place `records` reads from.
TEST(SecretCommands, AnswerAndRecordEveryPath) {
  const LogFolders logs;
  const auto account = unique_account("commands");
  for (const auto& c : every_secret_path(account, "s3cret")) expect_case(logs, c);
}

// Both items match the account and differ only in `application`, so the lookup has no single
// answer. The command must report that as a failure, not as a missing secret or an arbitrary pick.
TEST(SecretCommands, AmbiguousItemsAreAReadFailure) {
  const LogFolders logs;
  const auto account = unique_account("ambiguous");
  secret_tool_store(account, "one", "client-a");
  secret_tool_store(account, "two", "client-b");
  expect_case(logs, {"ambiguous", "get_secret", {{"account", account}}, nullptr,
                     "Failed to retrieve secret from keychain", "native.keychain_read_failed", "Keychain read failed"});
  // Cleanup goes through secret-tool because `KeyStore::remove` itself fails while several items
  // match.
  ASSERT_EQ(run_tool({"secret-tool", "clear", "service", kService, "username", account}).status, 0);
}

TEST(SecretCommands, AnUnwritableLogChangesNoAnswer) {
  const LogFolders logs;
  // A data folder that is a regular file: no log can be created below it.
  const auto blocker = fs::path(std::getenv("XDG_DATA_HOME")) / "not-a-folder";
  std::ofstream(blocker) << "x";
  // Has to follow the construction of `logs`, which sets the same variable; its destructor unsets
  // it again.
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  // 513 bytes is one over the account limit, so this call fails and has a record to write. The
  // answer must still be the limit's own text, not a logging error.
  const auto answer = invoke("store_secret", {{"account", std::string(513, 'a')}, {"secret", "s"}});
  ASSERT_TRUE(answer.error.has_value());
  EXPECT_EQ(*answer.error, "Account too long");
  const auto bio = invoke("store_biometric_unlock_key", {{"email", "a@b.c"}, {"userKeyB64", "k"}});
  EXPECT_EQ(bio.error.value_or(""), "Biometric unlock is not supported on this platform");
}

// Runs the same table with recognisable values, then searches the raw bytes of all files below
// both log folders, not just the parsed records.
TEST(SecretCommands, NoLogFileHoldsTheAccountOrTheSecret) {
  const LogFolders logs;
  for (const auto& c : every_secret_path(kAccount, kSecret)) expect_case(logs, c);
  for (const auto& needle : {kAccount, kSecret}) {
    std::size_t scanned = 0;
    EXPECT_EQ(logs.files_holding(needle, &scanned), std::vector<std::string>{}) << needle;
    // A scan of no files would find no marker either and pass without proving anything.
    EXPECT_GE(scanned, 1u) << "the failures must have written a log";
  }
}

}  // namespace
