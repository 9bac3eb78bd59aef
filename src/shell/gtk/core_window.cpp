// The window and webview plug-ins: what the page may ask about its window, and
// the few actions it may take on it.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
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

// A missing widget counts as unscaled, which leaves multiplied coordinates as they are.
int scale_of(GtkWidget* widget) { return widget == nullptr ? 1 : gtk_widget_get_scale_factor(widget); }

Json position(int x, int y) { return Json{{"x", x}, {"y", y}}; }
Json size(int width, int height) { return Json{{"width", width}, {"height", height}}; }

// Monitors in physical pixels, as the page's other geometry.
Json monitor_json(GdkMonitor* monitor) {
  // JSON null tells the page that there is no such monitor, so callers can pass on whatever GDK
  // returned without checking it.
  if (monitor == nullptr) return nullptr;
  GdkRectangle geometry, work;
  gdk_monitor_get_geometry(monitor, &geometry);
  gdk_monitor_get_workarea(monitor, &work);
  // GDK reports geometry in logical pixels, so each value is multiplied by the monitor's own
  // scale: 1920 by 1080 at scale 2 is sent as 3840 by 2160.
  const int scale = gdk_monitor_get_scale_factor(monitor);
  // The string belongs to the monitor and must not be freed. It may be null, which is passed on as
  // a null name.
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

// Before the widget is realised it has no GdkWindow. No flags are reported then, so the minimised,
// fullscreen and always-on-top queries answer false.
GdkWindowState state_of(GtkWindow* window) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
  return gdk == nullptr ? static_cast<GdkWindowState>(0) : gdk_window_get_state(gdk);
}

std::string theme_of(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  gboolean prefer_dark = FALSE;
  gchar* raw_name = nullptr;
  // g_object_get returns a copy of the string, which glib::Text frees. The closing nullptr ends
  // the argument list and must stay last.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name", &raw_name, nullptr);
  const glib::Text name(raw_name);
  // Either sign is enough: a theme named "Adwaita-dark" counts as dark even when the dark
  // preference is off.
  const bool dark = prefer_dark || (name && g_str_has_suffix(name.get(), "-dark"));
  return dark ? "dark" : "light";
}

// The window a command is about: the one named by `label`, else the caller's.
std::expected<Window*, std::string> target_window(PluginCall& call) {
  // The result has three cases: an error for an unusable label, an empty optional for an absent
  // one, and a name to look up. Only the absent case falls back to the caller's window; an unknown
  // name is an error.
  const auto label = Args(call).optional_string("label");
  if (!label) return std::unexpected(label.error());
  if (!*label) return &call.window;
  Window* w = call.window.app().window(**label);
  if (w == nullptr) return std::unexpected("window not found: " + **label);
  return w;
}

// Runs `action` on the window the call names, or answers why there is none.
template <typename Action>
void on_target(PluginCall& call, Action&& action) {
  // The action runs before this returns, so lambdas may capture locals by reference. It has to
  // answer the call itself, since only the missing-window case is answered here.
  const auto target = target_window(call);
  if (!target) return call.reply->reject(target.error());
  action(**target);
}

using Answer = std::expected<Json, std::string>;

// What a question about a window is asked of.
struct Query {
  // Kept for queries that take arguments, such as monitor_from_point. It is a reference, so a
  // Query must not outlive the call it was built for.
  PluginCall& call;
  GtkWindow* window;
  GtkWidget* widget;
  // The window's scale factor, which turns GDK's logical pixels into the physical ones the page
  // uses.
  int scale;
  GdkDisplay* display;
};

// gboolean is an int, so without the comparison the page would receive the number 1 or 0 and not a
// JSON boolean.
Json bool_of(gboolean value) { return Json(value == TRUE); }

// Measures the window with the frame the window manager puts around it, for both outer queries.
// The extents come from the GdkWindow, so a window without one gives an error and not zeros.
Answer frame_geometry(const Query& q, bool want_position) {
  GdkWindow* gdk = gtk_widget_get_window(q.widget);
  if (gdk == nullptr) return std::unexpected(std::string("the window is not shown"));
  GdkRectangle frame;
  gdk_window_get_frame_extents(gdk, &frame);
  return want_position ? position(frame.x * q.scale, frame.y * q.scale)
                       : size(frame.width * q.scale, frame.height * q.scale);
}

