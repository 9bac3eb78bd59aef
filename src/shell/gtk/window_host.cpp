// The GTK 3 / WebKitGTK 4.1 implementation of the window host.

#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "common/base64.h"
#include "common/panic.h"
#include "common/user_dirs.h"
#include "shell/asset_protocol.h"
#include "shell/bridge_script.h"
#include "shell/glib_ptr.h"
#include "shell/host.h"
#include "shell/permissions.h"
#include "shell/plugins/core.h"
#include "shell/plugins/log.h"

namespace shell {
namespace {

// Runs the application on GTK: it opens the configured windows, serves their pages from bundled
// assets over a custom URI scheme, and carries calls between page scripts and native code. Builder
// collects plug-ins and hooks and hands them to a HostApp, which sets the plug-ins up, makes the
// shared web context, creates a HostWindow per configured window and then sits in the GTK main
// loop. A page's message enters at on_message, goes through dispatch to the application's handler
// or a plug-in, and returns through a ScriptReply, possibly later. GTK and WebKit callbacks hold
// raw pointers to the app and its windows, so these objects have to outlive the signals connected
// to them.
constexpr std::string_view kPluginPrefix = "plugin:";

class HostApp;

// Without either variable the web view's folders go where GLib keeps user data.
std::string user_dir(const char* xdg_var, std::string_view home_suffix) {
  // The fallback is the same for both variables, so when xdg_dir yields nothing for the cache
  // variable, the cache folder lands in the user data directory too.
  return user_dirs::xdg_dir(xdg_var, home_suffix).value_or(g_get_user_data_dir());
}

// One answer through WebKit's reply object; the page's promise resolves with the
// envelope and the bridge script unwraps it.
class ScriptReply final : public Reply {
 public:
  // WebKit lends both objects only for the duration of the signal handler. Taking a reference to
  // each lets a command keep the reply and answer after the handler has returned.
  ScriptReply(WebKitScriptMessageReply* reply, JSCContext* context)
      : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {}
  // When the last holder lets go without answering, the page still gets a rejection; otherwise its
  // promise would stay pending forever.
  ~ScriptReply() override {
    if (reply_) answer(Json{{"ok", false}, {"error", "the command was dropped without an answer"}});
  }
  ScriptReply(const ScriptReply&) = delete;
  ScriptReply& operator=(const ScriptReply&) = delete;

  void resolve(Json value) override { answer(Json{{"ok", true}, {"value", std::move(value)}}); }
  void reject(Json error) override { answer(Json{{"ok", false}, {"error", std::move(error)}}); }
  // An empty reply_ is the mark of an answered call; answer() clears it once the value has been
  // sent.
  [[nodiscard]] bool answered() const override { return !reply_; }

 private:
  // The first answer wins and later ones do nothing, so a resolve followed by a reject sends just
  // the resolve.
  void answer(Json envelope) {
    if (!reply_) return;
    // Bytes among the value's own keys reach the page as base64 text. Written into
    // the answer's JSON they would be escaped, parsed into a script value here and
    // copied twice more on the way; set on the parsed value, they are copied once.
    std::vector<std::pair<std::string, Json::binary_t>> bytes;
    // Only direct members of an object value are searched. For {"value": {"name": "a", "data":
    // <bytes>}} the bytes of "data" are moved out and the key stays behind as null, to be
    // overwritten after parsing. An error envelope has no "value" and skips this.
    if (const auto inner = envelope.find("value"); inner != envelope.end() && inner->is_object()) {
      for (auto& [key, member] : inner->items()) {
        if (!member.is_binary()) continue;
        bytes.emplace_back(key, std::move(member.get_binary()));
        member = nullptr;
      }
    }
    // The replace handler turns invalid UTF-8 into the replacement character. The default handler
    // would throw, and this code can run beneath C callbacks.
    const std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
    const glib::Object<JSCValue> value(jsc_value_new_from_json(context_.get(), text.c_str()));
    if (!bytes.empty()) {
      const glib::Object<JSCValue> inner(jsc_value_object_get_property(value.get(), "value"));
      for (const auto& [key, data] : bytes) {
        // The GBytes below only borrows this buffer, so the string has to live until the script
        // value has been made from it.
        const std::string encoded = base64::encode(data.data(), data.size());
        const glib::Object<JSCValue> string(jsc_value_new_string_from_bytes(
            context_.get(), glib::Bytes(g_bytes_new_static(encoded.data(), encoded.size())).get()));
        jsc_value_object_set_property(inner.get(), key.c_str(), string.get());
      }
    }
    webkit_script_message_reply_return_value(reply_.get(), value.get());
    reply_.reset();
  }

