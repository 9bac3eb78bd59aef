// The opener plug-in: web, mail and telephone addresses in the system's default
// handler, and a file shown in its folder by the file manager.

#include <gio/gio.h>

#include <filesystem>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/glib_ptr.h"
#include "shell/plugins.h"
#include "shell/url_scope.h"

namespace shell::plugins {
namespace {

// New-window link clicks and the page's window-open calls leave the web view for
// the system's handler: the one window has no room for a second page. Listening
// on the window, late in the bubbling, lets every handler of the page cancel first.
constexpr std::string_view kLinkClickScript = R"js((() => {
  const external = (address) => {
    let url;
    try {
      url = new URL(String(address), window.location.href);
    } catch {
      return null;
    }
    return ["http:", "https:", "mailto:", "tel:"].includes(url.protocol) ? url : null;
  };
  const pageOpen = window.open;
  window.open = function (address, target, features) {
    const url = address === undefined ? null : external(address);
    const host = window.__TORNVALE_INTERNALS__;
    if (!url || !host) return pageOpen.call(window, address, target, features);
    host.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
    return null;
  };
  window.addEventListener("click", (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const link = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!(link instanceof HTMLAnchorElement)) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    const url = external(link.href);
    if (!url) return;
    const host = window.__TORNVALE_INTERNALS__;
    if (!host) return;
    e.preventDefault();
    host.invoke("plugin:opener|open_url", { url: url.href }).catch(() => {});
  });
})();)js";

// Travels as the user data of an asynchronous GIO call. Ownership is released to the call and
// taken back by its callback, so the reply is answered from there.
struct Pending {
  std::shared_ptr<Reply> reply;
  std::string folder_uri;  // the fallback of a reveal
};

// Last step of both commands when an address is launched: it reclaims the Pending and turns the
// launch result into the answer. It has no further fallback, so a failed launch rejects the call.
void launched(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  glib::Error error;
  if (g_app_info_launch_default_for_uri_finish(result, glib::out(error))) {
    pending->reply->resolve(nullptr);
  } else {
    pending->reply->reject("Failed to open the address: " + std::string(glib::message_of(error)));
  }
}

// Releasing the Pending hands it to `launched`, which GIO runs once, on success as on failure. The
// caller must not use it afterwards.
void open_uri(const std::string& uri, std::unique_ptr<Pending> pending) {
  g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, pending.release());
}

void shown(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  // The finish call returns null on any D-Bus error, a timeout included. The error itself is not
  // collected, since the fallback launch reports its own outcome.
  if (const glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr)); answer) {
    pending->reply->resolve(nullptr);
    return;
  }
  // No file manager speaks the interface: open the folder itself instead.
  const std::string folder = pending->folder_uri;
  // The address is copied out first, so it does not depend on the Pending that is moved away in
  // the same call.
  open_uri(folder, std::move(pending));
}

class Opener final : public Plugin {
 public:
  explicit Opener(bool link_click_script) : link_click_script_(link_click_script) {}
  [[nodiscard]] std::string_view name() const override { return "opener"; }
  [[nodiscard]] std::vector<std::string> page_scripts() const override {
    // An empty list adds no script to the page, so this class then leaves link clicks and
    // window.open untouched.
    if (!link_click_script_) return {};
    return {std::string(kLinkClickScript)};
  }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<Opener>> kCommands[] = {
        {"open_url", &Opener::open_url},
        {"reveal_item_in_dir", &Opener::reveal},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  void open_url(PluginCall& call) {
    const Args args(call);
    const auto url = args.string("url");
    if (!url) return call.reply->reject(url.error());
    // A missing or null `with` counts as not given. Any other value is refused rather than
    // ignored, so the page never gets the default handler after asking for a particular program.
    if (const Json* with = args.find("with"); with != nullptr && !with->is_null()) {
      return call.reply->reject(std::string("Opening an address with a chosen program is not supported"));
    }
    if (!address_scope_allows(call.command_scope, call.global_scope, *url)) {
      return call.reply->reject("Not allowed to open url " + *url);
    }
    // No folder is passed, because `launched` does not read it.
    open_uri(*url, std::make_unique<Pending>(Pending{call.reply, {}}));
  }

  void reveal(PluginCall& call) {
    const Args args(call);
    std::vector<std::string> paths;
    // A `paths` list wins over `path`, which is read only when `paths` is missing or not a list.
    // An empty list therefore does not fall back to `path` but is rejected below.
    if (const Json* list = args.find("paths"); list != nullptr && list->is_array()) {
      for (const auto& p : *list) {
        if (!p.is_string()) return call.reply->reject(args.invalid("paths", "expected a list of strings"));
        paths.push_back(p.get<std::string>());
      }
    } else {
      const auto path = args.string("path");
      if (!path) return call.reply->reject(path.error());
      paths.push_back(*path);
    }
    if (paths.empty()) return call.reply->reject(args.invalid("paths", "expected at least one path"));

    GVariantBuilder uris;
    // The builder owns memory that no destructor frees, so each early return below has to clear
    // it. On the normal path g_variant_new consumes it.
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    std::string folder_uri;
    for (const auto& p : paths) {
      std::error_code ec;
      // g_filename_to_uri accepts only absolute paths, so a relative one is first resolved against
      // the process's working directory.
      const auto absolute = std::filesystem::absolute(p, ec);
      // One missing path fails the whole call, before any item is shown. An error while checking
      // also ends up here, as the error_code overloads do not throw.
      if (ec || !std::filesystem::exists(absolute, ec)) {
        g_variant_builder_clear(&uris);
        return call.reply->reject("Failed to reveal the item in its folder: the path does not exist: " + p);
      }
      const glib::Text uri(g_filename_to_uri(absolute.c_str(), nullptr, nullptr));
      const glib::Text parent(g_filename_to_uri(absolute.parent_path().c_str(), nullptr, nullptr));
      if (!uri || !parent) {
        g_variant_builder_clear(&uris);
        return call.reply->reject("Failed to reveal the item in its folder: not a valid file name: " + p);
      }
      g_variant_builder_add(&uris, "s", uri.get());
      if (folder_uri.empty()) folder_uri = parent.get();
    }
    // Sunk at once: the call below takes its own reference, or none when the bus is missing.
    const glib::Variant parameters(g_variant_ref_sink(g_variant_new("(ass)", &uris, "")));
    auto pending = std::make_unique<Pending>(Pending{call.reply, folder_uri});
    // This call blocks until the session bus is connected or fails; the request that follows is
    // asynchronous.
    const glib::Object<GDBusConnection> bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (!bus) return open_uri(folder_uri, std::move(pending));
    // After 5000 ms without an answer the call fails and `shown` opens the folder instead. The
    // Pending is released to that callback, so it must not be touched here again.
    g_dbus_connection_call(bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                           "org.freedesktop.FileManager1", "ShowItems", parameters.get(), nullptr, G_DBUS_CALL_FLAGS_NONE,
                           5000, nullptr, shown, pending.release());
  }

  bool link_click_script_;
};

}  // namespace

std::unique_ptr<Plugin> opener(bool link_click_script) { return std::make_unique<Opener>(link_click_script); }

}  // namespace shell::plugins
