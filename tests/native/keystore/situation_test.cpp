// KeyStore and the secret commands where the Secret Service cannot serve:
// each suite runs inside its own session (in-session.sh).

#include "services/key_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support.h"

namespace {

using key_store::KeyStore;
using namespace keystore_test;

// Fixed text instead of `unique_account`: these suites have sessions of their own, and the log
// search needs values that are easy to recognise.
const std::string kAccount = "acct-marker-5e27aa@example.test";
const std::string kSecret = "secret-marker-c04f19-do-not-log";

// A template because the operations do not all carry the same value type; `retrieve` holds an
// optional string. An unexpected success turns into `<succeeded>`, so it fails the comparison with
// a readable text.
template <typename T>
std::string error_of(const std::expected<T, std::string>& r) {
  return r ? std::string("<succeeded>") : r.error();
}

// Call it only after a command has failed under the same `logs`: it also expects at least one file
// to exist, since an empty folder would prove nothing.
void expect_logs_clean(const LogFolders& logs) {
  for (const auto& needle : {kAccount, kSecret}) {
    std::size_t scanned = 0;
    EXPECT_EQ(logs.files_holding(needle, &scanned), std::vector<std::string>{}) << needle;
    EXPECT_GE(scanned, 1u);
  }
}

// The failing command rejects with `error` and writes one record that says only that.
void expect_command_fails(const LogFolders& logs, std::string_view command, const Json& args,
                          const std::string& error, const std::string& event) {
  SCOPED_TRACE(std::string(command));
  const auto before = logs.records().size();
  const auto answer = invoke(command, args);
  // `<answered>` stands for a call that did not fail, so the mismatch shows in the output.
  EXPECT_EQ(answer.error.value_or("<answered>"), error);
  const auto records = logs.records();
  // Must be an ASSERT: `back()` below needs at least one record.
  ASSERT_EQ(records.size(), before + 1);
  EXPECT_EQ(records.back().value("event", ""), event);
  EXPECT_EQ(records.back().value("fields", Json()), (Json{{"error", error}}));
}

TEST(NoSecretService, EveryOperationFailsButTheProbe) {
  REQUIRE_SITUATION("no-service");
  // Lists the services the bus could start on demand. With a keyring among them, the first
  // `KeyStore` call could launch it, and the failures expected below would not occur.
  const auto names = run_tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                               "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListActivatableNames"});
  ASSERT_EQ(names.status, 0);
  ASSERT_EQ(names.out.find("org.freedesktop.secrets"), std::string::npos) << "the bus could start a keyring";

  const KeyStore ks;
  // The probe only forms a handle; it never contacts the Secret Service.
  EXPECT_TRUE(ks.is_available());
  EXPECT_EQ(error_of(ks.store(kAccount, kSecret)), "Failed to store secret in keychain");
  EXPECT_EQ(error_of(ks.retrieve(kAccount)), "Failed to retrieve secret from keychain");
  EXPECT_EQ(error_of(ks.remove(kAccount)), "Failed to remove secret from keychain");
  // The limits are checked before anything else.
  EXPECT_EQ(error_of(ks.store(kAccount, "")), "Secret cannot be empty");

  const LogFolders logs;
  // The command gives the same answer as the probe, so true here does not mean that a secret can
  // be stored.
  EXPECT_EQ(invoke("is_keystore_available", Json::object()).value, Json(true));
  expect_command_fails(logs, "store_secret", {{"account", kAccount}, {"secret", kSecret}},
                       "Failed to store secret in keychain", "native.keychain_store_failed");
  expect_command_fails(logs, "get_secret", {{"account", kAccount}}, "Failed to retrieve secret from keychain",
                       "native.keychain_read_failed");
  expect_command_fails(logs, "remove_secret", {{"account", kAccount}}, "Failed to remove secret from keychain",
                       "native.keychain_remove_failed");
  expect_logs_clean(logs);
}