  glib::Owned<WebKitScriptMessageReply, webkit_script_message_reply_unref> reply_;
  glib::Object<JSCContext> context_;
};

// One top-level window with its web view. Both widgets are held as plain pointers: GTK owns them,
// and deleting this object does not destroy them. The reverse order matters, because their signals
// carry this object's address as user data.
class HostWindow final : public Window {
 public:
  HostWindow(HostApp& app, const WindowConfig& config, WebKitWebContext* web_context, bool automation);
  ~HostWindow() override = default;

  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] App& app() override;
  void run_callback(std::uint32_t id, const Json& payload) override {
    // The guard makes the call a no-op on a document that has no bridge. The payload is written as
    // a JSON literal into the script, so id 7 with {"a":1} ends in runCallback(7, {"a":1}).
    eval("window.__TORNVALE_INTERNALS__ && window.__TORNVALE_INTERNALS__.runCallback(" + std::to_string(id) + ", " +
         payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ");");
  }
  void eval(std::string_view script) override {
    // A string_view need not end in a NUL, but the length of -1 below makes WebKit look for one,
    // hence the copy. No completion callback is given, so the script's result and its errors are
    // dropped.
    const std::string text(script);
    webkit_web_view_evaluate_javascript(view_, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  [[nodiscard]] void* native_window() override { return window_; }
  [[nodiscard]] void* native_view() override { return view_; }
  void close() override;
  // Closes without asking the plug-ins; close() is the variant that asks. Destroying the widget
  // emits "destroy", and on_destroy does the bookkeeping.
  void destroy() override {
    if (window_ != nullptr) gtk_widget_destroy(GTK_WIDGET(window_));
  }

  [[nodiscard]] WebKitWebView* view() const { return view_; }
  void show() { gtk_widget_show_all(GTK_WIDGET(window_)); }

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  // A page that closes itself goes straight to destroy(), so no plug-in can hold the window open
  // here.
  static void on_view_close(WebKitWebView*, gpointer self) { static_cast<HostWindow*>(self)->destroy(); }
  // Callbacks the old page registered die with it.
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  // A page whose process is gone can no longer answer a close request.
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self);

  [[nodiscard]] bool page_is_local() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri != nullptr && std::string_view(uri).starts_with(std::string(asset_protocol::kOrigin) + "/");
  }
  void dispatch(std::string_view command, const Json& args, std::string_view args_text, std::shared_ptr<Reply> reply);

  HostApp& app_;
  std::string label_;
  // Null before construction reaches the window and again after on_destroy; close() and destroy()
  // do nothing while it is null.
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
};

// Owns the plug-ins, the hooks and the windows, and links them: windows come here for plug-ins,
// page scripts and the context, and report page changes and their own destruction back. The scheme
// handler also holds this object's address.
class HostApp final : public App {
 public:
  HostApp(Context context, std::vector<std::unique_ptr<Plugin>> plugins, SetupHook setup, InvokeHandler handler)
      : context_(std::move(context)), setup_(std::move(setup)), handler_(std::move(handler)) {
    // The host's own plug-ins come first; the application's follow in its order.
    auto core = core::plugins();
    // The order matters beyond setup: plugin() returns the first match, so a host plug-in wins
    // over an application plug-in of the same name, and close requests are put to the host's
    // plug-ins first.
    plugins_ = std::move(core.plugins);
    for (auto& p : plugins) plugins_.push_back(std::move(p));
    page_changed_ = std::move(core.page_changed);
  }

