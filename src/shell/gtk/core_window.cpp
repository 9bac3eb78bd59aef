// The window and webview plug-ins: what the page may ask about its window, and
// the few actions it may take on it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "shell/glib_ptr.h"
#include "shell/plugins/args.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

// Elements marked with this attribute act as the window's drag region: a double
// click toggles maximised size; a drag is asked for, and refused unless the
// page holds that permission.
constexpr std::string_view kDragRegionScript = R"js((() => {
  document.addEventListener("mousedown", (e) => {
    if (e.button !== 0 || !(e.target instanceof Element)) return;
    if (!e.target.closest("[data-tornvale-drag-region]")) return;
    const host = window.__TORNVALE_INTERNALS__;
    if (!host) return;
    const label = host.metadata.windowLabel;
    const cmd = e.detail === 2 ? "plugin:window|internal_toggle_maximize" : "plugin:window|start_dragging";
    host.invoke(cmd, { label }).catch(() => {});
  });
})();)js";

GtkWindow* gtk_window_of(Window& w) { return GTK_WINDOW(w.native_window()); }

int scale_of(GtkWidget* widget) { return widget == nullptr ? 1 : gtk_widget_get_scale_factor(widget); }

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Monitors in physical pixels, as the page's other geometry.
Json monitor_json(GdkMonitor* monitor) {
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  const int scale = gdk_monitor_get_scale_factor(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  return Json{
      {"name", model == nullptr ? Json(nullptr) : Json(model)},
      {"position", position(geometry.x * scale, geometry.y * scale)},
      {"size", size(geometry.width * scale, geometry.height * scale)},
      {"workArea",
       {{"position", position(work.x * scale, work.y * scale)}, {"size", size(work.width * scale, work.height * scale)}}},
      {"scaleFactor", static_cast<double>(scale)},
  };
}

GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk == nullptr ? static_cast<GdkWindowState>(0) : gdk_window_get_state(gdk);
}

std::string theme_of(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  const glib::Text name(raw_name);
  const bool dark = prefer_dark || (name && g_str_has_suffix(name.get(), "-dark"));
  return dark ? "dark" : "light";
}

// The window a command is about: the one named by `label`, else the caller's.
std::expected<Window*, std::string> target_window(PluginCall& call) {
  const auto label = plugin_args::optional_string(call, "label");
  if (!label) return std::unexpected(label.error());
  if (!*label) return &call.window;
  Window* w = call.window.app().window(**label);
  if (w == nullptr) return std::unexpected("window not found: " + **label);
  return w;
}

std::expected<Json, std::string> query(PluginCall& call, Window& target) {
  GtkWindow* window = gtk_window_of(target);
  GtkWidget* widget = GTK_WIDGET(window);
  const int scale = scale_of(widget);
  GdkDisplay* display = gtk_widget_get_display(widget);
  const std::string_view c = call.command;
  if (c == "title") return Json(gtk_window_get_title(window) ? gtk_window_get_title(window) : "");
  if (c == "scale_factor") return Json(static_cast<double>(scale));
  if (c == "theme") return Json(theme_of(widget));
  if (c == "is_maximized") return Json(gtk_window_is_maximized(window) == TRUE);
  if (c == "is_minimized") return Json((state_of(window) & GDK_WINDOW_STATE_ICONIFIED) != 0);
  if (c == "is_fullscreen") return Json((state_of(window) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
  if (c == "is_always_on_top") return Json((state_of(window) & GDK_WINDOW_STATE_ABOVE) != 0);
  if (c == "is_focused") return Json(gtk_window_is_active(window) == TRUE);
  if (c == "is_visible") return Json(gtk_widget_get_visible(widget) == TRUE);
  if (c == "is_enabled") return Json(gtk_widget_get_sensitive(widget) == TRUE);
  if (c == "is_decorated") return Json(gtk_window_get_decorated(window) == TRUE);
  if (c == "is_closable") return Json(gtk_window_get_deletable(window) == TRUE);
  // GTK maximises and minimises any normal window it may resize.
  if (c == "is_resizable" || c == "is_maximizable") return Json(gtk_window_get_resizable(window) == TRUE);
  if (c == "is_minimizable") return Json(true);
  if (c == "inner_size") {
    return size(gtk_widget_get_allocated_width(widget) * scale, gtk_widget_get_allocated_height(widget) * scale);
  }
  if (c == "inner_position" || c == "outer_position" || c == "outer_size") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    if (gdk == nullptr) return std::unexpected(std::string("the window is not shown"));
    if (c == "inner_position") {
      int x = 0, y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      return position(x * scale, y * scale);
    }
    GdkRectangle frame;
    gdk_window_get_frame_extents(gdk, &frame);
    return c == "outer_position" ? position(frame.x * scale, frame.y * scale)
                                 : size(frame.width * scale, frame.height * scale);
  }
  if (c == "current_monitor") {
    GdkWindow* gdk = gtk_widget_get_window(widget);
    return gdk == nullptr ? Json(nullptr) : monitor_json(gdk_display_get_monitor_at_window(display, gdk));
  }
  if (c == "primary_monitor") {
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
    return monitor_json(primary);
  }
  if (c == "available_monitors") {
    Json list = Json::array();
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      list.push_back(monitor_json(gdk_display_get_monitor(display, i)));
    }
    return list;
  }
  if (c == "monitor_from_point") {
    const auto x = call.args.find("x");
    const auto y = call.args.find("y");
    if (x == call.args.end() || !x->is_number() || y == call.args.end() || !y->is_number()) {
      return std::unexpected(plugin_args::invalid(call, "x", "expected the numbers x and y"));
    }
    // Physical pixels in, the display's logical pixels for GDK. Compared as
    // doubles: a point far outside every screen must not overflow an int.
    const double lx = std::floor(x->get<double>() / scale);
    const double ly = std::floor(y->get<double>() / scale);
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      if (lx >= g.x && lx < g.x + g.width && ly >= g.y && ly < g.y + g.height) return monitor_json(m);
    }
    return Json(nullptr);
  }
  if (c == "cursor_position") {
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
    if (pointer == nullptr) return std::unexpected(std::string("there is no pointer on this display"));
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position(x * scale, y * scale);
  }
  return std::unexpected(std::string());  // not a query
}

