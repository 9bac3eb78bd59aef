// The browser's host manifest: where it goes, its exact bytes, the allowed
// origins, the diagnostics read back, and the desktop start's use of it.

#include "services/native_host_registration.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "app/commands.h"
#include "app/config.h"
#include "app/hooks.h"
#include "shell/host.h"
#include "support.h"
#include "support/router_call.h"

namespace {

using namespace test_host;

using namespace nmhost_test;
namespace reg = native_host_registration;

const std::string kProduction = TORNVALE_EXTENSION_ORIGIN_FOR_TEST;
// Must differ from kProduction, since the last case of the origins test expects two entries.
const std::string kDev = "chrome-extension://" + std::string(32, 'b') + "/";

std::string expected_manifest(const std::string& path, const std::vector<std::string>& origins) {
  std::string out =
      "{\n"
      "  \"name\": \"com.tornvale.desktop\",\n"
      "  \"description\": \"Tornvale Desktop \xE2\x80\x94 secure key storage for the Tornvale browser extension\",\n"
      "  \"path\": \"" + path + "\",\n"
      "  \"type\": \"stdio\",\n"
      "  \"allowed_origins\": [\n";
  // A comma follows each origin but the last. The layout is built by hand so that the expectation
  // does not lean on the writer being tested.
  for (std::size_t i = 0; i < origins.size(); ++i) out += "    \"" + origins[i] + (i + 1 < origins.size() ? "\",\n" : "\"\n");
  return out + "  ]\n}\n";
}

// The manifest names the executable of the process that registers it, which in these tests is the
// test program itself.
std::string self_path() { return fs::read_symlink("/proc/self/exe").string(); }

// The answer's text as the router hands it to the page.
std::string answer_text(std::string_view command) {
  const auto out = route(command, test_host::Json::object());
  EXPECT_TRUE(out.reply->value.has_value()) << (out.reply->error ? out.reply->error->dump() : "");
  return out.reply->value ? out.reply->value->dump() : "";
}

class Manifest : public testing::Test {
 protected:
  TempDir dir;
  // HOME leads into the temporary folder, so registration does not touch the user's own browser
  // settings. XDG_CONFIG_HOME is unset because it would win over HOME, and the development origin
  // because a value left in the shell would add an entry to the expected list.
  EnvGuard env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", dir.path().string()}, {"TORNVALE_DEV_EXTENSION_ORIGIN", std::nullopt}};
  fs::path file() const { return dir.path() / ".config/google-chrome/NativeMessagingHosts/com.tornvale.desktop.json"; }
};

// The origin the manifest names must be the one browsers give the extension
// signed with our key (derived here from the key itself, not from the file's
// bytes), unless the build was given another.
TEST(ManifestOrigins, ProductionIsTheIdentifierOfOurExtensionKey) {
  std::ifstream in(TORNVALE_EXTENSION_PUBLIC_KEY, std::ios::binary);
  const std::string der{std::istreambuf_iterator<char>(in), {}};
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der.size()));
  ASSERT_NE(key, nullptr) << "keys/extension.der is not a DER public key";
  EXPECT_EQ(EVP_PKEY_base_id(key), EVP_PKEY_RSA);
  EXPECT_EQ(EVP_PKEY_bits(key), 2048);
  unsigned char* encoded = nullptr;
  const int length = i2d_PUBKEY(key, &encoded);
  ASSERT_GT(length, 0);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  ASSERT_EQ(EVP_Digest(encoded, static_cast<std::size_t>(length), digest, &digest_length, EVP_sha256(), nullptr), 1);
  OPENSSL_free(encoded);
  EVP_PKEY_free(key);

  std::string id;
  for (int i = 0; i < 16; ++i) {
    id += static_cast<char>('a' + (digest[i] >> 4));
    id += static_cast<char>('a' + (digest[i] & 0x0f));
  }
  const std::string given = TORNVALE_EXTENSION_ORIGIN_GIVEN;
  EnvGuard env{{"TORNVALE_DEV_EXTENSION_ORIGIN", std::nullopt}};
  EXPECT_EQ(reg::allowed_origins(), std::vector<std::string>{given.empty() ? "chrome-extension://" + id + "/" : given});
}