  [[nodiscard]] const Context& context() const override { return context_; }
  [[nodiscard]] Window* window(std::string_view label) override {
    const auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  // The pointers are borrowed from windows_ and come in label order, since the map is sorted by
  // label.
  [[nodiscard]] std::vector<Window*> windows() override {
    std::vector<Window*> out;
    for (auto& [_, w] : windows_) out.push_back(w.get());
    return out;
  }
  [[nodiscard]] Plugin* plugin(std::string_view name) override {
    for (auto& p : plugins_) {
      if (p->name() == name) return p.get();
    }
    return nullptr;
  }
  // Only stores the status and stops the main loop. The process ends when gtk_main returns in
  // run(), which then exits with the stored status.
  void exit(int status) override {
    exit_status_ = status;
    gtk_main_quit();
  }

  std::expected<void, std::string> run();

  [[nodiscard]] const std::vector<std::unique_ptr<Plugin>>& plugins() const { return plugins_; }
  [[nodiscard]] const InvokeHandler& handler() const { return handler_; }
  [[nodiscard]] std::string page_scripts(std::string_view label) const {
    // The bridge script goes first so that the plug-ins' scripts, which run after it in the same
    // injected text, can rely on it.
    std::string out = bridge_script(label);
    for (const auto& p : plugins_) {
      for (const auto& s : p->page_scripts()) out += s + "\n";
    }
    return out;
  }

  void page_changed(const std::string& label) const {
    if (page_changed_) page_changed_(label);
  }

  // The label passed in by on_destroy is a reference into the window object itself. It stays valid
  // through the erase because the object is moved to retired_ rather than deleted. Losing the last
  // window ends the application with status 0.
  void window_destroyed(const std::string& label) {
    page_changed(label);
    if (const auto it = windows_.find(label); it != windows_.end()) {
      // Destroyed from inside its own signal handler: free it once the loop is idle.
      retired_.push_back(std::move(it->second));
      windows_.erase(it);
    }
    if (windows_.empty()) exit(0);
  }

 private:
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;
  glib::Object<WebKitWebContext> make_web_context();

  Context context_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  SetupHook setup_;
  InvokeHandler handler_;
  std::function<void(const std::string&)> page_changed_;
  // Open windows by label; an entry leaves in window_destroyed.
  std::map<std::string, std::unique_ptr<HostWindow>> windows_;
  // Objects of destroyed windows, kept so that the signal handler which reported the destruction
  // can still return through a live object.
  std::vector<std::unique_ptr<HostWindow>> retired_;
  int exit_status_ = 0;
  // Set in make_web_context and read when windows are created, so the context has to be made
  // first.
  bool automation_ = false;
};

App& HostWindow::app() { return app_; }

void HostWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  // Committed is the moment the new document replaces the old one. At the earlier load events the
  // old page is still in place and its callbacks are still needed.
  if (event == WEBKIT_LOAD_COMMITTED) w->app_.page_changed(w->label_);
}

void HostWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  const char* why = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? "it crashed"
                    : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "it exceeded its memory limit"
                                                                         : "it was terminated";
  log::log_here(log::Level::warn, "tornvale::shell", "web process of window " + w->label_ + " ended: " + why);
  w->app_.page_changed(w->label_);
}

gboolean HostWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  // The address is left out: a page elsewhere may carry anything in its query.
  log::log_here(log::Level::warn, "tornvale::shell",
                "page load failed in window " + w->label_ + ": " + (error ? error->message : "unknown error"));
  // FALSE leaves the failure to WebKit's default handling, which shows its error page.
  return FALSE;
}

