/*
 * Checks how page requests become asset keys, content types and a content security policy, and
 * then the compiled-in configuration. The asset tests run against an in-memory source, so no built
 * front end is needed. The configuration tests pin exact values, so a deliberate change there has
 * to be made here as well. The updater key is taken apart byte by byte to show that it is well
 * formed.
 */
#include "shell/asset_protocol.h"

#include <gtest/gtest.h>

#include <map>

#include "app/config.h"

#include <openssl/evp.h>

#include <cstdio>

namespace {

using shell::asset_protocol::content_type;
using shell::asset_protocol::page_csp;
using shell::asset_protocol::request_key;
using shell::asset_protocol::resolve;

// An in-memory source whose keys carry their leading slash, as request_key returns them. It offers
// no script hashes; the policy test passes its own.
class FakeAssets final : public shell::AssetSource {
 public:
  std::map<std::string, std::string> files;
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    const auto it = files.find(std::string(key));
    if (it == files.end()) return std::nullopt;
    return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
  }
  [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view) const override { return {}; }
};

TEST(AssetProtocol, RequestKey) {
  // An empty path and "/" mean the start page, and a trailing slash is dropped, but a doubled
  // leading slash stays. Escapes are decoded: "%FF" is not valid UTF-8 and becomes U+FFFD, while
  // "%zz" is no escape and stays as text.
  const std::pair<const char*, const char*> cases[] = {
      {"", "/index.html"},
      {"/", "/index.html"},
      {"/index.html", "/index.html"},
      {"/assets/app.js", "/assets/app.js"},
      {"/vault/", "/vault"},
      {"/a%20b", "/a b"},
      {"//assets/app.js", "//assets/app.js"},
      {"/%E2%82%AC", "/\xE2\x82\xAC"},
      {"/%FF", "/\xEF\xBF\xBD"},
      {"/%zz", "/%zz"},
  };
  for (const auto& [path, key] : cases) EXPECT_EQ(request_key(path), key) << path;
}

TEST(AssetProtocol, UnknownPathsYieldThePage) {
  FakeAssets assets;
  assets.files = {{"/index.html", "<!doctype html>page"},
                  {"/docs.html", "docs"},
                  {"/guide/index.html", "guide"},
                  {"/assets/app.js", "js"}};
  // Besides exact keys, "/docs" finds "/docs.html" and "/guide/" finds the index page in that
  // folder. Paths that fit no file get the start page, which lets the front end handle its own
  // routes.
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/app.js", "/assets/app.js"}, {"/docs", "/docs.html"},       {"/guide/", "/guide/index.html"},
      {"/passwords", "/index.html"},        {"/a/b/c", "/index.html"},    {"", "/index.html"},
  };
  for (const auto& [path, key] : cases) {
    const auto asset = resolve(assets, path);
    ASSERT_TRUE(asset.has_value()) << path;
    EXPECT_EQ(asset->key, key) << path;
  }
  // Without a start page there is nothing to fall back on, so the result is empty.
  FakeAssets empty;
  EXPECT_FALSE(resolve(empty, "/x").has_value());
}

TEST(AssetProtocol, ContentTypes) {
  // No bytes are given for the first names, so the extension alone must decide. "/page" has none
  // and is recognised by its content; with neither, the type is the generic binary one.
  const std::vector<std::uint8_t> none;
  EXPECT_EQ(content_type("/index.html", none), "text/html");
  EXPECT_EQ(content_type("/assets/index-abc.js", none), "text/javascript");
  EXPECT_EQ(content_type("/assets/index-abc.css", none), "text/css");
  EXPECT_EQ(content_type("/tornvale.svg", none), "image/svg+xml");
  const std::string html = "<!doctype html><html></html>";
  EXPECT_EQ(content_type("/page", {html.begin(), html.end()}), "text/html");
  EXPECT_EQ(content_type("/blob", none), "application/octet-stream");
}

