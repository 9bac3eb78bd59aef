// The updater plug-in against a release server on 127.0.0.1 (admitted only in a
// test build), with packages signed at test time by Debian's minisign.

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "shell/plugins.h"
#include "shell/plugins/minisign.h"
#include "shell/plugins/update_package.h"
#include "support/main_loop.h"
#include "support/loopback_server.h"

namespace {

namespace fs = std::filesystem;
using shell::Json;
using test_host::Answer;

// Runs the updater plug-in from check to install against a loopback release server, with archives
// made by tar and signatures made by minisign at run time. One suite-wide object holds the keys,
// packages and signatures, while each plug-in test has its own install directory, server and
// plug-in instance. A test sets what the server will hand out through the fixture's fields, starts
// a command, waits for its answer and then looks at the install directory. The server's handlers
// read those fields on another thread without a lock, so a test changes them only between
// commands. The last tests call the key parser and the unpacker directly.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary, closed and flushed at the end of the statement, so a tool started
// next sees the whole file. An existing file is replaced.
void write_file(const fs::path& p, std::string_view content) {
  std::ofstream(p, std::ios::binary) << content;
}

// GLib returns an allocated, null-terminated string, which is copied and then freed here.
std::string b64(std::string_view s) {
  gchar* t = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string out(t);
  g_free(t);
  return out;
}

// Standard input comes from /dev/null, so a tool that asks a question gets end of file instead of
// hanging the suite. A failed ASSERT returns from this function only; the caller goes on with the
// test marked as failed.
void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " </dev/null >/dev/null 2>&1").c_str()), 0) << command;
}

// Keys, packages and signatures made once for the whole suite.
class Fixtures {
 public:
  // The order matters: signing needs both the secret keys and the finished archives.
  Fixtures() {
    // GLib replaces the X's with a unique suffix and creates the directory. The returned string
    // belongs to the caller, hence the free once the path has been copied.
    gchar* dir = g_dir_make_tmp("tornvale-updater-XXXXXX", nullptr);
    root = dir;
    g_free(dir);
    // The -W option makes keys without a password, so that the signing commands below need no
    // input.
    for (const char* key : {"good", "other"}) {
      run("minisign -G -W -f -p " + (root / key).string() + ".pub -s " + (root / key).string() + ".sec");
    }
    make_package("package.tar.gz", {{"tornvale", std::string(kNewExecutable)}, {"libtornvale_desktop_lib.so", std::string(kNewLibrary)}});
    // This archive gets a valid signature by the good key, so only a look at its entries can
    // refuse it. The script is mere content and is not run here.
    make_package("extra.tar.gz", {{"tornvale", std::string(kNewExecutable)},
                                  {"libtornvale_desktop_lib.so", std::string(kNewLibrary)},
                                  {"install.sh", "rm -rf ~"}});
    // One package gets three signatures under different names: minisign's default form, the legacy
    // form chosen by -l, and one by a key that the default configuration does not hold.
    sign("package.tar.gz", "good", "prehashed", "");
    sign("package.tar.gz", "good", "legacy", "-l");
    sign("package.tar.gz", "other", "other", "");
    sign("extra.tar.gz", "good", "extra", "");
  }
  // The object is a function-local static, so this runs at program exit. It also removes every
  // test's install directory, since those lie under the same root.
  ~Fixtures() { fs::remove_all(root); }

  // The whole key file, comment line included, is encoded once more, which is the form the
  // configuration takes.
  [[nodiscard]] std::string pubkey_config(const char* key) const { return b64(read_file(root / (std::string(key) + ".pub"))); }
  // Takes the output name given to sign, not the package's name: "legacy" reads legacy.minisig.
  // The text comes back unencoded, because offer does the encoding.
  [[nodiscard]] std::string signature(const char* name) const { return read_file(root / (std::string(name) + ".minisig")); }

  static constexpr std::string_view kNewExecutable = "#!/bin/sh\necho tornvale 1.27.0\n";
  // The literal is split because E is a hexadecimal digit: written in one piece, the escape would
  // take it in as well.
  static constexpr std::string_view kNewLibrary = "\x7f" "ELF new desktop side";
  fs::path root;

