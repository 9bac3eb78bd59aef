#include "app/capability.h"

#include <gtest/gtest.h>

#include <set>

#include "app/router.h"
#include "shell/permissions.h"
#include "shell/url_scope.h"

namespace {

using shell::permissions::admit;

const shell::Capability& table() {
  static const shell::Capability capability = app::capability::resolved();
  return capability;
}

std::string plugin_of(std::string_view key) {
  const auto rest = key.substr(std::string_view("plugin:").size());
  return std::string(rest.substr(0, rest.find('|')));
}

bool admitted(std::string_view key, std::string_view window = "main", bool local = true) {
  return admit(table(), key, plugin_of(key), window, local).has_value();
}

TEST(CapabilityTable, GrantsExactlyTheHundredAndEightCommandsToTheLocalMainWindow) {
  EXPECT_EQ(table().commands.size(), 108u);
  std::map<std::string, int> per_plugin;
  for (const auto& [key, grants] : table().commands) {
    ++per_plugin[plugin_of(key)];
    ASSERT_FALSE(grants.empty()) << key;
    for (const auto& grant : grants) {
      EXPECT_TRUE(grant.local_only) << key;
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
    }
  }
  const std::map<std::string, int> expected = {
      {"app", 7},   {"autostart", 3}, {"dialog", 2},    {"event", 4},    {"http", 5},
      {"image", 5}, {"log", 1},       {"menu", 22},     {"opener", 2},   {"path", 8},
      {"process", 1}, {"resources", 1}, {"tray", 11},   {"updater", 4},  {"webview", 4},
      {"window", 28},
  };
  EXPECT_EQ(per_plugin, expected);
  EXPECT_EQ(table().commands.at("plugin:opener|reveal_item_in_dir").size(), 2u);
}

TEST(CapabilityTable, RefusesEveryCommandFromAnotherWindowOrARemotePage) {
  for (const auto& [key, _] : table().commands) {
    EXPECT_TRUE(admitted(key)) << key;
    EXPECT_FALSE(admitted(key, "settings")) << key;
    EXPECT_FALSE(admitted(key, "main", /*local=*/false)) << key;
  }
}

struct AdmissionCase {
  const char* key;
  bool admitted;
};

class Admission : public testing::TestWithParam<AdmissionCase> {};

TEST_P(Admission, FollowsTheTable) {
  const auto& c = GetParam();
  const auto result = admit(table(), c.key, plugin_of(c.key), "main", true);
  EXPECT_EQ(result.has_value(), c.admitted) << c.key;
  if (!c.admitted) {
    // The refusal names the command.
    EXPECT_NE(result.error().find(c.key), std::string::npos) << result.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, Admission,
    testing::Values(AdmissionCase{"plugin:http|fetch", true}, AdmissionCase{"plugin:http|fetch_read_body", true},
                    AdmissionCase{"plugin:process|exit", false}, AdmissionCase{"plugin:process|restart", true},
                    AdmissionCase{"plugin:dialog|message", false}, AdmissionCase{"plugin:dialog|ask", false},
                    AdmissionCase{"plugin:dialog|open", true}, AdmissionCase{"plugin:dialog|save", true},
                    AdmissionCase{"plugin:window|close", true}, AdmissionCase{"plugin:window|destroy", true},
                    AdmissionCase{"plugin:window|internal_toggle_maximize", true},
                    AdmissionCase{"plugin:window|set_title", false}, AdmissionCase{"plugin:window|minimize", false},
                    AdmissionCase{"plugin:window|maximize", false},
                    AdmissionCase{"plugin:window|start_dragging", false},
                    AdmissionCase{"plugin:window|set_size", false}, AdmissionCase{"plugin:opener|open_url", true},
                    AdmissionCase{"plugin:opener|open_path", false},
                    AdmissionCase{"plugin:opener|reveal_item_in_dir", true},
                    AdmissionCase{"plugin:webview|clear_all_browsing_data", false},
                    AdmissionCase{"plugin:app|version", true}, AdmissionCase{"plugin:event|listen", true},
                    AdmissionCase{"plugin:autostart|enable", true}, AdmissionCase{"plugin:updater|check", true},
                    AdmissionCase{"plugin:log|log", true}, AdmissionCase{"plugin:HTTP|fetch", false},
                    AdmissionCase{"plugin:http|fetch ", false}, AdmissionCase{"plugin:nosuch|thing", false}));

TEST(CapabilityTable, LeavesTheApplicationsOwnCommandsOutside) {
  for (const char* name : {"store_secret", "get_secret", "append_app_log", "write_export_files", "remove_browser",
                           "get_native_host_diagnostics"}) {
    EXPECT_TRUE(router::find_command(name).has_value()) << name;
    EXPECT_EQ(table().commands.count(name), 0u) << name;
    EXPECT_EQ(table().commands.count(std::string("plugin:") + name), 0u) << name;
  }
}

// The scope a plug-in receives with an admitted call, applied as the plug-in applies it.
bool http_allows(std::string_view command, std::string_view url) {
  const std::string key = "plugin:http|" + std::string(command);
  const auto a = admit(table(), key, "http", "main", true);
  if (!a) return false;
  return shell::url_scope_allows(a->command_scope, a->global_scope, url);
}

TEST(CapabilityTable, GivesEveryHttpCommandTheSameUrlScope) {
  for (const char* command : {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}) {
    const auto a = admit(table(), std::string("plugin:http|") + command, "http", "main", true);
    ASSERT_TRUE(a) << command;
    ASSERT_NE(a->command_scope, nullptr) << command;
    EXPECT_EQ(a->global_scope, nullptr) << command;
    EXPECT_EQ(a->command_scope->allow.size(), 3u);
    EXPECT_TRUE(a->command_scope->deny.empty());
    EXPECT_TRUE(http_allows(command, "https://vault.example.org/api/sync"));
    EXPECT_FALSE(http_allows(command, "http://example.org/"));
  }
}

struct UrlCase {
  const char* url;
  bool allowed;
};

class HttpScope : public testing::TestWithParam<UrlCase> {};

TEST_P(HttpScope, AdmitsHttpsAnywhereAndPlainHttpOnlyToLoopbackNames) {
  EXPECT_EQ(http_allows("fetch", GetParam().url), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, HttpScope,
    testing::Values(UrlCase{"https://vault.example.com/identity/connect/token", true},
                    UrlCase{"https://203.0.113.7:8443/api?x=1#f", true}, UrlCase{"https://localhost/", true},
                    UrlCase{"http://localhost:8080/api/sync", true}, UrlCase{"http://localhost:3000", true},
                    UrlCase{"http://localhost/", true}, UrlCase{"http://127.0.0.1:8080/x?y=z", true},
                    UrlCase{"http://127.0.0.1:3000/", true}, UrlCase{"http://[::1]:8080/", false},
                    UrlCase{"http://[::1]/", false}, UrlCase{"http://example.com/", false},
                    UrlCase{"http://192.168.1.10:8080/", false}, UrlCase{"http://localhost.example.com:80/", false},
                    UrlCase{"http://127.0.0.2:8080/", false}, UrlCase{"ftp://localhost/", false},
                    UrlCase{"file:///etc/passwd", false}, UrlCase{"not a url", false}));

class OpenerScope : public testing::TestWithParam<UrlCase> {};

TEST_P(OpenerScope, OpensMailTelephoneAndWebAddressesOnly) {
  const auto a = admit(table(), "plugin:opener|open_url", "opener", "main", true);
  ASSERT_TRUE(a);
  EXPECT_EQ(a->command_scope, nullptr);
  ASSERT_NE(a->global_scope, nullptr);
  EXPECT_EQ(shell::address_scope_allows(a->command_scope, a->global_scope, GetParam().url), GetParam().allowed)
      << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(EdgeCases, OpenerScope,
                         testing::Values(UrlCase{"mailto:support@example.com", true}, UrlCase{"tel:+15551234", true},
                                         UrlCase{"https://tornvale.io/feedback", true},
                                         UrlCase{"http://example.com", true}, UrlCase{"file:///etc/passwd", false},
                                         UrlCase{"javascript:alert(1)", false},
                                         UrlCase{"smb://server/share", false}, UrlCase{"MAILTO:x@y", false},
                                         UrlCase{" https://example.com", false}, UrlCase{"", false}));

}  // namespace