HostWindow::HostWindow(HostApp& app, const WindowConfig& config, WebKitWebContext* web_context, bool automation)
    : app_(app), label_(config.label) {
  const glib::Object<WebKitUserContentManager> content(webkit_user_content_manager_new());
  webkit_user_content_manager_register_script_message_handler_with_reply(content.get(), kBridgeHandler.data(),
                                                                         nullptr);
  g_signal_connect(content.get(),
                   (std::string("script-message-with-reply-received::") + kBridgeHandler.data()).c_str(),
                   G_CALLBACK(on_message), this);
  const std::string scripts = app.page_scripts(label_);
  // Injected at document start, so the bridge exists before the page's own scripts run, and in the
  // top frame only, so embedded frames do not get it.
  const glib::Owned<WebKitUserScript, webkit_user_script_unref> script(
      webkit_user_script_new(scripts.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content.get(), script.get());

  // These three properties can be set only at construction, which is why g_object_new is used
  // directly. The view takes its own reference to the content manager, so the local one may go at
  // the end of the constructor.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager",
                                       content.get(), "is-controlled-by-automation", automation ? TRUE : FALSE,
                                       nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, automation ? TRUE : FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  // The pages are flat forms and lists without 3D, video or canvas. With
  // composited layers the web process held over 100 MiB more (most of it
  // anonymous memory, the rest mapped libraries), for no visible gain, and the
  // first paint waited for the GL context and its shaders: about 200 ms at a
  // first start without a GPU, where the shaders are compiled in software.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, config.title.c_str());
  gtk_window_set_default_size(window_, config.width, config.height);
  // One positive value is enough to set the hint; the other is then passed on as given.
  if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(window_, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  if (config.center) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  const Icon& icon = app.context().default_window_icon;
  // Checks that the pixels fill the stated size at four bytes each, since the pixbuf reads width *
  // 4 bytes per row without padding. A 32 by 32 icon needs exactly 4096 bytes; with any other
  // length the window gets no icon.
  if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
    // No copy is made: the pixbuf reads the pixels in the application's context, which stays in
    // place because the HostApp is never deleted.
    const glib::Bytes bytes(g_bytes_new_static(icon.rgba.data(), icon.rgba.size()));
    const glib::Object<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                                   icon.width, icon.height, icon.width * 4));
    gtk_window_set_icon(window_, pixbuf.get());
  }
  // The new view has a floating reference, which the container takes over. From here on,
  // destroying the window destroys the view as well.
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(view_, "close", G_CALLBACK(on_view_close), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);

  // Leading slashes are dropped because one is added below: "index.html" and "/index.html" both
  // load the origin plus "/index.html", and an empty url loads the origin plus "/". The load
  // starts last, after the handlers are connected, so that they see its events.
  std::string url = config.url;
  while (url.starts_with('/')) url.erase(0, 1);
  webkit_web_view_load_uri(view_, (std::string(asset_protocol::kOrigin) + "/" + url).c_str());
}

// Closing from native code. Plug-ins are asked in order, and the first one to return false keeps
// the window open, with those after it not asked. gtk_widget_destroy does not emit "delete-event",
// so the plug-ins are not asked a second time by on_delete.
void HostWindow::close() {
  if (window_ == nullptr) return;
  for (const auto& plugin : app_.plugins()) {
    if (!plugin->on_close_requested(*this)) return;
  }
  destroy();
}

// The window manager's close request, put to the same plug-ins as in close(). TRUE stops GTK's
// default action and keeps the window; FALSE lets GTK destroy it, which leads to on_destroy.
gboolean HostWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  for (const auto& plugin : w->app_.plugins()) {
    if (!plugin->on_close_requested(*w)) return TRUE;
  }
  return FALSE;
}

void HostWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  // Cleared before the app is told, so that a close() or destroy() made from within
  // window_destroyed finds nothing left to destroy.
  w->window_ = nullptr;
  w->app_.window_destroyed(w->label_);
}

