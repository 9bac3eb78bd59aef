/*
 * Checks which plug-in commands the page in window "main" may call and which addresses go with
 * them, comparing the resolved capability table with lists written out by hand. The table is built
 * once from the published permission sets, and most checks pass through admit, either directly or
 * through small helpers. kGranted is the reference for the grants and for several default sets, so
 * a change to the granted commands has to be made there too. A separate test feeds small invented
 * sets to the resolver to pin down denials and its error texts.
 */
#include "app/capability.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "app/config.h"
#include "app/router.h"
#include "shell/permission_sets.h"
#include "shell/permissions.h"
#include "shell/url_scope.h"

namespace {

using shell::permissions::admit;

const shell::Capability& table() {
  // Resolved at the first call and then shared by the tests. They get it as const, so one test
  // cannot change what the next one sees.
  static const shell::Capability capability = *app::capability::resolved(shell::permission_sets::published());
  return capability;
}

// Takes the part between "plugin:" and the bar: "plugin:http|fetch" gives "http". Without a bar
// the whole rest is returned. The key must have at least the seven characters of the prefix, or
// substr throws.
std::string plugin_of(std::string_view key) {
  const auto rest = key.substr(std::string_view("plugin:").size());
  return std::string(rest.substr(0, rest.find('|')));
}

// The defaults describe the one caller that is meant to get through, so a test names a window or a
// remote page only when it expects a refusal.
bool admitted(std::string_view key, std::string_view window = "main", bool local = true) {
  return admit(table(), key, plugin_of(key), window, local).has_value();
}

using Commands = std::vector<std::string_view>;

// The plug-in commands the window "main" may call, by plug-in.
const std::map<std::string_view, Commands> kGranted = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", "host_version"}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url", "reveal_item_in_dir"}},
    {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
    {"process", {"restart"}},
    {"resources", {"close"}},
    {"tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"updater", {"check", "download", "download_and_install", "install"}},
    {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
    {"window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title",
      "internal_toggle_maximize", "close", "destroy"}},
};

std::vector<nlohmann::json> urls(std::initializer_list<const char*> list) {
  std::vector<nlohmann::json> out;
  // Scope entries are objects with a url key. The lists are compared as vectors, so the order of
  // the addresses counts.
  for (const char* url : list) out.push_back({{"url", url}});
  return out;
}

TEST(CapabilityTable, GrantsExactlyTheHundredAndEightCommandsToTheLocalMainWindow) {
  std::set<std::string> expected;
  for (const auto& [plugin, commands] : kGranted) {
    for (const auto command : commands) expected.insert("plugin:" + std::string(plugin) + "|" + std::string(command));
  }
  // Checks the reference list itself. The set merges repeated names, so an entry typed twice or
  // lost by accident changes this number before the table is looked at.
  ASSERT_EQ(expected.size(), 108u);
  std::set<std::string> granted;
  for (const auto& [key, grants] : table().commands) {
    granted.insert(key);
    // Counts the grants behind a key as well. A command granted once too often would leave the set
    // of keys unchanged and could be seen only here.
    EXPECT_EQ(grants.size(), key == "plugin:opener|reveal_item_in_dir" ? 2u : 1u) << key;
    for (const auto& grant : grants) {
      EXPECT_TRUE(grant.local_only) << key;
      // An exact match on the window list: a further window or a pattern would fail even though
      // "main" still got in.
      EXPECT_EQ(grant.windows, std::vector<std::string>{"main"}) << key;
      EXPECT_TRUE(grant.webviews.empty()) << key;
      // Only the http commands carry a numbered scope of their own. The opener's addresses are
      // kept per plug-in and are checked in the next test.
      EXPECT_EQ(grant.scope.has_value(), key.starts_with("plugin:http|")) << key;
    }
  }
  // Compares both ways, so a command too many fails just as one too few does.
  EXPECT_EQ(granted, expected);
}

TEST(CapabilityTable, ScopesAreTheServerAddressesPerHttpCommandAndTheOpenersAddresses) {
  // The number stored in a grant is the key of its entry in command_scopes. Numbering starts at 1
  // and follows the order of these commands, so reordering the http permissions changes the
  // expected numbers.
  const std::pair<const char*, int> http[] = {
      {"fetch", 1}, {"fetch_cancel", 2}, {"fetch_send", 3}, {"fetch_read_body", 4}, {"fetch_cancel_body", 5}};
  for (const auto& [command, number] : http) {
    EXPECT_EQ(table().commands.at(std::string("plugin:http|") + command).at(0).scope, number) << command;
  }
  const auto server = urls({"https://**", "http://localhost:*", "http://127.0.0.1:*"});
  ASSERT_EQ(table().command_scopes.size(), 5u);
  // The five entries are separate but must hold the same three addresses in the same order, with
  // nothing denied.
  for (const auto& [number, scope] : table().command_scopes) {
    EXPECT_EQ(scope.allow, server) << number;
    EXPECT_TRUE(scope.deny.empty()) << number;
  }
  // Global scopes are keyed by plug-in name, and the opener is the only one with an entry. A
  // further plug-in gaining addresses would break this count.
  ASSERT_EQ(table().global_scopes.size(), 1u);
  const auto& opener = table().global_scopes.at("opener");
  EXPECT_EQ(opener.allow, urls({"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

// "allow-" + the command with "_" written as "-".
std::vector<std::string> allow_all(const Commands& commands) {
  std::vector<std::string> out;
  for (const auto c : commands) out.push_back(shell::permission_sets::identifier("allow", c));
  return out;
}

// Goes through the sets as published, before a capability picks from them. They therefore also
// hold commands that the window is refused, such as exit in the process plug-in.
TEST(PublishedSets, EveryCommandInBothFormsTheScopedPermissionAndTheDefaultSets) {
  const auto sets = shell::permission_sets::published();
  ASSERT_EQ(sets.size(), 17u);
  std::size_t permissions = 0;
  for (const auto& [key, manifest] : sets) {
    permissions += manifest.permissions.size();
    for (const auto& [id, p] : manifest.permissions) {
      // Carries addresses and no command, so the one-command rule below does not fit it; it is
      // checked on its own after the loop.
      if (id == "allow-default-urls") continue;
      // One command each, under the name of its form.
      const bool allows = id.starts_with("allow-");
      ASSERT_EQ((allows ? p.allow : p.deny).size(), 1u) << key << ":" << id;
      EXPECT_TRUE((allows ? p.deny : p.allow).empty()) << key << ":" << id;
      const std::string& command = allows ? p.allow[0] : p.deny[0];
      EXPECT_EQ(id, shell::permission_sets::identifier(allows ? "allow" : "deny", command));
      // Looks up the opposite form, so an allow permission without its deny partner fails, and the
      // other way round.
      EXPECT_TRUE(manifest.permissions.contains(shell::permission_sets::identifier(allows ? "deny" : "allow", command)))
          << key << ":" << id;
      EXPECT_TRUE(p.scope.allow.empty() && p.scope.deny.empty()) << key << ":" << id;
    }
  }
  // An odd number, as it must be: 182 commands in two forms make 364, and allow-default-urls is
  // one more. A new command raises it by two.
  EXPECT_EQ(permissions, 365u);
  EXPECT_EQ(shell::permission_sets::identifier("allow", "fetch_read_body"), "allow-fetch-read-body");

  const auto& urls_permission = sets.at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls_permission.allow.empty() && urls_permission.deny.empty());
  EXPECT_EQ(urls_permission.scope.allow, urls({"mailto:*", "tel:*", "http://*", "https://*"}));

  const std::vector<std::string> core = {"core:path:default",    "core:event:default",     "core:window:default",
                                         "core:webview:default", "core:app:default",       "core:image:default",
                                         "core:resources:default", "core:menu:default",    "core:tray:default"};
  auto window = allow_all(kGranted.at("window"));
  // Cuts the 28 names to 26. This relies on close and destroy standing last in kGranted's window
  // list, so a new window command has to go in before them.
  window.resize(window.size() - 2);  // close and destroy are granted one by one
  auto opener = allow_all(kGranted.at("opener"));
  opener.push_back("allow-default-urls");
  // Default sets are compared in order. Lists that match kGranted in content and order are reused;
  // others are written out, for instance dialog, whose default also holds message and ask, and
  // process, whose default also holds exit. The window is not granted those three.
  const std::map<std::string, std::vector<std::string>> defaults = {
      {"autostart", allow_all({"enable", "disable", "is_enabled"})},
      {"core", core},
      {"core:app", allow_all({"version", "name", "host_version", "identifier", "bundle_type", "register_listener",
                              "remove_listener"})},
      {"core:event", allow_all({"listen", "unlisten", "emit", "emit_to"})},
      {"core:image", allow_all({"new", "from_bytes", "from_path", "rgba", "size"})},
      {"core:menu", allow_all(kGranted.at("menu"))},
      {"core:path", allow_all({"resolve_directory", "resolve", "normalize", "join", "dirname", "extname",
                               "basename", "is_absolute"})},
      {"core:resources", allow_all({"close"})},
      {"core:tray", allow_all(kGranted.at("tray"))},
      {"core:webview",
       allow_all({"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"})},
      {"core:window", window},
      {"dialog", allow_all({"message", "save", "open", "ask"})},
      {"http", allow_all(kGranted.at("http"))},
      {"log", allow_all({"log"})},
      {"opener", opener},
      {"process", allow_all({"exit", "restart"})},
      {"updater", allow_all({"check", "download", "install", "download_and_install"})},
  };
  // at throws for a key missing from defaults. Together with the count of 17 above, this means
  // that the two maps have the same keys.
  for (const auto& [key, manifest] : sets) EXPECT_EQ(manifest.default_set, defaults.at(key)) << key;

  // The application context carries these sets and the table resolved from them.
  const auto context = app::config::build_context();
  // Only sizes are compared here, as a quick check that the context was given the same data whose
  // contents are examined above.
  EXPECT_EQ(context.permission_sets.size(), sets.size());
  EXPECT_EQ(context.permission_sets.at("core:window").permissions.size(),
            sets.at("core:window").permissions.size());
  EXPECT_EQ(context.capability.commands.size(), table().commands.size());
}

TEST(ResolvePermissions, DeniesRefusesUnknownNamesAndLoops) {
  shell::PermissionSets sets;
  // The braces in a permission stand for allowed commands, denied commands and scope, in that
  // order.
  sets["x"].permissions = {{"allow-a", {{"a"}, {}, {}}}, {"allow-b", {{"b"}, {}, {}}}, {"deny-b", {{}, {"b"}, {}}}};
  sets["x"].default_set = {"allow-a", "allow-b"};
  // A default set that names itself is the shortest possible loop. The resolver has to report it
  // and not run on without end.
  sets["loop"].default_set = {"loop:default"};
  struct Case {
    std::vector<std::string> refs;
    std::vector<std::string> granted;
    const char* error;  // the resolution fails with it, when set
  };
  // In the second case the default set allows a and b, deny-b takes b away again, and a alone is
  // left. The error cases keep apart an unknown permission of a known plug-in (x:allow-c), an
  // unknown plug-in (y:default) and a name without a plug-in key.
  const Case cases[] = {
      {{"x:default"}, {"plugin:x|a", "plugin:x|b"}, nullptr},
      {{"x:default", "x:deny-b"}, {"plugin:x|a"}, nullptr},
      {{"x:allow-c"}, {}, "unknown permission x:allow-c"},
      {{"y:default"}, {}, "unknown plug-in key in permission y:default"},
      {{"default"}, {}, "permission without a plug-in key: default"},
      {{"loop:default"}, {}, "permission sets name each other in a loop: loop:default"},
  };
  for (const auto& c : cases) {
    // Has a window and local pages but no permissions yet, so whatever ends up in the result comes
    // from the case's own references.
    shell::permissions::CapabilityDeclaration d{.windows = {"main"}, .local = true, .permissions = {}};
    for (const auto& r : c.refs) d.permissions.push_back({r, {}});
    const auto resolved = shell::permissions::resolve(sets, d);
    if (c.error != nullptr) {
      ASSERT_FALSE(resolved) << c.refs[0];
      EXPECT_EQ(resolved.error(), c.error);
      // A failed resolution has no table to look into, so the checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(resolved) << resolved.error();
    std::vector<std::string> keys;
    for (const auto& [key, _] : resolved->commands) keys.push_back(key);
    // Sorted so that the comparison does not depend on the order in which the table hands out its
    // keys.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, c.granted);
  }
}

TEST(CapabilityTable, RefusesEveryCommandFromAnotherWindowOrARemotePage) {
  for (const auto& [key, _] : table().commands) {
    // Shows first that the key is granted at all. Without this the two refusals below could pass
    // for the wrong reason.
    EXPECT_TRUE(admitted(key)) << key;
    EXPECT_FALSE(admitted(key, "settings")) << key;
    EXPECT_FALSE(admitted(key, "main", /*local=*/false)) << key;
  }
}

// One row of the admission list: a command key and whether the local window "main" may call it.
struct AdmissionCase {
  const char* key;
  bool admitted;
};

class Admission : public testing::TestWithParam<AdmissionCase> {};

TEST_P(Admission, FollowsTheTable) {
  const auto& c = GetParam();
  // The plug-in name is cut from the key itself, so "plugin:HTTP|fetch" is asked for as plug-in
  // "HTTP" and not quietly corrected.
  const auto result = admit(table(), c.key, plugin_of(c.key), "main", true);
  EXPECT_EQ(result.has_value(), c.admitted) << c.key;
  if (!c.admitted) {
    // The refusal names the command.
    EXPECT_NE(result.error().find(c.key), std::string::npos) << result.error();
  }
}

// Keys are matched exactly: a capital or a trailing space is enough for a refusal. Some refused
// commands, such as exit, message and ask, do belong to their plug-in's default set, so these rows
// would catch the capability taking in that whole set.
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
    // Proves that the name exists in the router. A misspelled name would otherwise pass the two
    // zero counts below without testing anything.
    EXPECT_TRUE(router::find_command(name).has_value()) << name;
    EXPECT_EQ(table().commands.count(name), 0u) << name;
    // Looks for the name behind the plug-in prefix too, so a command registered under the wrong
    // form is also caught.
    EXPECT_EQ(table().commands.count(std::string("plugin:") + name), 0u) << name;
  }
}

// The scope a plug-in receives with an admitted call, applied as the plug-in applies it.
bool http_allows(std::string_view command, std::string_view url) {
  const std::string key = "plugin:http|" + std::string(command);
  const auto a = admit(table(), key, "http", "main", true);
  // A refused command and an address outside the scope both give false, so a test that expects
  // false should also show that the command itself is admitted.
  if (!a) return false;
  return shell::url_scope_allows(a->command_scope, a->global_scope, url);
}

TEST(CapabilityTable, GivesEveryHttpCommandTheSameUrlScope) {
  for (const char* command : {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}) {
    const auto a = admit(table(), std::string("plugin:http|") + command, "http", "main", true);
    ASSERT_TRUE(a) << command;
    // Must be an ASSERT, since the lines below read through the pointer. The global scope is
    // expected to be null because no addresses are registered for http as a whole.
    ASSERT_NE(a->command_scope, nullptr) << command;
    EXPECT_EQ(a->global_scope, nullptr) << command;
    EXPECT_EQ(a->command_scope->allow.size(), 3u);
    EXPECT_TRUE(a->command_scope->deny.empty());
    // One address that passes and one that fails for each command show that the scope is applied
    // and not merely present. The full list of addresses is tried with fetch alone, further down.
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
  // A false here comes from the address, because fetch itself is shown to be admitted by the tests
  // above.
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
  // The opposite of http: the opener's addresses come as the global scope and the command has none
  // of its own. Both pointers are still passed on, so the check has to cope with a null command
  // scope.
  EXPECT_EQ(a->command_scope, nullptr);
  ASSERT_NE(a->global_scope, nullptr);
  EXPECT_EQ(shell::address_scope_allows(a->command_scope, a->global_scope, GetParam().url), GetParam().allowed)
      << GetParam().url;
}

// The text is compared as written. A capital scheme or a leading space is refused, which shows
// that the address is neither lowercased nor trimmed before matching, and an empty address matches
// none of the four patterns.
INSTANTIATE_TEST_SUITE_P(EdgeCases, OpenerScope,
                         testing::Values(UrlCase{"mailto:support@example.com", true}, UrlCase{"tel:+15551234", true},
                                         UrlCase{"https://tornvale.io/feedback", true},
                                         UrlCase{"http://example.com", true}, UrlCase{"file:///etc/passwd", false},
                                         UrlCase{"javascript:alert(1)", false},
                                         UrlCase{"smb://server/share", false}, UrlCase{"MAILTO:x@y", false},
                                         UrlCase{" https://example.com", false}, UrlCase{"", false}));

}  // namespace
