/*
 * Lets the keystore tests look at the keyring and the log without relying on `KeyStore` itself.
 * Items are written and read back through command-line tools or direct libsecret calls, while
 * commands go through the router by way of `invoke`. `LogFolders` points the process at temporary
 * folders, whose records and raw bytes can then be examined. It has to exist before the first
 * command whose log is checked, and as it changes environment variables of the whole process, only
 * one should live at a time.
 */
#pragma once

// Helpers for the secret-store tests: another client's view of the Secret
// Service (libsecret without our schema, secret-tool), the application log the
// secret commands write to, and a window-less application handle.

#include <gio/gio.h>
#include <libsecret/secret.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/config.h"
#include "app/router.h"
#include "shell/host.h"
#include "support/router_call.h"

namespace keystore_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test_host::RecordingReply;
using test_host::TestApp;
using test_host::TestWindow;

// Serves both as the `service` attribute of the items and as the folder name in the log path.
inline constexpr const char* kService = "io.tornvale.desktop";

// Accounts unique to this process and test: the suites run in parallel against one keyring.
inline std::string unique_account(std::string_view tag) {
  // Null when no test is running, hence the `none` below. The process id separates parallel
  // processes, the test name separates tests, and the tag separates accounts within one test.
  const auto* info = testing::UnitTest::GetInstance()->current_test_info();
  return std::string("kt-") + std::to_string(getpid()) + "-" + (info ? info->name() : "none") + "-" +
         std::string(tag);
}

// The situation the session scripts set up; empty under the common test session.
inline std::string situation() {
  const char* s = std::getenv("TORNVALE_KEYSTORE_SITUATION");
  return s ? s : "";
}

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper function it
// would end only the helper, and the test would go on.
#define REQUIRE_SITUATION(name)                                                        \
  do {                                                                                 \
    if (::keystore_test::situation() != (name))                                        \
      GTEST_SKIP() << "runs inside its own session (in-session.sh " << (name) << ")"; \
  } while (0)

// `status` stays -1 when the program cannot be started or its pipes fail, so a check for 0 catches
// that too.
struct ToolResult {
  int status = -1;
  std::string out;
};

// Runs a program with `input` on its standard input.
inline ToolResult run_tool(const std::vector<std::string>& argv, const std::string& input = {}) {
  // Holds borrowed pointers into `argv`, which outlives the call. `g_subprocess_newv` needs the
  // null at the end to find the last argument.
  std::vector<const char*> args;
  for (const auto& a : argv) args.push_back(a.c_str());
  args.push_back(nullptr);
  GError* error = nullptr;
  GSubprocess* proc = g_subprocess_newv(
      args.data(), static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDIN_PIPE | G_SUBPROCESS_FLAGS_STDOUT_PIPE),
      &error);
  ToolResult result;
  if (!proc) {
    ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
    g_error_free(error);
    return result;
  }
  GBytes* in = g_bytes_new(input.data(), input.size());
  GBytes* out = nullptr;
  // Writes the input, closes it, collects the output and waits for the program to end, so the exit
  // status is known afterwards.
  if (g_subprocess_communicate(proc, in, nullptr, &out, nullptr, &error)) {
    gsize n = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(out, &n));
    // GLib may return null for empty data, which `assign` must not be given.
    result.out.assign(data ? data : "", n);
    result.status = g_subprocess_get_exit_status(proc);
  } else {
    ADD_FAILURE() << argv[0] << ": " << error->message;
    g_error_free(error);
  }
  if (out) g_bytes_unref(out);
  g_bytes_unref(in);
  g_object_unref(proc);
  return result;
}

// Another client writes an item with our lookup attributes.
inline void secret_tool_store(const std::string& account, const std::string& secret,
                              const std::string& application = "other-client") {
  // secret-tool reads the secret from standard input, so it is passed as `run_tool`'s input and
  // not among the arguments.
  const auto r = run_tool({"secret-tool", "store", "--label=written elsewhere", "service", kService, "username",
                           account, "target", "default", "application", application},
                          secret);
  ASSERT_EQ(r.status, 0) << "secret-tool store failed";
}

