// The path plug-in: text operations on paths, and the user's and the
// application's folders by name. Nothing here touches the file system.

#include <glib.h>

#include <filesystem>
#include <map>

#include "common/user_dirs.h"
#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/launch_at_login.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

namespace fs = std::filesystem;

// Empty when the folder is not known.
std::string user_dir(const char* xdg_var, std::string_view home_suffix) {
  // Empty text stands for an unknown folder throughout the rules below; base_directory is where it
  // turns into an error.
  return user_dirs::xdg_dir(xdg_var, home_suffix).value_or(std::string());
}

std::string special(GUserDirectory dir) {
  // GLib returns null for a folder that isn't configured, and a std::string can't be built from
  // null. The text belongs to GLib, so it is copied and not freed.
  const char* path = g_get_user_special_dir(dir);
  return path == nullptr ? std::string() : std::string(path);
}

// The base folders a name is resolved against.
struct Bases {
  // These initializers run whenever a Bases is built, and base_directory builds one per lookup, so
  // no result is cached here.
  std::string data = user_dir("XDG_DATA_HOME", "/.local/share");
  std::string config = user_dir("XDG_CONFIG_HOME", "/.config");
  std::string cache = user_dir("XDG_CACHE_HOME", "/.cache");
  std::string identifier;

  // The application's own folder inside a base; nothing inside an unknown base.
  [[nodiscard]] std::string in(const std::string& base) const { return base.empty() ? base : base + "/" + identifier; }
};

using BaseRule = std::string (*)(const Bases&);

// Each name's folder; empty when the system does not know it.
constexpr Named<BaseRule> kBaseDirectories[] = {
    {"home", [](const Bases&) { return std::string(g_get_home_dir()); }},
    {"data", [](const Bases& b) { return b.data; }},
    {"localData", [](const Bases& b) { return b.data; }},
    {"config", [](const Bases& b) { return b.config; }},
    {"cache", [](const Bases& b) { return b.cache; }},
    {"temp", [](const Bases&) { return std::string(g_get_tmp_dir()); }},
    {"runtime", [](const Bases&) {
       const char* runtime = std::getenv("XDG_RUNTIME_DIR");
       return std::string(runtime ? runtime : "");
     }},
    {"appData", [](const Bases& b) { return b.in(b.data); }},
    {"appLocalData", [](const Bases& b) { return b.in(b.data); }},
    {"appConfig", [](const Bases& b) { return b.in(b.config); }},
    {"appCache", [](const Bases& b) { return b.in(b.cache); }},
    {"appLog", [](const Bases& b) { return b.data.empty() ? b.data : b.in(b.data) + "/logs"; }},
    {"desktop", [](const Bases&) { return special(G_USER_DIRECTORY_DESKTOP); }},
    {"document", [](const Bases&) { return special(G_USER_DIRECTORY_DOCUMENTS); }},
    {"download", [](const Bases&) { return special(G_USER_DIRECTORY_DOWNLOAD); }},
    {"picture", [](const Bases&) { return special(G_USER_DIRECTORY_PICTURES); }},
    {"video", [](const Bases&) { return special(G_USER_DIRECTORY_VIDEOS); }},
    {"audio", [](const Bases&) { return special(G_USER_DIRECTORY_MUSIC); }},
    {"public", [](const Bases&) { return special(G_USER_DIRECTORY_PUBLIC_SHARE); }},
    {"template", [](const Bases&) { return special(G_USER_DIRECTORY_TEMPLATES); }},
    {"font", [](const Bases& b) { return b.data.empty() ? b.data : b.data + "/fonts"; }},
    {"executable", [](const Bases&) { return user_dir("XDG_BIN_HOME", "/.local/bin"); }},
    {"resource", [](const Bases&) {
       // The resource folder is the one that holds the running executable; if that can't be found,
       // the empty text reports it as unknown.
       const auto exe = launch_at_login::current_executable();
       return exe ? exe->parent_path().string() : std::string();
     }},
};

std::expected<std::string, std::string> base_directory(std::string_view name, const Identity& identity) {
  // The table is the full list of accepted names, compared before a folder is looked up.
  const BaseRule* rule = find_handler(kBaseDirectories, name);
  if (rule == nullptr) return std::unexpected("unknown base directory: " + std::string(name));
  // Only the identifier is given, so the other members take their initializers. With data
  // "/home/u/.local/share" and identifier "demo", "appLog" yields
  // "/home/u/.local/share/demo/logs".
  std::string path = (*rule)(Bases{.identifier = identity.identifier});
  if (path.empty()) return std::unexpected("the " + std::string(name) + " folder is not known on this system");
  return path;
}

// The lexical normal form; a trailing separator stays where it was given.
std::string normal(const std::string& path) {
  // An empty path means the current folder. Otherwise "a/./b/../c/" becomes "a/c/", by text alone,
  // without following links.
  if (path.empty()) return ".";
  std::string out = fs::path(path).lexically_normal().string();
  if (out.empty()) return ".";
  return out;
}

std::expected<std::vector<std::string>, std::string> path_list(const Args& args) {
  const Json* list = args.find("paths");
  // One element that isn't a string rejects the whole list. An empty list is valid: join then
  // answers "." and resolve the working directory.
  if (list == nullptr || !list->is_array()) return std::unexpected(args.invalid("paths", "expected a list of strings"));
  std::vector<std::string> out;
  for (const auto& p : *list) {
    if (!p.is_string()) return std::unexpected(args.invalid("paths", "expected a list of strings"));
    out.push_back(p.get<std::string>());
  }
  return out;
}