TEST(ManifestOrigins, DevelopmentOriginOnlyWhenStrictAndDifferent) {
  // A bad value is ignored, not reported, and the production origin stands alone. The trailing
  // space shows that values are not trimmed, and a value equal to the production origin is not
  // listed twice.
  const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases = {
      {std::nullopt, {kProduction}},
      {"", {kProduction}},
      {"chrome-extension://" + std::string(31, 'b') + "B/", {kProduction}},
      {kDev + " ", {kProduction}},
      {kProduction, {kProduction}},
      {"chrome-extension://", {kProduction}},
      {kDev, {kProduction, kDev}},
  };
  for (const auto& [value, origins] : cases) {
    // Lives for one pass of the loop, so a case does not see the value set by the one before it.
    EnvGuard env{{"TORNVALE_DEV_EXTENSION_ORIGIN", value}};
    EXPECT_EQ(reg::allowed_origins(), origins) << value.value_or("(unset)");
  }
}

TEST(ManifestPath, FollowsTheEnvironment) {
  const std::string name = "com.tornvale.desktop.json";
  {
    EnvGuard env{{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}};
    EXPECT_EQ(reg::chrome_manifest_path(), fs::path("/c/google-chrome/NativeMessagingHosts/" + name));
  }
  {
    // Set but empty counts as set, as with the pairings file, and gives a relative path.
    EnvGuard env{{"XDG_CONFIG_HOME", ""}};
    EXPECT_EQ(reg::chrome_manifest_path(), fs::path("google-chrome/NativeMessagingHosts/" + name));
  }
  {
    EnvGuard env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", "/h"}};
    EXPECT_EQ(reg::chrome_manifest_path(), fs::path("/h/.config/google-chrome/NativeMessagingHosts/" + name));
  }
  {
    // Unlike the pairings path there is no bare file name to fall back on. The same error has to
    // come through registration and the diagnostics command unchanged.
    EnvGuard env{{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}};
    EXPECT_EQ(reg::chrome_manifest_path().error(), "Unsupported platform for native host manifest path");
    EXPECT_EQ(reg::ensure_registered().error(), "Unsupported platform for native host manifest path");
    EXPECT_EQ(commands::get_native_host_diagnostics().error(), "Unsupported platform for native host manifest path");
  }
}

TEST_F(Manifest, WrittenWholeWithItsFoldersAndReadBack) {
  ASSERT_TRUE(reg::ensure_registered());
  EXPECT_EQ(read_file(file()), expected_manifest(self_path(), {kProduction}));

  // Stays in force to the end of the test, so the diagnostics below report the development origin
  // among both the allowed and the expected ones.
  EnvGuard dev{{"TORNVALE_DEV_EXTENSION_ORIGIN", kDev}};
  write_file(file(), std::string(4000, 'x'));  // replaced whole, not overwritten in part
  ASSERT_TRUE(reg::ensure_registered());
  EXPECT_EQ(read_file(file()), expected_manifest(self_path(), {kProduction, kDev}));

  // allowedOrigins is read from the manifest and expectedOrigins is worked out from the
  // environment; they agree here because the file was just written. The paths go into the expected
  // text unescaped, so the temporary folder's path must hold nothing that JSON escapes.
  EXPECT_EQ(answer_text("get_native_host_diagnostics"),
            R"({"manifestPath":")" + file().string() + R"(","manifestExists":true,"hostPath":")" + self_path() +
                R"(","hostExists":true,"allowedOrigins":[")" + kProduction + R"(",")" + kDev +
                R"("],"expectedOrigins":[")" + kProduction + R"(",")" + kDev + R"("],"windowsRegistry":null})");
}

TEST_F(Manifest, EscapesWhatJsonRequires) {
  EXPECT_EQ(reg::manifest_text("/a\"b\\c\x01/d\xC3\xA9", {kProduction}),
            expected_manifest("/a\\\"b\\\\c\\u0001/d\xC3\xA9", {kProduction}));
}

