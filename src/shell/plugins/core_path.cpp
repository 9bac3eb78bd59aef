// The path plug-in: text operations on paths, and the user's and the
// application's folders by name. Nothing here touches the file system.

#include <glib.h>

#include <filesystem>
#include <map>

#include "common/user_dirs.h"
#include "shell/launch_at_login.h"
#include "shell/plugins/args.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

namespace fs = std::filesystem;

// Empty when the folder is not known.
std::string user_dir(const char* xdg_var, std::string_view home_suffix) {
  return user_dirs::xdg_dir(xdg_var, home_suffix).value_or(std::string());
}

std::string special(GUserDirectory dir) {
  const char* path = g_get_user_special_dir(dir);
  return path == nullptr ? std::string() : std::string(path);
}

std::expected<std::string, std::string> base_directory(std::string_view name, const Identity& identity) {
  const std::string data = user_dir("XDG_DATA_HOME", "/.local/share");
  const std::string config = user_dir("XDG_CONFIG_HOME", "/.config");
  const std::string cache = user_dir("XDG_CACHE_HOME", "/.cache");
  const auto in = [&](const std::string& base) { return base.empty() ? base : base + "/" + identity.identifier; };
  std::string path;
  if (name == "home") path = g_get_home_dir();
  else if (name == "data" || name == "localData") path = data;
  else if (name == "config") path = config;
  else if (name == "cache") path = cache;
  else if (name == "temp") path = g_get_tmp_dir();
  else if (name == "runtime") path = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
  else if (name == "appData" || name == "appLocalData") path = in(data);
  else if (name == "appConfig") path = in(config);
  else if (name == "appCache") path = in(cache);
  else if (name == "appLog") path = data.empty() ? data : in(data) + "/logs";
  else if (name == "desktop") path = special(G_USER_DIRECTORY_DESKTOP);
  else if (name == "document") path = special(G_USER_DIRECTORY_DOCUMENTS);
  else if (name == "download") path = special(G_USER_DIRECTORY_DOWNLOAD);
  else if (name == "picture") path = special(G_USER_DIRECTORY_PICTURES);
  else if (name == "video") path = special(G_USER_DIRECTORY_VIDEOS);
  else if (name == "audio") path = special(G_USER_DIRECTORY_MUSIC);
  else if (name == "public") path = special(G_USER_DIRECTORY_PUBLIC_SHARE);
  else if (name == "template") path = special(G_USER_DIRECTORY_TEMPLATES);
  else if (name == "font") path = data.empty() ? data : data + "/fonts";
  else if (name == "executable") path = user_dir("XDG_BIN_HOME", "/.local/bin");
  else if (name == "resource") {
    const auto exe = launch_at_login::current_executable();
    if (exe) path = exe->parent_path().string();
  } else {
    return std::unexpected("unknown base directory: " + std::string(name));
  }
  if (path.empty()) return std::unexpected("the " + std::string(name) + " folder is not known on this system");
  return path;
}

// The lexical normal form; a trailing separator stays where it was given.
std::string normal(const std::string& path) {
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  if (out.empty()) return ".";
  return out;
}

std::expected<std::vector<std::string>, std::string> path_list(const PluginCall& call) {
  const auto it = call.args.find("paths");
  if (it == call.args.end() || !it->is_array()) {
    return std::unexpected(plugin_args::invalid(call, "paths", "expected a list of strings"));
  }
  std::vector<std::string> out;
  for (const auto& p : *it) {
    if (!p.is_string()) return std::unexpected(plugin_args::invalid(call, "paths", "expected a list of strings"));
    out.push_back(p.get<std::string>());
  }
  return out;
}

std::expected<Json, std::string> run(const PluginCall& call) {
  const std::string_view c = call.command;
  if (c == "resolve_directory") {
    const auto dir = plugin_args::string(call, "directory");
    if (!dir) return std::unexpected(dir.error());
    auto base = base_directory(*dir, call.window.app().context().config.identity);
    if (!base) return std::unexpected(base.error());
    const auto sub = plugin_args::optional_string(call, "path");
    if (!sub) return std::unexpected(sub.error());
    return Json(!*sub || (*sub)->empty() ? *base : normal(*base + "/" + **sub));
  }
  if (c == "join" || c == "resolve") {
    auto parts = path_list(call);
    if (!parts) return std::unexpected(parts.error());
    if (c == "join") {
      std::string joined;
      for (const auto& p : *parts) {
        if (!p.empty()) joined += joined.empty() ? p : "/" + p;
      }
      return Json(normal(joined));
    }
    fs::path out = fs::current_path();
    for (const auto& p : *parts) out /= p;  // an absolute part starts over
    std::string text = normal(out.string());
    if (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return Json(text);
  }
  const auto path = plugin_args::string(call, "path");
  if (!path) return std::unexpected(path.error());
  const fs::path p(*path);
  if (c == "normalize") return Json(normal(*path));
  if (c == "is_absolute") return Json(p.is_absolute());
  if (c == "dirname") {
    std::string trimmed = *path;
    while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
    const auto slash = trimmed.rfind('/');
    if (slash == std::string::npos) return Json(".");
    if (slash == 0) return Json("/");
    return Json(trimmed.substr(0, slash));
  }
  std::string name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();  // "a/b/" names b
  if (c == "basename") {
    const auto ext = plugin_args::optional_string(call, "ext");
    if (!ext) return std::unexpected(ext.error());
    if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
      name.resize(name.size() - (*ext)->size());
    }
    return Json(name);
  }
  if (c == "extname") {
    const std::string ext = fs::path(name).extension().string();
    if (ext.empty() || ext == name) return std::unexpected("the path has no extension: " + *path);
    return Json(ext.substr(1));
  }
  return std::unexpected(std::string());
}

class PathPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "path"; }
  bool invoke(PluginCall& call) override {
    auto answer = run(call);
    if (!answer && answer.error().empty()) return false;
    plugin_args::answer(call, std::move(answer));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace shell::core