 private:
  // Each archive has a staging directory of its own, so files of one cannot slip into another.
  // With -C and bare file names, the entries carry no directory prefix.
  void make_package(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
    const fs::path stage = root / ("stage-" + name);
    fs::create_directories(stage);
    std::string list;
    for (const auto& [file, content] : files) {
      write_file(stage / file, content);
      list += " " + file;
    }
    run("tar -czf " + (root / name).string() + " -C " + stage.string() + list);
  }
  // The -x option names the signature file, so that several signatures of one package can exist
  // side by side. The -t text is the trusted comment, which minisign signs too; a test below
  // alters it to see that noticed.
  void sign(const std::string& file, const std::string& key, const std::string& out, const std::string& flags) {
    run("minisign -S " + flags + " -s " + (root / key).string() + ".sec -m " + (root / file).string() + " -x " +
        (root / out).string() + ".minisig -t 'tornvale 1.27.0 for linux-x86_64'");
  }
};

// Built on the first call rather than at program start, so that the assertions in run happen
// inside a running test.
Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

class UpdaterPlugin : public testing::Test {
 protected:
  void SetUp() override {
#ifndef TORNVALE_TEST_BUILD
    // A skip in SetUp also keeps the test's body from running.
    GTEST_SKIP() << "a release build takes no loopback release server";
#endif
    // The counter rises before use, so the first test gets install-1 and the next install-2, and
    // no test sees files another has installed.
    install_dir = fixtures().root / ("install-" + std::to_string(++counter));
    fs::create_directories(install_dir);
    write_file(install_dir / "tornvale", "old executable");
    write_file(install_dir / "libtornvale_desktop_lib.so", "old library");
    package = read_file(fixtures().root / "package.tar.gz");

    server.on("/desktop/latest.json", [this](SoupServerMessage* msg, const std::string&) {
      // A non-empty text wins over the JSON object, which lets a test serve something that is not
      // JSON at all. Clearing it brings the object back.
      const std::string text = manifest_text.empty() ? manifest.dump() : manifest_text;
      soup_server_message_set_status(msg, manifest_status, nullptr);
      // The text is a local that ends with the handler, so the response must take a copy.
      soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_COPY, text.data(), text.size());
    });
    server.on("/tornvale-1.27.0.tar.gz", [this](SoupServerMessage* msg, const std::string&) {
      soup_server_message_set_status(msg, 200, nullptr);
      soup_server_message_set_response(msg, "application/gzip", SOUP_MEMORY_COPY, package.data(), package.size());
    });
    offer("1.27.0", fixtures().signature("prehashed"));