TEST(AssetProtocol, PolicyGainsHashesAndNonceInScriptSrcOnly) {
  const std::string policy = app::config::content_security_policy();
  const std::string csp = page_csp(policy, {"'sha256-A'", "'sha256-B'"}, "n0nce");
  // The match runs up to the closing semicolon, so hashes and nonce must follow the existing
  // source, in this order, with nothing after them.
  EXPECT_NE(csp.find("script-src 'self' 'sha256-A' 'sha256-B' 'nonce-n0nce'; "), std::string::npos) << csp;
  // A nonce in style-src would switch off 'unsafe-inline' for style attributes.
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'; "), std::string::npos) << csp;
  // Start and end of the policy are compared too, so the other directives keep their place and
  // text.
  EXPECT_TRUE(csp.starts_with("default-src 'self'; script-src")) << csp;
  EXPECT_TRUE(csp.ends_with("connect-src 'self' https: http://localhost:* http://127.0.0.1:* http://[::1]:*")) << csp;
}

TEST(Config, PolicyIsExact) {
  EXPECT_EQ(app::config::content_security_policy(),
            "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' " +
                std::string(TORNVALE_FAVICON_ORIGIN_FOR_TEST) +
                " data:; connect-src 'self' https: http://localhost:* http://127.0.0.1:* http://[::1]:*");
}

TEST(Config, ContextHoldsTheWindowAndUpdaterKey) {
  const auto ctx = app::config::build_context();
  ASSERT_EQ(ctx.config.windows.size(), 1u);
  const auto& w = ctx.config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tornvale");
  EXPECT_EQ(std::tie(w.width, w.height, w.min_width, w.min_height), std::make_tuple(1100, 700, 800, 500));
  EXPECT_TRUE(w.center);
  EXPECT_EQ(ctx.config.identity.version, "1.26.0");
  // The numeric field must agree with the version text above.
  EXPECT_EQ(ctx.package.version.minor, 26u);
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  EXPECT_EQ(ctx.package.name, "Tornvale");
  EXPECT_EQ(ctx.package.authors, "Tornvale");
  EXPECT_EQ(ctx.package.description, "Tornvale Desktop - Password Manager");
  EXPECT_EQ(ctx.package.package_name, "tornvale-desktop");
  EXPECT_EQ(ctx.config.dev_url, "http://localhost:1420/");
  EXPECT_EQ(ctx.config.frontend_dist, "../dist");
  EXPECT_EQ(ctx.config.bundle_icons.size(), 5u);

  // The key is the base64 of a two-line minisign public-key file: a 56-character
  // comment ending in the key id, then the base64 of "Ed" + key id + 32-byte key.
  const std::string pubkey = ctx.config.plugins["updater"]["pubkey"];
  // 114 bytes make 114 / 3 * 4 = 152 base64 characters: two lines of 56 characters, each with its
  // newline.
  ASSERT_EQ(pubkey.size(), 152u);
  // EVP_DecodeBlock counts padding as decoded zero bytes, so the exact lengths below hold only for
  // a text without "=".
  EXPECT_EQ(pubkey.find('='), std::string::npos);
  std::vector<unsigned char> text(114);
  ASSERT_EQ(EVP_DecodeBlock(text.data(), reinterpret_cast<const unsigned char*>(pubkey.data()), 152), 114);
  const std::string file(text.begin(), text.end());
  const auto newline = file.find('\n');
  ASSERT_EQ(newline, 56u);
  EXPECT_EQ(file.back(), '\n');
  // 114 bytes less the 56 of the first line and two newlines leave 56 for the second.
  EXPECT_EQ(file.size() - newline - 2, 56u);
  std::vector<unsigned char> key(48);
  // 56 characters decode to 42 bytes, the sum of 2, 8 and 32; the buffer has a little room to
  // spare.
  ASSERT_EQ(EVP_DecodeBlock(key.data(), reinterpret_cast<const unsigned char*>(file.data() + 57), 56), 42);
  EXPECT_EQ(std::string(key.begin(), key.begin() + 2), "Ed");
  char key_id[17];
  // The id is stored with its lowest byte first, so it is printed from key[9] down to key[2]. Each
  // call writes two digits and a NUL, which the next call overwrites; the last NUL needs the 17th
  // character.
  for (int i = 0; i < 8; ++i) std::snprintf(key_id + 2 * i, 3, "%02X", key[2 + (7 - i)]);
  // The last 16 characters of the comment line must spell the id held in the key itself.
  EXPECT_EQ(file.substr(56 - 16, 16), std::string(key_id, 16));
  EXPECT_EQ(ctx.config.plugins["updater"]["endpoints"].size(), 1u);
  EXPECT_TRUE(std::string(ctx.config.plugins["updater"]["endpoints"][0]).ends_with("/desktop/latest.json"));
}

}  // namespace
