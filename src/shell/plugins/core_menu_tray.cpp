// Menus and the tray: the application defines neither (its window keeps the
// system's frame and it shows no tray entry), so these commands answer what
// this host has to offer, which is nothing, in words the page can show.

#include <algorithm>
#include <array>

#include "shell/plugins/core.h"

namespace shell::core {
namespace {

constexpr std::array<std::string_view, 22> kMenuCommands = {
    "append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new",
    "popup", "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu",
    "set_as_help_menu_for_nsapp", "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked",
    "set_enabled", "set_icon", "set_text", "text"};

constexpr std::array<std::string_view, 11> kTrayCommands = {
    "get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_menu",
    "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"};

class MenuPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "menu"; }
  bool invoke(PluginCall& call) override {
    if (std::find(kMenuCommands.begin(), kMenuCommands.end(), call.command) == kMenuCommands.end()) return false;
    call.reply->reject("menus are not available: this window host draws no menu of its own");
    return true;
  }
};

class TrayPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "tray"; }
  bool invoke(PluginCall& call) override {
    if (std::find(kTrayCommands.begin(), kTrayCommands.end(), call.command) == kTrayCommands.end()) return false;
    if (call.command == "get_by_id") {
      call.reply->resolve(nullptr);  // no tray icon exists, under any id
    } else {
      call.reply->reject("the tray is not available: this window host shows no tray icon");
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> menu_plugin() { return std::make_unique<MenuPlugin>(); }
std::unique_ptr<Plugin> tray_plugin() { return std::make_unique<TrayPlugin>(); }

}  // namespace shell::core