    app.ctx.config.identity = {"Tornvale", "1.26.0", "io.tornvale.desktop"};
    // Names under .invalid are reserved and do not resolve, so an answer can come only by way of
    // the override set below.
    app.ctx.config.plugins = Json{{"updater",
                                        {{"endpoints", {"https://releases.invalid/desktop/latest.json"}},
                                         {"pubkey", fixtures().pubkey_config("good")}}}};
    setenv("TORNVALE_UPDATER_ENDPOINT", server.url("/desktop/latest.json").c_str(), 1);
    setenv("TORNVALE_UPDATER_INSTALL_DIR", install_dir.c_str(), 1);
    // Comes last, so that setup finds the configuration, the environment and the install directory
    // in place.
    start_plugin();
  }
  // The environment belongs to the whole process, so values left here would reach the tests that
  // follow.
  void TearDown() override {
    unsetenv("TORNVALE_UPDATER_ENDPOINT");
    unsetenv("TORNVALE_UPDATER_INSTALL_DIR");
  }

  // Assigning destroys the previous instance. Tests call this again after changing the
  // configuration, to work with a plug-in set up from the new values.
  void start_plugin() {
    plugin = shell::plugins::updater();
    plugin->setup(app);
  }

  // The version goes into the manifest only: the package address stays the same whatever is
  // offered. The signature may be any text, even an invalid one, as it is just encoded.
  void offer(const std::string& version, const std::string& signature_text) {
    manifest = Json{{"version", version},
                    {"notes", "Faster sync"},
                    {"pub_date", "2026-12-01T10:00:00Z"},
                    {"platforms",
                     {{"linux-x86_64",
                       {{"url", server.url("/tornvale-1.27.0.tar.gz")}, {"signature", b64(signature_text)}}}}}};
  }

  Answer call(std::string_view command, const Json& args = Json::object()) {
    return test_host::call(*plugin, window, command, args);
  }

  // Counting the entries catches temporary or half-installed files: one leftover beside the two
  // program files makes the count 3.
  void expect_untouched() {
    EXPECT_EQ(read_file(install_dir / "tornvale"), "old executable");
    EXPECT_EQ(read_file(install_dir / "libtornvale_desktop_lib.so"), "old library");
    EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 2) << "no leftovers";
  }

  // check, then download_and_install; the install's answer.
  Answer check_and_install() {
    const Answer offered = call("check");
    EXPECT_TRUE(offered.ok) << offered.value;
    EXPECT_TRUE(offered.value.is_object()) << offered.value;
    // A failed check, or one that found nothing newer, has no id to read. Its own answer is
    // returned, so the caller's assertions show that error.
    if (!offered.value.is_object()) return offered;
    return call("download_and_install", {{"rid", offered.value["rid"]}, {"onEvent", "__CHANNEL__:42"}});
  }

  // Static because GoogleTest makes a new fixture object for each test; a plain member would start
  // again at 0.
  static inline int counter = 0;
  test_host::LoopbackServer server;
  test_host::TestApp app;
  test_host::TestWindow window{app};
  // Declared after the application and the window, so it is destroyed before them.
  std::unique_ptr<shell::Plugin> plugin;
  fs::path install_dir;
  std::string package;
  Json manifest;
  std::string manifest_text;
  guint manifest_status = 200;
};

