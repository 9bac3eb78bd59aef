/*
 * Holds the host's permissions as a compact constant table and expands it into the lookup
 * structure that permission references are resolved against. Each table row becomes one manifest
 * under its key: its commands turn into allow and deny permissions, its scoped entries into
 * permissions that carry only a scope, and its default members into a list of references.
 * published() builds a fresh copy on each call and checks nothing, so the names in the table have
 * to be right as written.
 */
#include "shell/permission_sets.h"

#include <initializer_list>
#include <string_view>

namespace shell::permission_sets {
namespace {

using Names = std::initializer_list<std::string_view>;

// Such a permission names no command, which is why resolving it puts the URLs into the plug-in's
// global scope and not into a grant.
struct ScopedPermission {
  std::string_view identifier;
  Names urls;  // the scope's allow list, one {url} object each
};

// A command belongs in one of the two lists, once: by_default and others both yield its
// permissions, and a repeat would append the command to them a second time. Only by_default also
// enters it in the default set.
struct Published {
  std::string_view key;
  Names by_default;         // commands the default set allows, in its order
  Names others = {};        // commands outside the default set
  Names default_also = {};  // further members: own identifiers, or other keys' sets
  std::initializer_list<ScopedPermission> scoped = {};
};

constexpr std::string_view kHostVersion = "host_version";  // the app plug-in's query of the host's own version

// Two rows go beyond plain commands. "core" has none of its own, so "core:default" stands for the
// nine sets it names. "opener" leaves open_path out of its default, so a capability has to ask for
// "opener:allow-open-path" by name.
const Published kPublished[] = {
    {"autostart", {"enable", "disable", "is_enabled"}},
    {"core",
     {},
     {},
     {"core:path:default", "core:event:default", "core:window:default", "core:webview:default", "core:app:default",
      "core:image:default", "core:resources:default", "core:menu:default", "core:tray:default"}},
    {"core:app",
     {"version", "name", kHostVersion, "identifier", "bundle_type", "register_listener", "remove_listener"},
     {"app_show", "app_hide", "default_window_icon", "set_app_theme", "set_dock_visibility",
      "fetch_data_store_identifiers", "remove_data_store"}},
    {"core:event", {"listen", "unlisten", "emit", "emit_to"}},
    {"core:image", {"new", "from_bytes", "from_path", "rgba", "size"}},
    {"core:menu",
     {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup", "prepend",
      "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
      "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon", "set_text",
      "text"}},
    {"core:path", {"resolve_directory", "resolve", "normalize", "join", "dirname", "extname", "basename", "is_absolute"}},
    {"core:resources", {"close"}},
    {"core:tray",
     {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
      "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"}},
    {"core:webview",
     {"get_all_webviews", "webview_position", "webview_size", "internal_toggle_devtools"},
     {"clear_all_browsing_data", "create_webview", "create_webview_window", "print", "reparent",
      "set_webview_background_color", "set_webview_focus", "set_webview_position", "set_webview_size",
      "set_webview_zoom", "webview_close", "webview_hide", "webview_show"}},
    {"core:window",
     {"available_monitors", "current_monitor", "cursor_position", "get_all_windows", "inner_position", "inner_size",
      "is_always_on_top", "is_closable", "is_decorated", "is_enabled", "is_focused", "is_fullscreen",
      "is_maximizable", "is_maximized", "is_minimizable", "is_minimized", "is_resizable", "is_visible",
      "monitor_from_point", "outer_position", "outer_size", "primary_monitor", "scale_factor", "theme", "title",
      "internal_toggle_maximize"},
     {"close", "destroy", "center", "create", "hide", "show", "maximize", "unmaximize", "minimize", "unminimize",
      "toggle_maximize", "request_user_attention", "set_always_on_bottom", "set_always_on_top",
      "set_background_color", "set_badge_count", "set_badge_label", "set_closable", "set_content_protected",
      "set_cursor_grab", "set_cursor_icon", "set_cursor_position", "set_cursor_visible", "set_decorations",
      "set_effects", "set_enabled", "set_focus", "set_focusable", "set_fullscreen", "set_icon",
      "set_ignore_cursor_events", "set_max_size", "set_maximizable", "set_min_size", "set_minimizable",
      "set_overlay_icon", "set_parent", "set_position", "set_progress_bar", "set_resizable", "set_shadow",
      "set_simple_fullscreen", "set_size", "set_size_constraints", "set_skip_pager", "set_skip_taskbar",
      "set_theme", "set_title", "set_title_bar_style", "set_visible_on_all_workspaces", "start_dragging",
      "start_resize_dragging"}},
    {"dialog", {"message", "save", "open", "ask"}},
    {"http", {"fetch", "fetch_cancel", "fetch_send", "fetch_read_body", "fetch_cancel_body"}},
    {"log", {"log"}},
    {"opener",
     {"open_url", "reveal_item_in_dir"},
     {"open_path"},
     {"allow-default-urls"},
     {{"allow-default-urls", {"mailto:*", "tel:*", "http://*", "https://*"}}}},
    {"process", {"exit", "restart"}},
    {"updater", {"check", "download", "install", "download_and_install"}},
};

}  // namespace

// Every underscore is replaced, so "allow" and "open_url" give "allow-open-url". Two commands of
// one key that differ just in "_" and "-" would share an identifier.
std::string identifier(std::string_view form, std::string_view command) {
  std::string out(form);
  out += '-';
  for (const char c : command) out += c == '_' ? '-' : c;
  return out;
}

PermissionSets published() {
  PermissionSets sets;
  for (const auto& p : kPublished) {
    PermissionManifest& manifest = sets[std::string(p.key)];
    // Copying an initializer_list copies no elements; both copies refer to the arrays behind the
    // static table.
    for (const Names commands : {p.by_default, p.others}) {
      for (const auto command : commands) {
        // The identifier has hyphens but the stored command keeps its underscores, since grants
        // are looked up by the name the page calls: "allow-open-url" allows "open_url".
        manifest.permissions[identifier("allow", command)].allow.emplace_back(command);
        manifest.permissions[identifier("deny", command)].deny.emplace_back(command);
      }
    }
    for (const auto& scoped : p.scoped) {
      Scope& scope = manifest.permissions[std::string(scoped.identifier)].scope;
      // The inner braces are read as a key and a value, so this makes an object such as {"url":
      // "tel:*"}, not an array.
      for (const auto url : scoped.urls) scope.allow.push_back(nlohmann::json{{"url", url}});
    }
    for (const auto command : p.by_default) manifest.default_set.push_back(identifier("allow", command));
    // Members are copied as written. One without a colon, like "allow-default-urls", is later
    // looked up under this same key; one with a colon names another key's set.
    for (const auto member : p.default_also) manifest.default_set.emplace_back(member);
  }
  return sets;
}

}  // namespace shell::permission_sets