// Turns a message from the page into a call to dispatch. TRUE tells WebKit that the message is
// handled; the answer may follow later through the reference the ScriptReply holds.
gboolean HostWindow::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                gpointer self) {
  auto* w = static_cast<HostWindow*>(self);
  auto answer = std::make_shared<ScriptReply>(reply, jsc_value_get_context(value));

  std::string command;
  glib::Text args_text;  // kept for the call: a parsed object no longer shows a repeated key
  Json args;
  if (jsc_value_is_object(value)) {
    const glib::Object<JSCValue> cmd(jsc_value_object_get_property(value, "cmd"));
    const glib::Object<JSCValue> text(jsc_value_object_get_property(value, "args"));
    // Both members have to be strings, the arguments being JSON text and not an object. If either
    // is of another type, command stays empty and the call is rejected below.
    if (jsc_value_is_string(cmd.get()) && jsc_value_is_string(text.get())) {
      command = glib::Text(jsc_value_to_string(cmd.get())).get();
      args_text.reset(jsc_value_to_string(text.get()));
      // Parsing without exceptions: malformed text gives a discarded value, which is not an
      // object, so dispatch refuses it for plug-in commands.
      args = Json::parse(args_text.get(), nullptr, false);
    }
  }
  if (command.empty()) {
    answer->reject("invalid call: expected a command name and an argument object");
    return TRUE;
  }
  // The bridge's callbacks run inside GTK's C frames: an unrecoverable error
  // must not unwind through them.
  try {
    // The command and the argument text are passed as views into locals of this function and are
    // valid only until dispatch returns. The shared reply is what may be kept longer.
    w->dispatch(command, args, args_text ? std::string_view(args_text.get()) : std::string_view(), answer);
  } catch (const panic::Unwind&) {
    std::exit(panic::kExitStatus);
  }
  return TRUE;
}

// Routes one command. A name without the plug-in prefix belongs to the application's handler and
// is open to local pages only. A prefixed name goes through the permission table, which is told
// whether the page is local and decides for itself.
void HostWindow::dispatch(std::string_view command, const Json& args, std::string_view args_text,
                          std::shared_ptr<Reply> reply) {
  const bool local = page_is_local();
  if (!command.starts_with(kPluginPrefix)) {
    if (!local) {
      reply->reject("command " + std::string(command) + " not allowed on a page the application does not serve");
      return;
    }
    Call call{command, args, *this, reply, args_text};
    // A handler that returns false did not know the command. A missing handler is treated the same
    // way, so the page gets an answer in both cases.
    if (!app_.handler() || !app_.handler()(call)) reply->reject("command " + std::string(command) + " not found");
    return;
  }
  // For "plugin:log|write" the rest is "log|write" and the bar is at 3, giving plug-in "log" and
  // command "write". Only the first bar splits; any further one stays in the command.
  const std::string_view rest = command.substr(kPluginPrefix.size());
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) {
    reply->reject("command " + std::string(command) + " not found");
    return;
  }
  const std::string_view plugin_name = rest.substr(0, bar);
  const std::string_view plugin_command = rest.substr(bar + 1);
  // The table decides first: a refused command is refused whatever it was given.
  const auto admission = permissions::admit(app_.context().capability, command, plugin_name, label_, local);
  if (!admission) {
    reply->reject(admission.error());
    return;
  }
  if (!args.is_object()) {
    reply->reject("invalid args for command `" + std::string(command) + "`: expected a JSON object");
    return;
  }
  Plugin* plugin = app_.plugin(plugin_name);
  // The scopes granted by the table travel with the call, so that the plug-in can apply them to
  // the arguments.
  PluginCall call{plugin_command, args, *this, admission->command_scope, admission->global_scope, reply};
  if (plugin == nullptr || !plugin->invoke(call)) {
    // A plug-in may have answered and still return false; its own answer then stands.
    if (!reply->answered()) reply->reject("command " + std::string(command) + " not found");
  }
}

void HostApp::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  // Called from WebKit's C code, so a panic ends the process here for the same reason as in
  // on_message.
  try {
    static_cast<HostApp*>(self)->serve(request);
  } catch (const panic::Unwind&) {
    std::exit(panic::kExitStatus);
  }
}