TEST_F(UpdaterPlugin, OffersANewerVersionAndInstallsItWithProgressEvents) {
  const Answer offered = call("check");
  ASSERT_TRUE(offered.ok) << offered.value;
  EXPECT_EQ(offered.value["version"], "1.27.0");
  EXPECT_EQ(offered.value["currentVersion"], "1.26.0");
  EXPECT_EQ(offered.value["date"], "2026-12-01T10:00:00Z");
  EXPECT_EQ(offered.value["body"], "Faster sync");
  EXPECT_EQ(offered.value["rawJson"], manifest);

  const Answer installed =
      call("download_and_install", {{"rid", offered.value["rid"]}, {"onEvent", "__CHANNEL__:42"}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(read_file(install_dir / "tornvale"), Fixtures::kNewExecutable);
  EXPECT_EQ(read_file(install_dir / "libtornvale_desktop_lib.so"), Fixtures::kNewLibrary);
  // The old file was written through a stream, which sets no execute bit, so the bit must come
  // from the install.
  EXPECT_EQ(fs::status(install_dir / "tornvale").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(std::distance(fs::directory_iterator(install_dir), fs::directory_iterator()), 2) << "no leftovers";

  const auto& events = window.callbacks;
  // At least Started, one Progress and Finished. The assertion must stop the test here, since
  // front and back need a non-empty list.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front().second, (Json{{"event", "Started"}, {"data", {{"contentLength", package.size()}}}}));
  EXPECT_EQ(events.back().second, (Json{{"event", "Finished"}}));
  std::size_t received = 0;
  // Skips the first and last events: of five, it reads those at 1, 2 and 3. The chunk lengths are
  // sizes of single pieces, not running totals, so their sum must equal the package size.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i].first, 42u);
    EXPECT_EQ(events[i].second["event"], "Progress");
    received += events[i].second["data"]["chunkLength"].get<std::size_t>();
  }
  EXPECT_EQ(received, package.size());
}

TEST_F(UpdaterPlugin, OffersOnlyVersionsNewerThanTheRunningOne) {
  // Semantic versioning decides the less obvious rows: 1.27.0-beta.1 precedes 1.27.0 but is still
  // above 1.26.0, 1.26.0-rc.1 is below 1.26.0, and build metadata does not count. A leading v is
  // accepted.
  const std::pair<const char*, bool> cases[] = {
      {"1.27.0", true},  {"v1.26.1", true},       {"2.0.0", true},         {"1.27.0-beta.1", true},
      {"1.26.0", false}, {"1.25.9", false},       {"0.99.0", false},       {"1.26.0-rc.1", false},
      {"v1.26.0", false}, {"1.26.0+build.7", false},
  };
  for (const auto& [version, newer] : cases) {
    offer(version, fixtures().signature("prehashed"));
    const Answer a = call("check");
    ASSERT_TRUE(a.ok) << version << ": " << a.value;
    // Having nothing newer is a success whose value is not an object, not an error.
    EXPECT_EQ(a.value.is_object(), newer) << version;
  }
}

TEST_F(UpdaterPlugin, AnUpdateIdOutsideItsRangeAddressesNoUpdate) {
  const Answer offered = call("check");
  ASSERT_TRUE(offered.ok) << offered.value;
  const std::uint64_t rid = offered.value["rid"].get<std::uint64_t>();
  // Downloaded first, so that the refusals below are due to the id and not to a missing package.
  ASSERT_TRUE(call("download", {{"rid", rid}}).ok);
  struct Case {
    Json rid;
    std::string error;
  };
  const std::string range = "expected an integer from 0 to 4294967295";
  // The first row would become the right id if cut to 32 bits: for id 1 it is 4294967297. The next
  // ones give the negated id, then the same number as a floating-point value and as a string. Null
  // counts as a missing key, and the last row is a valid number that no update has.
  const Case cases[] = {
      {rid + (std::uint64_t{1} << 32), "invalid args `rid` for command `install`: " + range},
      {-static_cast<std::int64_t>(rid), "invalid args `rid` for command `install`: " + range},
      {static_cast<double>(rid), "invalid args `rid` for command `install`: " + range},
      {std::to_string(rid), "invalid args `rid` for command `install`: " + range},
      {nullptr, "invalid args `rid` for command `install`: missing required key"},
      {rid + 1, "unknown update id"},
  };
  for (const auto& c : cases) {
    const Answer a = call("install", {{"rid", c.rid}});
    EXPECT_FALSE(a.ok) << c.rid;
    EXPECT_EQ(a.value, c.error) << c.rid;
  }
  expect_untouched();
  // The refused calls must not have used up the download: the right id still installs it.
  EXPECT_TRUE(call("install", {{"rid", rid}}).ok);
}

TEST_F(UpdaterPlugin, InstallsAPackageSignedInTheLegacyForm) {
  offer("1.27.0", fixtures().signature("legacy"));
  // Makes sure that minisign really produced two different forms; otherwise this would only repeat
  // the default case.
  ASSERT_NE(fixtures().signature("legacy"), fixtures().signature("prehashed"));
  const Answer installed = check_and_install();
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(read_file(install_dir / "tornvale"), Fixtures::kNewExecutable);
}

TEST_F(UpdaterPlugin, DownloadsFirstAndInstallsLater) {
  const Answer offered = call("check");
  ASSERT_TRUE(offered.ok);
  EXPECT_FALSE(call("install", {{"rid", offered.value["rid"]}}).ok) << "nothing downloaded yet";
  ASSERT_TRUE(call("download", {{"rid", offered.value["rid"]}}).ok);
  // Downloading alone must leave the installed files as they were.
  expect_untouched();
  const Answer installed = call("install", {{"rid", offered.value["rid"]}});
  ASSERT_TRUE(installed.ok) << installed.value;
  EXPECT_EQ(read_file(install_dir / "libtornvale_desktop_lib.so"), Fixtures::kNewLibrary);
}

TEST_F(UpdaterPlugin, RefusesEverythingThatDoesNotVerify) {
  std::string tampered_comment = fixtures().signature("prehashed");
  const auto at = tampered_comment.find("tornvale 1.27.0");
  // Both texts are 15 characters long, so only the content of the comment changes, not its length.
  tampered_comment.replace(at, 15, "tornvale 9.99.9");
  std::string flipped = read_file(fixtures().root / "package.tar.gz");
  // Flips the lowest bit of the middle byte, so the package keeps its size and differs in a single
  // bit.
  flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x01);

  struct Case {
    const char* name;
    std::string signature;
    std::string package;
    std::string error;
  };
  const std::string original = read_file(fixtures().root / "package.tar.gz");
  // Each row expects its own message, which shows which check refused it. The last row passes the
  // signature checks and fails on the archive's entries.
  const Case cases[] = {
      {"tampered package", fixtures().signature("prehashed"), flipped,
       "The update's signature does not verify against the configured public key"},
      {"another key", fixtures().signature("other"), original,
       "The update was signed with another key than the configured public key"},
      {"altered trusted comment", tampered_comment, original,
       "The update's trusted comment does not verify against the configured public key"},
      {"not a signature", "hello", original, "The update's signature is not a minisign signature"},
      {"signed but holding an extra file", fixtures().signature("extra"), read_file(fixtures().root / "extra.tar.gz"),
       "The update package holds an unexpected entry: install.sh"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("1.27.0", c.signature);
    package = c.package;
    const Answer a = check_and_install();
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
    expect_untouched();
  }
}

TEST_F(UpdaterPlugin, AConfiguredKeyOtherThanTheSignersIsRefused) {
  app.ctx.config.plugins["updater"]["pubkey"] = fixtures().pubkey_config("other");
  start_plugin();
  const Answer a = check_and_install();
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "The update was signed with another key than the configured public key");
  expect_untouched();
}

TEST_F(UpdaterPlugin, ReportsABadManifestOrServer) {
  struct Case {
    const char* name;
    guint status;
    std::string text;
    std::string error;
  };
  // Plain HTTP to a host that is not the loopback, which even a test build refuses.
  const std::string insecure = R"({"version":"1.27.0","platforms":{"linux-x86_64":)"
                               R"({"url":"http://example.com/p.tar.gz","signature":"eA=="}}})";
  const Case cases[] = {
      {"server error", 503, "{}", "The update server answered with status 503"},
      {"not JSON", 200, "<html>", "The update manifest is not valid: it has no version"},
      {"bad version", 200, R"({"version":"latest"})", "The update manifest is not valid: latest is not a semantic version"},
      {"no package for this platform", 200, R"({"version":"1.27.0","platforms":{"darwin-arm64":{}}})",
       "The update manifest has no package for linux-x86_64"},
      {"plain-HTTP package", 200, insecure, "The update package must come from an HTTPS address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    manifest_status = c.status;
    manifest_text = c.text;
    const Answer a = call("check");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, c.error);
  }
  // Back to the regular manifest, which lists linux-x86_64 only, so asking for another target must
  // fail by that target's name.
  manifest_status = 200;
  manifest_text.clear();
  const Answer mac = call("check", {{"target", "darwin-arm64"}});
  EXPECT_FALSE(mac.ok);
  EXPECT_EQ(mac.value, "The update manifest has no package for darwin-arm64");
  // No check in this test has succeeded, so no update id has been handed out.
  EXPECT_FALSE(call("download_and_install", {{"rid", 12345}}).ok);
}

TEST_F(UpdaterPlugin, PlainHttpEndpointsOtherThanTheTestLoopbackAreRefused) {
  // Without the override, the configured endpoints below are the ones used.
  unsetenv("TORNVALE_UPDATER_ENDPOINT");
  // Three near misses: plain HTTP to a remote host, the loopback by name instead of by number, and
  // the loopback with another scheme.
  for (const char* endpoint : {"http://releases.tornvale.io/desktop/latest.json", "http://localhost:1/x",
                               "ftp://127.0.0.1/desktop/latest.json"}) {
    app.ctx.config.plugins["updater"]["endpoints"] = {endpoint};
    start_plugin();
    const Answer a = call("check");
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(a.value, std::string("The update endpoint must be an HTTPS address: ") + endpoint);
  }
  EXPECT_EQ(server.requests(), 0);
}

#ifndef TORNVALE_TEST_BUILD
// What a shipped build does with the test build's allowances: nothing.
TEST(ReleaseUpdater, TakesNeitherPlainHttpNorAnEndpointOverride) {
  test_host::LoopbackServer server;
  server.on("/desktop/latest.json", [](SoupServerMessage* msg, const std::string&) {
    soup_server_message_set_status(msg, 200, nullptr);
    soup_server_message_set_response(msg, "application/json", SOUP_MEMORY_STATIC, "{}", 2);
  });
  test_host::TestApp app;
  test_host::TestWindow window{app};
  app.ctx.config.identity = {"Tornvale", "1.26.0", "io.tornvale.desktop"};
  const std::string endpoint = server.url("/desktop/latest.json");
  // The configured endpoint is a live server that would answer with 200, so the request count of 0
  // below shows that the refusal came before any connection.
  app.ctx.config.plugins = Json{{"updater", {{"endpoints", {endpoint}}, {"pubkey", ""}}}};
  // The override is an HTTPS address, so taking it would lead to a different error than the one
  // expected.
  setenv("TORNVALE_UPDATER_ENDPOINT", "https://127.0.0.1:1/override.json", 1);
  auto plugin = shell::plugins::updater();
  plugin->setup(app);
  unsetenv("TORNVALE_UPDATER_ENDPOINT");
  const Answer a = test_host::call(*plugin, window, "check", Json::object());
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.value, "The update endpoint must be an HTTPS address: " + endpoint) << "the override was ignored";
  EXPECT_EQ(server.requests(), 0);
}
#endif

