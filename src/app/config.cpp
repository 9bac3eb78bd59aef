/*
 * Assembles the context the window host runs from: identity, the window "main", content policy,
 * plug-in settings, icon, permissions and page assets. The permission sets go in first and the
 * window's grant is then resolved against them. A version text or a grant that is not valid raises
 * a panic, so no half-filled context is returned.
 */
#include "app/config.h"

#include <openssl/evp.h>

#include <vector>

#include "app/assets.h"
#include "app/build_settings.h"
#include "app/capability.h"
#include "common/app_identity.h"
#include "common/panic.h"
#include "shell/permission_sets.h"

namespace app::generated {
extern const std::uint8_t kDefaultWindowIcon[4096];
}

namespace app::config {
namespace {

// Lends the asset table to the window host through its asset interface. It keeps a reference, so
// the table must outlive this object.
class EmbeddedAssets final : public shell::AssetSource {
 public:
  explicit EmbeddedAssets(const assets::AssetTable& table) : table_(table) {}
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    return table_.get(key);
  }
  [[nodiscard]] std::vector<std::string> csp_hashes(std::string_view page_key) const override {
    const auto hashes = table_.csp_hashes(page_key);
    return {hashes.begin(), hashes.end()};
  }

 private:
  const assets::AssetTable& table_;
};

// Accepts exactly three groups of decimal digits separated by dots. For "1.26.0" the dots move
// index to 1 and then 2, and the middle group builds up as 2, then 2 * 10 + 6 = 26.
shell::SemVer parse_version(std::string_view text) {
  shell::SemVer v;
  std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t index = 0;
  bool digit_seen = false;
  for (const char c : text) {
    if (c == '.' && digit_seen && index < 2) {
      ++index;
      digit_seen = false;
    } else if (c >= '0' && c <= '9') {
      *parts[index] = *parts[index] * 10 + static_cast<std::uint64_t>(c - '0');
      digit_seen = true;
    } else {
      panic::raise("invalid package version: " + std::string(text));
    }
  }
  // Catches texts that stop early: "1.26" leaves index at 1, and "1.26." leaves digit_seen false.
  if (index != 2 || !digit_seen) panic::raise("invalid package version: " + std::string(text));
  return v;
}

}  // namespace

std::string content_security_policy() {
  return std::string("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' ") +
         TORNVALE_FAVICON_ORIGIN +
         " data:; connect-src 'self' https: http://localhost:* http://127.0.0.1:* http://[::1]:*";
}

std::string updater_pubkey() {
  const std::string_view text = TORNVALE_UPDATER_PUBKEY_TEXT;
  // Base64 writes 4 characters for each started group of 3 bytes, and EVP_EncodeBlock adds a
  // terminating NUL: 10 bytes need 4 * 4 + 1 = 17.
  std::vector<unsigned char> out(4 * ((text.size() + 2) / 3) + 1);
  const int n = EVP_EncodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  // The returned count leaves out the NUL, so the string does not contain it.
  return {reinterpret_cast<const char*>(out.data()), static_cast<std::size_t>(n)};
}

shell::Context build_context() {
  shell::Context context;
  shell::Config& c = context.config;
  c.identity = {std::string(app_identity::kProductName), std::string(app_identity::kVersion),
                std::string(app_identity::kIdentifier)};
  c.windows.push_back(shell::WindowConfig{
      .label = "main",
      .url = "index.html",
      .title = "Tornvale",
      .width = 1100,
      .height = 700,
      .min_width = 800,
      .min_height = 500,
      .center = true,
  });
  c.csp = content_security_policy();
  c.dev_url = "http://localhost:1420/";
  c.frontend_dist = "../dist";
  c.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                    "icons/icon.ico"};
  c.plugins = nlohmann::json{
      {"updater",
       {{"endpoints", {std::string("https://") + TORNVALE_RELEASE_HOST + "/desktop/latest.json"}},
        {"pubkey", updater_pubkey()}}},
  };

  context.package = shell::PackageInfo{
      .name = "Tornvale",
      .version = parse_version("1.26.0"),
      .authors = "Tornvale",
      .description = "Tornvale Desktop - Password Manager",
      .package_name = "tornvale-desktop",
  };
  context.default_window_icon = shell::Icon{
      32, 32, std::span<const std::uint8_t>(generated::kDefaultWindowIcon)};
  context.permission_sets = shell::permission_sets::published();
  // Must follow the assignment above, because the grant is resolved from the context's own sets.
  auto capability = capability::resolved(context.permission_sets);
  // The sets and the grant are both compiled in: a grant that does not resolve is a fault of the build.
  if (!capability) panic::raise("the permissions of the window \"main\" do not resolve: " + capability.error());
  context.capability = std::move(*capability);
  context.assets = std::make_shared<EmbeddedAssets>(assets::embedded());
  return context;
}

}  // namespace app::config