// Each row pairs a command name with a function that only reads and returns its answer.
// WindowPlugin::invoke finds the target window, fills the Query and sends the reply, so a new
// question needs just another row. The lambdas must stay free of captures to convert to plain
// function pointers.
constexpr Named<Answer (*)(const Query&)> kQueries[] = {
    {"title", [](const Query& q) -> Answer {
       // GTK returns null for a window whose title was never set, and the page gets an empty
       // string.
       const char* title = gtk_window_get_title(q.window);
       return Json(title ? title : "");
     }},
    {"scale_factor", [](const Query& q) -> Answer { return Json(static_cast<double>(q.scale)); }},
    {"theme", [](const Query& q) -> Answer { return Json(theme_of(q.widget)); }},
    {"is_maximized", [](const Query& q) -> Answer { return bool_of(gtk_window_is_maximized(q.window)); }},
    {"is_minimized",
     [](const Query& q) -> Answer { return Json((state_of(q.window) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
    {"is_fullscreen",
     [](const Query& q) -> Answer { return Json((state_of(q.window) & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
    {"is_always_on_top",
     [](const Query& q) -> Answer { return Json((state_of(q.window) & GDK_WINDOW_STATE_ABOVE) != 0); }},
    {"is_focused", [](const Query& q) -> Answer { return bool_of(gtk_window_is_active(q.window)); }},
    {"is_visible", [](const Query& q) -> Answer { return bool_of(gtk_widget_get_visible(q.widget)); }},
    {"is_enabled", [](const Query& q) -> Answer { return bool_of(gtk_widget_get_sensitive(q.widget)); }},
    {"is_decorated", [](const Query& q) -> Answer { return bool_of(gtk_window_get_decorated(q.window)); }},
    {"is_closable", [](const Query& q) -> Answer { return bool_of(gtk_window_get_deletable(q.window)); }},
    // GTK maximises and minimises any normal window it may resize.
    {"is_resizable", [](const Query& q) -> Answer { return bool_of(gtk_window_get_resizable(q.window)); }},
    {"is_maximizable", [](const Query& q) -> Answer { return bool_of(gtk_window_get_resizable(q.window)); }},
    {"is_minimizable", [](const Query&) -> Answer { return Json(true); }},
    {"inner_size", [](const Query& q) -> Answer {
       // The allocation is in logical pixels: 800 by 600 at scale 2 is reported as 1600 by 1200.
       return size(gtk_widget_get_allocated_width(q.widget) * q.scale,
                   gtk_widget_get_allocated_height(q.widget) * q.scale);
     }},
    {"inner_position", [](const Query& q) -> Answer {
       GdkWindow* gdk = gtk_widget_get_window(q.widget);
       if (gdk == nullptr) return std::unexpected(std::string("the window is not shown"));
       int x = 0, y = 0;
       // The origin is the corner of the GdkWindow itself in root coordinates, whereas
       // frame_geometry starts from the corner of the surrounding frame.
       gdk_window_get_origin(gdk, &x, &y);
       return position(x * q.scale, y * q.scale);
     }},
    {"outer_position", [](const Query& q) { return frame_geometry(q, true); }},
    {"outer_size", [](const Query& q) { return frame_geometry(q, false); }},
    {"current_monitor", [](const Query& q) -> Answer {
       // A window that is not yet realised is on no monitor, so the answer is null here and not an
       // error as for the positions.
       GdkWindow* gdk = gtk_widget_get_window(q.widget);
       return gdk == nullptr ? Json(nullptr) : monitor_json(gdk_display_get_monitor_at_window(q.display, gdk));
     }},
    {"primary_monitor", [](const Query& q) -> Answer {
       GdkMonitor* primary = gdk_display_get_primary_monitor(q.display);
       // A display need not have a primary monitor. The first one then stands in, and with no
       // monitors at all the pointer stays null and becomes JSON null.
       if (primary == nullptr && gdk_display_get_n_monitors(q.display) > 0) {
         primary = gdk_display_get_monitor(q.display, 0);
       }
       return monitor_json(primary);
     }},
    {"available_monitors", [](const Query& q) -> Answer {
       Json list = Json::array();
       for (int i = 0; i < gdk_display_get_n_monitors(q.display); ++i) {
         list.push_back(monitor_json(gdk_display_get_monitor(q.display, i)));
       }
       return list;
     }},
    {"monitor_from_point", [](const Query& q) -> Answer {
       const Args args(q.call);
       const Json* x = args.find("x");
       const Json* y = args.find("y");
       // Both coordinates are required, and a problem with either is reported under "x".
       if (x == nullptr || !x->is_number() || y == nullptr || !y->is_number()) {
         return std::unexpected(args.invalid("x", "expected the numbers x and y"));
       }
       // Physical pixels in, the display's logical pixels for GDK. Compared as
       // doubles: a point far outside every screen must not overflow an int.
       const double lx = std::floor(x->get<double>() / q.scale);
       // Rounding down matters left of or above the origin: -1 at scale 2 is -0.5 and becomes -1,
       // while truncation would give 0 and place the point on a monitor starting there. The
       // divisor is the target window's scale, not that of the monitor being tested.
       const double ly = std::floor(y->get<double>() / q.scale);
       for (int i = 0; i < gdk_display_get_n_monitors(q.display); ++i) {
         GdkMonitor* m = gdk_display_get_monitor(q.display, i);
         GdkRectangle g;
         gdk_monitor_get_geometry(m, &g);
         // The right and bottom edges are exclusive, so neighbouring monitors do not both claim a
         // point: with a width of 1920 starting at 0, x = 1919 is inside and x = 1920 belongs to
         // the next one.
         if (lx >= g.x && lx < g.x + g.width && ly >= g.y && ly < g.y + g.height) return monitor_json(m);
       }
       // A point on no monitor is a normal answer, not an error.
       return Json(nullptr);
     }},
    {"cursor_position", [](const Query& q) -> Answer {
       GdkSeat* seat = gdk_display_get_default_seat(q.display);
       GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
       // Covers both a display without a seat and a seat without a pointer.
       if (pointer == nullptr) return std::unexpected(std::string("there is no pointer on this display"));
       int x = 0, y = 0;
       gdk_device_get_position(pointer, nullptr, &x, &y);
       return position(x * q.scale, y * q.scale);
     }},
};

// Answers the page's window commands. Those that act on a window or list them all are member
// functions, while read-only questions go through kQueries. The shared State is needed only to see
// whether the page listens for close requests.
class WindowPlugin final : public Plugin {
 public:
  explicit WindowPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "window"; }
  [[nodiscard]] std::vector<std::string> page_scripts() const override { return {std::string(kDragRegionScript)}; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<WindowPlugin>> kCommands[] = {
        {"get_all_windows", &WindowPlugin::get_all_windows},
        {"close", &WindowPlugin::close},
        {"destroy", &WindowPlugin::destroy},
        {"internal_toggle_maximize", &WindowPlugin::toggle_maximize},
    };
    // Actions are tried first, then queries. False is returned only when neither table knows the
    // name, and the call is then still unanswered.
    if (run_command(*this, kCommands, call)) return true;
    const auto* query = find_handler(kQueries, call.command);
    if (query == nullptr) return false;
    on_target(call, [&](Window& w) {
      GtkWindow* window = gtk_window_of(w);
      GtkWidget* widget = GTK_WIDGET(window);
      // The scale and display are read afresh for each call, because a window can move to a
      // monitor with another scale. The helper answer turns the returned value or error into the
      // reply.
      answer(call, (*query)(Query{call, window, widget, scale_of(widget), gtk_widget_get_display(widget)}));
    });
    // True means the command was recognised, even if on_target rejected the call for want of a
    // window.
    return true;
  }

  // While the window's page listens for the close request, the page decides.
  bool on_close_requested(Window& window) override {
    // With no listener for this window's label the close may go ahead. Otherwise the event is sent
    // and false holds the window open.
    if (!state_->events.listens(kCloseRequestedEvent, window.label())) return true;
    state_->events.emit(window.app(), kCloseRequestedEvent, window.label(), nullptr);
    return false;
  }

 private:
  // Lists the labels of all the application's windows; a "label" argument plays no part here.
  void get_all_windows(PluginCall& call) {
    Json labels = Json::array();
    for (Window* w : call.window.app().windows()) labels.push_back(w->label());
    call.reply->resolve(std::move(labels));
  }

  void close(PluginCall& call) {
    on_target(call, [&](Window& w) {
      call.reply->resolve(nullptr);  // answered first: closing may end the page
      w.close();
    });
  }

  void destroy(PluginCall& call) {
    on_target(call, [&](Window& w) {
      // Answered before the window goes, as in close, because the page waiting for the reply may
      // go with it.
      call.reply->resolve(nullptr);
      w.destroy();
    });
  }

  // Also what the drag region script invokes on a double click.
  void toggle_maximize(PluginCall& call) {
    on_target(call, [&](Window& w) {
      GtkWindow* window = gtk_window_of(w);
      // A window of fixed size is left alone, and the call still resolves, so the page sees no
      // error.
      if (gtk_window_get_resizable(window)) {
        if (gtk_window_is_maximized(window)) {
          gtk_window_unmaximize(window);
        } else {
          gtk_window_maximize(window);
        }
      }
      call.reply->resolve(nullptr);
    });
  }

  std::shared_ptr<State> state_;
};

// Needs no State, because each command reads what it wants from the window or its view.
class WebviewPlugin final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "webview"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<WebviewPlugin>> kCommands[] = {
        {"get_all_webviews", &WebviewPlugin::get_all_webviews},
        {"webview_size", &WebviewPlugin::on_view<webview_size>},
        {"webview_position", &WebviewPlugin::on_view<webview_position>},
        {"internal_toggle_devtools", &WebviewPlugin::on_view<toggle_devtools>},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  void get_all_webviews(PluginCall& call) {
    Json list = Json::array();
    for (Window* w : call.window.app().windows()) {
      // A view carries the label of its window, so both fields hold the same value.
      list.push_back(Json{{"label", w->label()}, {"windowLabel", w->label()}});
    }
    call.reply->resolve(std::move(list));
  }

  // Runs `Action` on the view of the window the call names.
  template <void (*Action)(PluginCall&, GtkWidget*)>
  void on_view(PluginCall& call) {
    // Taking the action as a template argument gives each one its own member function, which lets
    // it sit in the command table. The action must answer the call.
    on_target(call, [&](Window& w) { Action(call, GTK_WIDGET(w.native_view())); });
  }

  static void webview_size(PluginCall& call, GtkWidget* view) {
    const int scale = scale_of(view);
    call.reply->resolve(
        size(gtk_widget_get_allocated_width(view) * scale, gtk_widget_get_allocated_height(view) * scale));
  }

  static void webview_position(PluginCall& call, GtkWidget* view) {
    const int scale = scale_of(view);
    int x = 0, y = 0;
    // Converts the view's own 0,0 into its toplevel's coordinates, so the position is relative to
    // the window and not to the screen.
    gtk_widget_translate_coordinates(view, gtk_widget_get_toplevel(view), 0, 0, &x, &y);
    call.reply->resolve(position(x * scale, y * scale));
  }

  static void toggle_devtools(PluginCall& call, GtkWidget* view) {
    WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
    // The inspector works only with developer extras enabled in the view's settings, so without
    // them the call is rejected before the inspector is touched.
    if (!webkit_settings_get_enable_developer_extras(webkit_web_view_get_settings(web_view))) {
      return call.reply->reject("the developer tools are not available in this build");
    }
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(web_view);
    // The inspector has a view of its own only once it has been opened, so a non-null one is taken
    // to mean it is showing and should be closed.
    if (webkit_web_inspector_get_web_view(inspector) != nullptr) {
      webkit_web_inspector_close(inspector);
    } else {
      webkit_web_inspector_show(inspector);
    }
    call.reply->resolve(nullptr);
  }
};

}  // namespace

// The state must be the one the event plug-in uses, or the close check would not see the page's
// listeners.
std::unique_ptr<Plugin> window_plugin(std::shared_ptr<State> state) {
  return std::make_unique<WindowPlugin>(std::move(state));
}
std::unique_ptr<Plugin> webview_plugin() { return std::make_unique<WebviewPlugin>(); }

}  // namespace shell::core