// Answers one request for the application's scheme. Each path through it finishes the request,
// either with an error or with a response; a request left unfinished would keep the page waiting.
void HostApp::serve(WebKitURISchemeRequest* request) const {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // The handler is registered for the scheme as a whole, so addresses with another host arrive
  // here too. They get the same "not found" as a missing asset.
  const bool own_host =
      uri != nullptr && std::string_view(uri).starts_with(std::string(asset_protocol::kOrigin) + "/");
  std::optional<asset_protocol::Asset> asset;
  if (own_host && context_.assets) asset = asset_protocol::resolve(*context_.assets, raw_path ? raw_path : "");
  if (!asset) {
    const glib::Error error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "asset not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }

  // Read before the bytes are moved away on the next line.
  const gsize size = asset->bytes.size();
  // The vector moves to the heap and the GBytes deletes it with its last reference. The stream can
  // so read the asset after this function has returned, without a copy.
  auto* data = new std::vector<std::uint8_t>(std::move(asset->bytes));
  const glib::Bytes bytes(g_bytes_new_with_free_func(
      data->data(), size, [](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); }, data));
  const glib::Object<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const glib::Object<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(size)));

  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
  if (asset->content_type == "text/html") {
    // The policy is built anew for each HTML response, with a fresh nonce and the hashes that
    // belong to this asset's key.
    const std::string csp = asset_protocol::page_csp(context_.config.csp, context_.assets->csp_hashes(asset->key),
                                                     asset_protocol::random_nonce());
    soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  }
  webkit_uri_scheme_response_set_content_type(response.get(), asset->content_type.c_str());
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

#ifdef TORNVALE_TEST_BUILD
// Gives the automation session an existing window: "main" if there is one, otherwise the first by
// label, or null when none is open.
WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer self) {
  auto* app = static_cast<HostApp*>(self);
  Window* w = app->window("main");
  if (w == nullptr && !app->windows().empty()) w = app->windows().front();
  return w == nullptr ? nullptr : WEBKIT_WEB_VIEW(w->native_view());
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  const glib::Owned<WebKitApplicationInfo, webkit_application_info_unref> info(webkit_application_info_new());
  webkit_application_info_set_name(info.get(), "tornvale");
  webkit_application_info_set_version(info.get(), 1, 26, 0);
  webkit_automation_session_set_application_info(session, info.get());
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), self);
}
#endif