class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "window"; }
  [[nodiscard]] std::vector<std::string> page_scripts() const override { return {std::string(kDragRegionScript)}; }

  bool invoke(PluginCall& call) override {
    if (call.command == "get_all_windows") {
      Json labels = Json::array();
      for (Window* w : call.window.app().windows()) labels.push_back(w->label());
      call.reply->resolve(std::move(labels));
      return true;
    }
    const auto target = target_window(call);
    if (!target) {
      call.reply->reject(target.error());
      return true;
    }
    Window& w = **target;
    if (call.command == "close") {
      call.reply->resolve(nullptr);  // answered first: closing may end the page
      w.close();
      return true;
    }
    if (call.command == "destroy") {
      call.reply->resolve(nullptr);
      w.destroy();
      return true;
    }
    if (call.command == "internal_toggle_maximize") {
      GtkWindow* window = gtk_window_of(w);
      if (gtk_window_get_resizable(window)) {
        if (gtk_window_is_maximized(window)) {
          gtk_window_unmaximize(window);
        } else {
          gtk_window_maximize(window);
        }
      }
      call.reply->resolve(nullptr);
      return true;
    }
    auto answer = query(call, w);
    if (!answer && answer.error().empty()) return false;
    plugin_args::answer(call, std::move(answer));
    return true;
  }

  // While the window's page listens for the close request, the page decides.
  bool on_close_requested(Window& window) override {
    if (!state_->events.listens(kCloseRequestedEvent, window.label())) return true;
    state_->events.emit(window.app(), kCloseRequestedEvent, window.label(), nullptr);
    return false;
  }

 private:
  std::shared_ptr<State> state_;
};

class WebviewPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "webview"; }

  bool invoke(PluginCall& call) override {
    if (call.command == "get_all_webviews") {
      Json list = Json::array();
      for (Window* w : call.window.app().windows()) {
        list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
      }
      call.reply->resolve(std::move(list));
      return true;
    }
    const auto target = target_window(call);
    if (!target) {
      call.reply->reject(target.error());
      return true;
    }
    Window& w = **target;
    GtkWidget* view = GTK_WIDGET(w.native_view());
    const int scale = scale_of(view);
    if (call.command == "webview_size") {
      call.reply->resolve(
          size(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale));
    } else if (call.command == "webview_position") {
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
      call.reply->resolve(position(x * scale, y * scale));
    } else if (call.command == "internal_toggle_devtools") {
      WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
      if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web_view))) {
        call.reply->reject("the developer tools are not available in this build");
        return true;
      }
      WebKitWebInspector* inspector = webkit_web_view_get_inspector(web_view);
      if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
        webkit_web_inspector_close(inspector);
      } else {
        webkit_web_inspector_show(inspector);
      }
      call.reply->resolve(nullptr);
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> window_plugin(std::shared_ptr<State> state) {
  return std::make_unique<WindowPlugin>(std::move(state));
}
std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace shell::core