// Another client (libsecret without our schema) writes raw bytes, of any length.
inline void foreign_store(const std::string& account, const std::string& bytes) {
  // The table is created without destroy functions and only borrows its keys and values. The casts
  // therefore lead to no free, and `account` must outlive the table.
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attrs, const_cast<char*>("username"), const_cast<char*>(account.c_str()));
  g_hash_table_insert(attrs, const_cast<char*>("target"), const_cast<char*>("default"));
  // The explicit length lets through empty values, NUL bytes and text that is not UTF-8.
  SecretValue* value = secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain");
  GError* error = nullptr;
  // The null schema means that the attributes are stored just as given, with no check against a
  // definition.
  const gboolean ok = secret_service_store_sync(nullptr, nullptr, attrs, SECRET_COLLECTION_DEFAULT, "foreign", value,
                                                nullptr, &error);
  secret_value_unref(value);
  g_hash_table_unref(attrs);
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  ASSERT_TRUE(ok);
}

// Any non-zero exit status reads as "no item", so a tool that failed for another reason looks the
// same here.
inline std::optional<std::string> secret_tool_lookup(const std::string& account) {
  const auto r = run_tool({"secret-tool", "lookup", "service", kService, "username", account, "target", "default"});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// What another client sees of the items of one account.
struct SeenItem {
  std::string label;
  std::map<std::string, std::string> attributes;
  std::string content_type;
  std::string secret;
  std::string collection;
};

// Searches by `service` and `username` only, so items that differ in `target` or `application` are
// all returned and duplicates become visible. SECRET_SEARCH_ALL is needed for that, as libsecret
// otherwise stops at one match; without SECRET_SEARCH_LOAD_SECRETS the items would come without
// their secrets.
inline std::vector<SeenItem> items_of(const std::string& account) {
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
  if (!service) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
    return {};
  }
  GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attrs, const_cast<char*>("service"), const_cast<char*>(kService));
  g_hash_table_insert(attrs, const_cast<char*>("username"), const_cast<char*>(account.c_str()));
  GList* found = secret_service_search_sync(
      service, nullptr, attrs,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  std::vector<SeenItem> items;
  // Recorded as a test failure, so the empty list that follows is not taken for an account without
  // items.
  if (error) {
    ADD_FAILURE() << error->message;
    g_error_free(error);
  }
  for (GList* l = found; l; l = l->next) {
    auto* item = static_cast<SecretItem*>(l->data);
    SeenItem seen;
    gchar* label = secret_item_get_label(item);
    seen.label = label ? label : "";
    g_free(label);
    GHashTable* a = secret_item_get_attributes(item);
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, a);
    while (g_hash_table_iter_next(&it, &k, &v)) seen.attributes[static_cast<char*>(k)] = static_cast<char*>(v);
    g_hash_table_unref(a);
    // Null when no secret was loaded for the item; `secret` and `content_type` then stay empty.
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize n = 0;
      const gchar* bytes = secret_value_get(value, &n);
      seen.secret.assign(bytes ? bytes : "", n);
      seen.content_type = secret_value_get_content_type(value);
      secret_value_unref(value);
    }
    seen.collection = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    // An item's object path is its collection's path plus one more part, so cutting at the last
    // slash leaves the collection: `/org/freedesktop/secrets/collection/login/3` becomes
    // `/org/freedesktop/secrets/collection/login`.
    seen.collection = seen.collection.substr(0, seen.collection.rfind('/'));
    items.push_back(std::move(seen));
  }
  // Frees the list together with its references to the items; `items` holds copies and stays
  // valid.
  g_list_free_full(found, g_object_unref);
  g_hash_table_unref(attrs);
  g_object_unref(service);
  return items;
}