// The last component's name; "a/b/" names b.
std::string last_name(const fs::path& p) {
  // For "a/b/" filename() is empty, so the parent "a/b" supplies the name. The root has no name
  // either way and gives empty text.
  std::string name = p.filename().string();
  if (name.empty()) name = p.parent_path().filename().string();
  return name;
}

using Answer = std::expected<Json, std::string>;

Answer resolve_directory(const PluginCall& call) {
  const Args args(call);
  const auto dir = args.string("directory");
  if (!dir) return std::unexpected(dir.error());
  auto base = base_directory(*dir, call.window.app().context().config.identity);
  if (!base) return std::unexpected(base.error());
  const auto sub = args.optional_string("path");
  if (!sub) return std::unexpected(sub.error());
  // Without a sub-path the base is returned as it is. Otherwise the two are joined as text, so a
  // sub-path "/x" is appended to the base and doesn't replace it; normal then folds the doubled
  // slash.
  return Json(!*sub || (*sub)->empty() ? *base : normal(*base + "/" + **sub));
}

Answer join(const PluginCall& call) {
  auto parts = path_list(Args(call));
  if (!parts) return std::unexpected(parts.error());
  std::string joined;
  for (const auto& p : *parts) {
    // Empty parts are skipped so that they add no separator. ["a", "", "/b"] builds "a//b", which
    // normal turns into "a/b"; resolve would start over at "/b" instead.
    if (!p.empty()) joined += joined.empty() ? p : "/" + p;
  }
  return Json(normal(joined));
}

Answer resolve(const PluginCall& call) {
  auto parts = path_list(Args(call));
  if (!parts) return std::unexpected(parts.error());
  // Starting from the process's working directory makes the answer absolute even when the parts
  // are relative.
  fs::path out = fs::current_path();
  for (const auto& p : *parts) out /= p;  // an absolute part starts over
  std::string text = normal(out.string());
  // The normal form can end in a slash, as "/a/b/.." becomes "/a/". It is cut here, and the size
  // test keeps the root "/" whole.
  if (text.size() > 1 && text.ends_with('/')) text.pop_back();
  return Json(text);
}

// A command over the one text argument "path".
template <Answer (*Rule)(const Args&, const std::string&)>
Answer on_path(const PluginCall& call) {
  // Reads the shared argument once for the rules below. The rule also receives args, because
  // basename takes a further key.
  const Args args(call);
  const auto path = args.string("path");
  if (!path) return std::unexpected(path.error());
  return Rule(args, *path);
}

Answer normalize(const Args&, const std::string& path) { return Json(normal(path)); }

Answer is_absolute(const Args&, const std::string& path) { return Json(fs::path(path).is_absolute()); }

Answer dirname(const Args&, const std::string& path) {
  // Trailing slashes go first, so "/a/b/" gives "/a" and not "/a/b". The size test keeps "/"
  // itself, a name without a slash gives ".", and "/a" gives "/".
  std::string trimmed = path;
  while (trimmed.size() > 1 && trimmed.ends_with('/')) trimmed.pop_back();
  const auto slash = trimmed.rfind('/');
  if (slash == std::string::npos) return Json(".");
  if (slash == 0) return Json("/");
  return Json(trimmed.substr(0, slash));
}

Answer basename(const Args& args, const std::string& path) {
  std::string name = last_name(path);
  const auto ext = args.optional_string("ext");
  if (!ext) return std::unexpected(ext.error());
  // The suffix is cut only from a longer name, so ".txt" with ext ".txt" stays whole. It is
  // compared as given: "a.txt" with ext "txt" leaves "a.".
  if (*ext && !(*ext)->empty() && name.size() > (*ext)->size() && name.ends_with(**ext)) {
    name.resize(name.size() - (*ext)->size());
  }
  return Json(name);
}

Answer extname(const Args&, const std::string& path) {
  const std::string name = last_name(path);
  // Taking the last name first keeps a dot in a folder's name out of it. "a.tar.gz" gives "gz";
  // ".profile" has no extension and is an error.
  const std::string ext = fs::path(name).extension().string();
  if (ext.empty() || ext == name) return std::unexpected("the path has no extension: " + path);
  // Drops the leading dot, so "a." answers with empty text.
  return Json(ext.substr(1));
}

// The handlers share one signature, and the on_path instances wrap the rules that take a path into
// it. A command is reachable only through its entry here.
constexpr Named<Answer (*)(const PluginCall&)> kCommands[] = {
    {"resolve_directory", resolve_directory},
    {"join", join},
    {"resolve", resolve},
    {"normalize", on_path<normalize>},
    {"is_absolute", on_path<is_absolute>},
    {"dirname", on_path<dirname>},
    {"basename", on_path<basename>},
    {"extname", on_path<extname>},
};

class PathPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "path"; }
  bool invoke(PluginCall& call) override {
    const auto* command = find_handler(kCommands, call.command);
    // For an unknown command false is returned and no reply is sent; a known one is answered once,
    // with its value or its error.
    if (command == nullptr) return false;
    answer(call, (*command)(call));
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> path_plugin() { return std::make_unique<PathPlugin>(); }

}  // namespace shell::core