TEST(Minisign, ParsesTheShippedPublicKeyAndRefusesMalformedOnes) {
  EXPECT_TRUE(shell::plugins::minisign::parse_public_key(read_file(TORNVALE_UPDATER_PUBKEY_FILE)));
  // In turn: empty text, a comment without a key line, a key line that is too short, and one that
  // is not base64.
  for (const char* bad : {"", "untrusted comment: x\n", "untrusted comment: x\nRWRdkSSYSe8AU5X3\n",
                          "untrusted comment: x\n!!!!\n"}) {
    EXPECT_FALSE(shell::plugins::minisign::parse_public_key(bad)) << bad;
  }
}

TEST(UpdatePackage, RefusesArchivesThatAreNotTheTwoProgramFiles) {
  namespace pkg = shell::plugins::update_package;
  const auto unpack = [](const std::string& bytes) {
    return pkg::unpack(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  };
  EXPECT_EQ(unpack("not gzip").error(), "The update package is not a valid gzip archive");
  const std::string whole = read_file(fixtures().root / "package.tar.gz");
  // Half of a gzip stream starts well but ends early. Only the failure is checked, not its
  // message.
  EXPECT_FALSE(unpack(whole.substr(0, whole.size() / 2)));

  const fs::path stage = fixtures().root / "stage-lonely";
  fs::create_directories(stage / "sub");
  write_file(stage / "tornvale", "x");
  write_file(stage / "sub" / "tornvale", "x");
  // The first archive holds an allowed name but lacks the library. The second has the right file
  // name inside a directory, and is refused because the entry's whole path counts.
  const std::pair<std::string, std::string> cases[] = {
      {"tornvale", "The update package lacks libtornvale_desktop_lib.so"},
      {"sub/tornvale", "The update package holds an unexpected entry: sub/tornvale"},
  };
  for (const auto& [members, error] : cases) {
    const fs::path out = fixtures().root / "case.tar.gz";
    run("tar -czf " + out.string() + " -C " + stage.string() + " " + members);
    EXPECT_EQ(unpack(read_file(out)).error(), error);
  }
}

}  // namespace
