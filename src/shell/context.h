#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

// What the window host is given to run: the compiled-in application context.
namespace shell {

struct WindowConfig {
  std::string label;
  std::string url;
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool center = false;
};

struct Identity {
  std::string product_name;
  std::string version;
  std::string identifier;
};

struct SemVer {
  std::uint64_t major = 0, minor = 0, patch = 0;
};

struct PackageInfo {
  std::string name;
  SemVer version;
  std::string authors;
  std::string description;
  std::string package_name;
};

struct Config {
  Identity identity;
  std::vector<WindowConfig> windows;
  std::string csp;
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  nlohmann::json plugins = nlohmann::json::object();  // plug-in name -> its settings
};

struct Icon {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes
};

// A URL scope: a request is admitted when it matches an allow entry and no deny entry.
struct Scope {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
};

struct Grant {
  bool local_only = true;  // only pages the host serves from the asset table
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::optional<int> scope;  // an entry of Capability::command_scopes
};

// Which plug-in commands ("plugin:NAME|COMMAND") a window's page may call.
struct Capability {
  std::unordered_map<std::string, std::vector<Grant>> commands;
  std::map<int, Scope> command_scopes;
  std::map<std::string, Scope> global_scopes;  // by plug-in name
};

// A permission a plug-in publishes: the commands it allows or denies, and the
// scope it adds (to those commands, or to the whole plug-in when it names none).
struct Permission {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
  Scope scope;
};

// What one plug-in key ("http", "core:window") publishes.
struct PermissionManifest {
  std::map<std::string, Permission> permissions;  // by identifier: "allow-fetch", "allow-default-urls"
  // The key's default set: its own permissions by identifier, or whole sets of
  // other keys ("core:path:default").
  std::vector<std::string> default_set;
};

using PermissionSets = std::map<std::string, PermissionManifest>;  // by plug-in key

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  [[nodiscard]] virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Sources to add to the page's "script-src" (hashes of the bundled scripts).
  [[nodiscard]] virtual std::vector<std::string> csp_hashes(std::string_view page_key) const = 0;
};

struct Context {
  Config config;
  PackageInfo package;
  Icon default_window_icon;
  PermissionSets permission_sets;  // what the plug-ins publish, from which `capability` is resolved
  Capability capability;
  std::shared_ptr<const AssetSource> assets;
};

}  // namespace shell
