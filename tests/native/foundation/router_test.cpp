/*
 * Checks the command router through its two steps: finding a command by name, and routing a call
 * with JSON arguments to an answer. The call helper returns whether the name was routed, together
 * with a reply that records the value or the error and how many times it was answered. The tests
 * rely on that count to tell an unanswered call from an answered one.
 */
#include "app/router.h"

#include <set>

#include <gtest/gtest.h>

#include "app/config.h"
#include "support/router_call.h"

namespace {

using namespace test_host;

using Json = nlohmann::json;

Routed call(std::string_view name, const Json& args) { return route(name, args); }

TEST(Router, FindsExactlyTheSeventeenNames) {
  const char* names[] = {"get_secret", "store_secret", "remove_secret", "is_keystore_available",
                         "store_biometric_unlock_key", "get_biometric_unlock_key", "remove_biometric_unlock_key",
                         "has_biometric_unlock_key", "is_biometric_unlock_available", "append_app_log",
                         "read_app_logs", "get_app_log_path", "export_app_logs_to_path", "write_export_files",
                         "get_connected_browsers", "remove_browser", "get_native_host_diagnostics"};
  // Two names that led to the same command would leave this set short of 17.
  std::set<router::Command> seen;
  for (const char* n : names) {
    const auto c = router::find_command(n);
    ASSERT_TRUE(c.has_value()) << n;
    seen.insert(*c);
  }
  EXPECT_EQ(seen.size(), 17u);
  // The misses differ from real names in case, length or a single letter. The last has the length
  // of has_biometric_unlock_key and differs only in its final character, so a match on length and
  // prefix alone would be caught.
  for (const char* n : {"Get_secret", "get_secret ", "get_secre", "", "plugin:log|log", "get_secretx",
                        "remove_browsers", "has_biometric_unlock_kez"}) {
    EXPECT_FALSE(router::find_command(n).has_value()) << n;
  }
}

// Besides reporting the name as not routed, the router must leave the reply untouched.
TEST(Router, UnknownNameIsLeftUnanswered) {
  const auto out = call("GET_SECRET", Json::object());
  EXPECT_FALSE(out.routed);
  EXPECT_EQ(out.reply->answers, 0);
}

// Keys are camelCase, so target_path counts as missing. A key that is present with null is a type
// error, not a missing key. The texts are compared whole, so changing a word of them breaks this
// test.
TEST(Router, ArgumentErrorsNameTheKeyAndCommand) {
  struct Case {
    const char* command;
    Json args;
    const char* expected;
  };
  const Case cases[] = {
      {"store_secret", {{"account", "a"}},
       "invalid args `secret` for command `store_secret`: command store_secret missing required key secret"},
      {"export_app_logs_to_path", {{"target_path", "/tmp/x"}},
       "invalid args `targetPath` for command `export_app_logs_to_path`: command export_app_logs_to_path missing "
       "required key targetPath"},
      {"get_secret", {{"account", 5}},
       "invalid args `account` for command `get_secret`: invalid type: integer `5`, expected a string"},
      {"get_secret", {{"account", nullptr}},
       "invalid args `account` for command `get_secret`: invalid type: null, expected a string"},
      {"get_biometric_unlock_key", Json::object(),
       "invalid args `email` for command `get_biometric_unlock_key`: command get_biometric_unlock_key missing "
       "required key email"},
      {"store_secret", {{"secret", "s"}, {"account", true}},
       "invalid args `account` for command `store_secret`: invalid type: boolean `true`, expected a string"},
  };
  for (const auto& c : cases) {
    const auto out = call(c.command, c.args);
    EXPECT_TRUE(out.routed) << c.command;
    ASSERT_TRUE(out.reply->error.has_value()) << c.command;
    EXPECT_EQ(*out.reply->error, c.expected);
    // Exactly one answer: a handler that went on after the argument error would answer twice.
    EXPECT_EQ(out.reply->answers, 1);
  }
}

// The biometric commands give the same answer whatever the email, and extra arguments are ignored.
TEST(Router, FixedAnswers) {
  struct Case {
    const char* command;
    Json args;
    Json expected;
  };
  const Case cases[] = {
      {"get_biometric_unlock_key", {{"email", "a@b.c"}}, nullptr},
      {"remove_biometric_unlock_key", {{"email", ""}}, nullptr},
      {"has_biometric_unlock_key", {{"email", "x"}, {"extra", 1}}, false},
      {"is_biometric_unlock_available", {{"anything", "at all"}}, false},
      {"is_biometric_unlock_available", Json::object(), false},
  };
  for (const auto& c : cases) {
    const auto out = call(c.command, c.args);
    EXPECT_TRUE(out.routed);
    // An answer of JSON null still counts as a value; only a call without a successful answer
    // leaves this empty.
    ASSERT_TRUE(out.reply->value.has_value()) << c.command;
    EXPECT_EQ(*out.reply->value, c.expected) << c.command;
  }
  // Whether a keystore exists depends on the machine running the test, so only the type of the
  // answer is checked.
  const auto available = call("is_keystore_available", Json::object());
  ASSERT_TRUE(available.reply->value.has_value());
  EXPECT_TRUE(available.reply->value->is_boolean());
}

}  // namespace
