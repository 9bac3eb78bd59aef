#include "app/capability.h"

#include <initializer_list>
#include <string_view>

namespace app::capability {
namespace {

// The window host's own version query of the app plug-in.
constexpr std::string_view kHostVersion = "host_version";

struct PluginCommands {
  std::string_view plugin;
  std::initializer_list<std::string_view> commands;
};

// What the page of "main" may call without a scope: the core default sets, the
// default sets of autostart, log, opener and updater, and the single
// permissions taken from dialog, process and core:window.
const PluginCommands kUnscoped[] = {
    {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener", "version", kHostVersion}},
    {"autostart", {"disable", "enable", "is_enabled"}},
    {"dialog", {"open", "save"}},
    {"event", {"emit", "emit_to", "listen", "unlisten"}},
    {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
    {"log", {"log"}},
    {"menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"opener", {"open_url"}},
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

// The HTTP plug-in's commands, each with its own (identical) URL scope.
constexpr std::pair<std::string_view, int> kHttp[] = {
    {"fetch", 1}, {"fetch_cancel", 2}, {"fetch_send", 3}, {"fetch_read_body", 4}, {"fetch_cancel_body", 5},
};

shell::Grant main_window_grant(std::optional<int> scope = std::nullopt) {
  return shell::Grant{.local_only = true, .windows = {"main"}, .webviews = {}, .scope = scope};
}

std::string key(std::string_view plugin, std::string_view command) {
  return "plugin:" + std::string(plugin) + "|" + std::string(command);
}

shell::Scope url_allow_list(std::initializer_list<std::string_view> urls) {
  shell::Scope scope;
  for (const auto url : urls) scope.allow.push_back(nlohmann::json{{"url", url}});
  return scope;
}

}  // namespace

shell::Capability resolved() {
  shell::Capability capability;
  for (const auto& [plugin, commands] : kUnscoped) {
    for (const auto command : commands) capability.commands[key(plugin, command)].push_back(main_window_grant());
  }
  // Named by the opener's default set and by its own allow permission: two grants.
  capability.commands[key("opener", "reveal_item_in_dir")] = {main_window_grant(), main_window_grant()};

  for (const auto& [command, scope] : kHttp) {
    capability.commands[key("http", command)].push_back(main_window_grant(scope));
    capability.command_scopes[scope] = url_allow_list({"https://**", "http://localhost:*", "http://127.0.0.1:*"});
  }
  capability.global_scopes["opener"] = url_allow_list({"mailto:*", "tel:*", "http://*", "https://*"});
  return capability;
}

}  // namespace app::capability