glib::Object<WebKitWebContext> HostApp::make_web_context() {
  const std::string& id = context_.config.identity.identifier;
  // The identifier becomes the last path element: if the cache directory is /c and the identifier
  // is app.x, the web view caches in /c/app.x.
  const std::string data = user_dir("XDG_DATA_HOME", "/.local/share") + "/" + id;
  const std::string cache = user_dir("XDG_CACHE_HOME", "/.cache") + "/" + id;
  const glib::Object<WebKitWebsiteDataManager> manager(webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
  glib::Object<WebKitWebContext> owned(webkit_web_context_new_with_website_data_manager(manager.get()));
  WebKitWebContext* web_context = owned.get();

  const std::string scheme(asset_protocol::kScheme);
  // The app is passed as a bare pointer with no destroy notify. Registration has to come before
  // the first window, whose constructor already loads an address of this scheme.
  webkit_web_context_register_uri_scheme(web_context, scheme.c_str(), on_scheme_request, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(web_context);
  // Pages of a custom scheme do not count as secure by default, and features that WebKit reserves
  // for secure contexts would be withheld from them.
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

#ifdef TORNVALE_TEST_BUILD
  // Automation exists only in test builds, and only when the harness asks for it.
  if (const char* flag = std::getenv("TORNVALE_AUTOMATION"); flag != nullptr && std::string_view(flag) == "1") {
    automation_ = true;
    webkit_web_context_set_automation_allowed(web_context, TRUE);
    g_signal_connect(web_context, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  // The web view's own network loads (the site icons; the vault goes through the
  // http plug-in) through a proxy of the test's, which can hold them unanswered.
  if (const char* proxy = std::getenv("TORNVALE_TEST_WEB_PROXY"); proxy != nullptr && proxy[0] != '\0') {
    const glib::Owned<WebKitNetworkProxySettings, webkit_network_proxy_settings_free> settings(
        webkit_network_proxy_settings_new(proxy, nullptr));
    webkit_website_data_manager_set_network_proxy_settings(manager.get(), WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings.get());
  }
  // A certificate of the test's own (a PEM file) that the web view accepts for the
  // hosts it names, so that the proxy can answer those hosts' HTTPS loads itself.
  if (const char* file = std::getenv("TORNVALE_TEST_WEB_CERTIFICATE"); file != nullptr && file[0] != '\0') {
    glib::Error error;
    const glib::Object<GTlsCertificate> certificate(g_tls_certificate_new_from_file(file, glib::out(error)));
    // A file that cannot be loaded is passed over without a message, and the web view then keeps
    // its normal certificate checks.
    if (certificate) {
      const glib::Owned<GPtrArray, g_ptr_array_unref> names(g_tls_certificate_get_dns_names(certificate.get()));
      for (guint i = 0; names && i < names.get()->len; ++i) {
        auto* name = static_cast<GBytes*>(g_ptr_array_index(names.get(), i));
        gsize size = 0;
        const auto* data = static_cast<const char*>(g_bytes_get_data(name, &size));
        // The names come as GBytes without a terminating NUL, so each is copied by its length
        // first.
        webkit_web_context_allow_tls_certificate_for_host(web_context, certificate.get(), std::string(data, size).c_str());
      }
    }
  }
#endif
  return owned;
}

// Returns only on failure, that is without a display or without a configured window. Otherwise it
// ends the process itself once the main loop stops.
std::expected<void, std::string> HostApp::run() {
  if (!gtk_init_check(nullptr, nullptr)) return std::unexpected(std::string("failed to initialize GTK (no display?)"));
  // Plug-ins are set up before the application's hook, so the hook can use them. Both run before
  // any window exists; window() returns null at that point. The windows come after because their
  // constructor gathers the plug-ins' page scripts.
  for (auto& plugin : plugins_) plugin->setup(*this);
  if (setup_) setup_(*this);

  const auto web_context = make_web_context();
  for (const auto& config : context_.config.windows) {
    auto window = std::make_unique<HostWindow>(*this, config, web_context.get(), automation_);
    window->show();
    windows_.emplace(config.label, std::move(window));
  }
  if (windows_.empty()) return std::unexpected(std::string("no window to open"));

  gtk_main();
  // Exits here instead of returning, so neither the app nor its plug-ins are destroyed; cleanup
  // cannot be left to their destructors.
  std::exit(exit_status_);
}

}  // namespace

// What the builder has gathered so far, kept out of the header behind a pointer.
struct Builder::Parts {
  std::vector<std::unique_ptr<Plugin>> plugins;
  SetupHook setup;
  InvokeHandler handler;
};

Builder::Builder() : parts_(std::make_unique<Parts>()) {}
// Defaulted here and not in the class, because destroying or moving the unique_ptr needs the
// complete Parts type. A builder that has been moved from holds no parts and must be assigned to
// before it is used again.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;
Builder& Builder::operator=(Builder&&) noexcept = default;

// The order of the calls is kept and becomes the order in which the plug-ins are set up and asked
// about closing.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  parts_->plugins.push_back(std::move(plugin));
  return *this;
}
// There is a single hook; a second call replaces the first.
Builder& Builder::setup(SetupHook hook) {
  parts_->setup = std::move(hook);
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  parts_->handler = std::move(handler);
  return *this;
}

// Callable only on an rvalue, since it moves the parts out and leaves the builder spent.
std::expected<void, std::string> Builder::run(Context context) && {
  // The application lives until the process ends.
  auto* app = new HostApp(std::move(context), std::move(parts_->plugins), std::move(parts_->setup),
                          std::move(parts_->handler));
  return app->run();
}

}  // namespace shell