TEST(LockedCollection, ALockedItemIsAFailureNotAMissingOne) {
  // Skipped elsewhere, because locking the default collection would make parallel tests on the
  // same keyring fail.
  REQUIRE_SITUATION("keyring");
  const KeyStore ks;
  // Both items have to be written before the lock, since `store` fails afterwards. They give the
  // later calls something locked to find.
  ASSERT_TRUE(ks.store(kAccount, kSecret).has_value());
  ASSERT_TRUE(ks.store("second-account", "second").has_value());
  lock_collection(default_collection_path());

  // No display: the unlock prompt fails at once, as if the user dismissed it.
  EXPECT_EQ(error_of(ks.retrieve(kAccount)), "Failed to retrieve secret from keychain");
  EXPECT_EQ(error_of(ks.store(kAccount, "other")), "Failed to store secret in keychain");
  // No item matches this account, but creating one needs the unlocked collection just as
  // overwriting does.
  EXPECT_EQ(error_of(ks.store("new-account", "new")), "Failed to store secret in keychain");
  EXPECT_EQ(error_of(ks.remove("second-account")), "Failed to remove secret from keychain");
  // Nothing matches: there is nothing to unlock and nothing to remove.
  const auto missing = ks.retrieve("never-stored");
  // Items can still be searched for by attribute while locked, which is how an absent account is
  // told apart from one whose secret cannot be read.
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->has_value());
  EXPECT_TRUE(ks.remove("never-stored").has_value());

  const LogFolders logs;
  expect_command_fails(logs, "get_secret", {{"account", kAccount}}, "Failed to retrieve secret from keychain",
                       "native.keychain_read_failed");
  expect_command_fails(logs, "store_secret", {{"account", kAccount}, {"secret", kSecret}},
                       "Failed to store secret in keychain", "native.keychain_store_failed");
  expect_command_fails(logs, "remove_secret", {{"account", kAccount}}, "Failed to remove secret from keychain",
                       "native.keychain_remove_failed");
  // The commands above failed on an item that really exists, and neither its account nor its
  // secret may reach the log.
  expect_logs_clean(logs);
}

// Answers gnome-keyring's unlock prompts on the display as the user would, until
// destroyed: with `keys` typed (the password), else cancelled. A prompt is answered
// again while it stays on screen: a key sent before it took the focus is lost.
class AnswerPrompts {
 public:
  explicit AnswerPrompts(std::string keys = {})
      : keys_(std::move(keys)), thread_([this] {
          while (!stop_) {
            const auto shown = run_tool({"xdotool", "search", "--onlyvisible", "--name", "^Unlock Login Keyring$"});
            std::istringstream ids(shown.status == 0 ? shown.out : "");
            for (std::string id; ids >> id;) {
              run_tool({"timeout", "10", "xdotool", "windowfocus", "--sync", id});
              if (!keys_.empty()) {
                run_tool({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
                run_tool({"xdotool", "type", "--delay", "5", keys_});
              }
              run_tool({"xdotool", "key", "--clearmodifiers", keys_.empty() ? "Escape" : "Return"});
              ++answered_;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
          }
        }) {}
  AnswerPrompts(const AnswerPrompts&) = delete;
  AnswerPrompts& operator=(const AnswerPrompts&) = delete;
  ~AnswerPrompts() {
    stop_ = true;
    thread_.join();
  }
  int answered() const { return answered_; }

 private:
  std::string keys_;
  std::atomic<bool> stop_{false};
  std::atomic<int> answered_{0};
  std::thread thread_;
};

// On a display the locked collection asks the user to unlock it. Refused, every
// operation that needs it fails with its text and changes nothing; unlocked, the
// items are as they were.
TEST(UnlockPrompt, RefusedFailsEveryOperationAndChangesNothing) {
  REQUIRE_SITUATION("prompt");
  const KeyStore ks;
  ASSERT_TRUE(ks.store(kAccount, kSecret).has_value());
  ASSERT_TRUE(ks.store("second-account", "second").has_value());
  lock_collection(default_collection_path());
  {
    const AnswerPrompts refuse;
    EXPECT_EQ(error_of(ks.retrieve(kAccount)), "Failed to retrieve secret from keychain");
    EXPECT_EQ(error_of(ks.store(kAccount, "other")), "Failed to store secret in keychain");
    EXPECT_EQ(error_of(ks.store("new-account", "new")), "Failed to store secret in keychain");
    EXPECT_EQ(error_of(ks.remove("second-account")), "Failed to remove secret from keychain");
    EXPECT_GT(refuse.answered(), 0) << "no unlock prompt was shown";
  }
  // The password that in-session.sh unlocked the keyring with.
  const AnswerPrompts unlock("tornvale-test");
  EXPECT_EQ(ks.retrieve(kAccount).value_or(std::nullopt), std::optional<std::string>(kSecret));
  EXPECT_EQ(ks.retrieve("second-account").value_or(std::nullopt), std::optional<std::string>("second"));
  const auto created = ks.retrieve("new-account");
  ASSERT_TRUE(created.has_value());
  EXPECT_FALSE(created->has_value());
}

}  // namespace