TEST_F(Manifest, DiagnosticsOfWhatIsThere) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // nothing: no manifest
    std::string found;                   // the answer from manifestExists to allowedOrigins
  };
  // Absent and null fields read alike, and a wrongly typed name does no harm. An array is taken by
  // position, path first and then origins. The path "/" counts as an existing host though it is a
  // folder, and the origins come back in file order without a strictness check.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, R"("manifestExists":false,"hostPath":null,"hostExists":false,"allowedOrigins":[])"},
      {"empty object", "{}", R"("manifestExists":true,"hostPath":null,"hostExists":false,"allowedOrigins":[])"},
      {"deleted host", R"({"allowed_origins":["x"],"path":"/no/such/file"})",
       R"("manifestExists":true,"hostPath":"/no/such/file","hostExists":false,"allowedOrigins":["x"])"},
      {"nulls", R"({"path":null,"allowed_origins":null,"name":1})",
       R"("manifestExists":true,"hostPath":null,"hostExists":false,"allowedOrigins":[])"},
      {"array form", R"(["/", ["y", "a"]])",
       R"("manifestExists":true,"hostPath":"/","hostExists":true,"allowedOrigins":["y","a"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    // Clears what the previous case wrote, so that a case without content really finds no manifest
    // wherever it stands in the list.
    fs::remove(file(), ec);
    if (c.content) write_file(file(), *c.content);
    EXPECT_EQ(answer_text("get_native_host_diagnostics"),
              R"({"manifestPath":")" + file().string() + R"(",)" + c.found + R"(,"expectedOrigins":[")" + kProduction +
                  R"("],"windowsRegistry":null})");
  }
}

TEST_F(Manifest, UnreadableOrMalformedManifestIsAnError) {
  // The prefix tells two stages apart: bytes that are not UTF-8 fail as reading, while bad JSON,
  // wrong types, a repeated key, a one-element array or a byte order mark fail as parsing.
  const std::vector<std::pair<std::string, std::string>> malformed = {
      {"{", "Failed to parse native host manifest: "},
      {"{} x", "Failed to parse native host manifest: "},
      {R"({"path":1})", "Failed to parse native host manifest: "},
      {R"({"allowed_origins":[1]})", "Failed to parse native host manifest: "},
      {R"({"path":"a","path":"b"})", "Failed to parse native host manifest: "},
      {R"(["a"])", "Failed to parse native host manifest: "},
      {"{\"path\":\"/a\xFF\"}", "Failed to read native host manifest: "},
      {"\xEF\xBB\xBF{}", "Failed to parse native host manifest: "},
  };
  for (const auto& [content, prefix] : malformed) {
    write_file(file(), content);
    const auto d = commands::get_native_host_diagnostics();
    ASSERT_FALSE(d) << content;
    EXPECT_TRUE(d.error().starts_with(prefix)) << d.error();
    // Some detail must follow the prefix, but its wording is left open.
    EXPECT_GT(d.error().size(), prefix.size());
  }
  fs::remove(file());
  // A folder at the manifest's path exists but cannot be read as a file. The plain file from the
  // loop has to go first, or the folder could not be created.
  fs::create_directories(file());
  const auto d = commands::get_native_host_diagnostics();
  ASSERT_FALSE(d);
  EXPECT_TRUE(d.error().starts_with("Failed to read native host manifest: ")) << d.error();
}

TEST_F(Manifest, DesktopStartWritesTheManifestAndCarriesOnWhenItCannot) {
  TestApp app(app::config::build_context());
  app::hooks::setup(app);
  EXPECT_EQ(read_file(file()), expected_manifest(self_path(), {kProduction}));

  // A file where the folder should be: the folder cannot be made, even by root.
  const fs::path blocker = dir.path() / "blocked";
  write_file(blocker, "");
  EnvGuard blocked{{"XDG_CONFIG_HOME", blocker.string()}};
  const auto registered = reg::ensure_registered();
  ASSERT_FALSE(registered);
  EXPECT_TRUE(registered.error().starts_with("Failed to create manifest directory: ")) << registered.error();
  // Set only after the first start, so the log under this folder holds what the second start wrote
  // and the count of one record is exact.
  EnvGuard data{{"XDG_DATA_HOME", (dir.path() / "data").string()}};
  app::hooks::setup(app);  // logs the failure and returns
  const auto records = read_log(dir.path() / "data" / "io.tornvale.desktop" / "logs" / "tornvale.ndjson");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("event"), "native_host.registration_failed");
  EXPECT_EQ(records[0].at("level"), "warn");
  EXPECT_TRUE(records[0].at("fields").at("error").get<std::string>().starts_with("Failed to create manifest directory: "));
}

}  // namespace