inline std::string default_collection_path() {
  const auto r = run_tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                           "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.ReadAlias",
                           "default"});
  // gdbus prints the reply as `(objectpath '/org/freedesktop/secrets/collection/login',)`, and the
  // text between the first and last quote is the path. A failed call or a reply without two quotes
  // gives an empty string.
  const auto start = r.out.find('\'');
  const auto end = r.out.rfind('\'');
  if (r.status != 0 || start == std::string::npos || end <= start) return {};
  return r.out.substr(start + 1, end - start - 1);
}

// Through the Secret Service itself: `secret-tool lock` can hang.
inline void lock_collection(const std::string& path) {
  const auto r =
      run_tool({"gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock", "['" + path + "']"});
  ASSERT_EQ(r.status, 0);
  // The call can succeed without locking anything, so the reply must name the collection among the
  // locked objects.
  ASSERT_NE(r.out.find(path), std::string::npos) << r.out;
}

// ---- the application log ------------------------------------------------------

// Gives this process fresh data and state folders, so its log is its own.
class LogFolders {
 public:
  LogFolders() {
    std::string templ = (fs::temp_directory_path() / "tornvale-keystore-log.XXXXXX").string();
    // `mkdtemp` replaces the six X in place, so it needs a writable buffer.
    root_ = mkdtemp(templ.data());
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "state");
    setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    setenv("XDG_STATE_HOME", (root_ / "state").c_str(), 1);
  }
  ~LogFolders() {
    // The variables are removed, not set back to earlier values, so code that runs later sees
    // none.
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_STATE_HOME");
    std::error_code ec;
    // The overload with an error code does not throw for a failed removal, which matters in a
    // destructor.
    fs::remove_all(root_, ec);
  }
  // A copy would share `root_`, and the first of the two to be destroyed would delete the other's
  // folders.
  LogFolders(const LogFolders&) = delete;
  LogFolders& operator=(const LogFolders&) = delete;

  [[nodiscard]] fs::path app_log() const { return root_ / "data" / kService / "logs" / "tornvale.ndjson"; }

  [[nodiscard]] std::vector<Json> records() const {
    std::vector<Json> out;
    // Before the first record there may be no file; the stream then fails to open, the loop does
    // not run, and the result is empty. Callers rely on this when they count the records before a
    // command.
    std::ifstream in(app_log());
    for (std::string line; std::getline(in, line);) {
      // `parse` throws on a line that is not valid JSON, so a damaged log ends the test.
      if (!line.empty()) out.push_back(Json::parse(line));
    }
    return out;
  }

  // Every file below the folders, with the names of those whose bytes hold `needle`.
  [[nodiscard]] std::vector<std::string> files_holding(const std::string& needle, std::size_t* scanned) const {
    std::vector<std::string> hits;
    *scanned = 0;
    // Walks `root_`, and with it both the data and the state folder, so files other than `app_log`
    // are searched too.
    for (const auto& e : fs::recursive_directory_iterator(root_)) {
      if (!e.is_regular_file()) continue;
      ++*scanned;
      std::ifstream in(e.path(), std::ios::binary);
      std::stringstream bytes;
      bytes << in.rdbuf();
      if (bytes.str().find(needle) != std::string::npos) hits.push_back(e.path().string());
    }
    return hits;
  }

 private:
  fs::path root_;
};

// The answer of one call through the router: a value, or the rejection text.
struct Answer {
  std::optional<Json> value;
  std::optional<std::string> error;
};

inline Answer invoke(std::string_view command, const Json& args) {
  const auto out = test_host::route(command, args);
  // An EXPECT, because the ASSERT macros cannot be used in a function that returns a value.
  EXPECT_TRUE(out.routed) << command;
  Answer answer;
  answer.value = out.reply->value;
  // `get` throws if the rejection is anything but a JSON string.
  if (out.reply->error) answer.error = out.reply->error->get<std::string>();
  return answer;
}

}  // namespace keystore_test
