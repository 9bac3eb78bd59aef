/*
 * Answers the page's questions about the application's identity and about how it was installed,
 * and keeps its application-level listeners. A call enters through invoke, which picks the method
 * by command name, and that method replies through call.reply. The identity comes from the app
 * context on each call, while listeners go into the event bus of the shared State.
 */
#include <cstdlib>
#include <filesystem>
#include <set>

#include "shell/launch_at_login.h"
#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

// The version of the window host itself, apart from the application's.
constexpr std::string_view kHostVersion = "1.0.0";

// How the running copy was installed, as far as the file system tells.
Json bundle_type() {
  // The order of the checks decides the answer. An AppImage is known by its environment variable,
  // wherever the executable lies, and an empty variable counts as unset. After that only an
  // executable under /usr/ can count as a package.
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] != '\0') return "appimage";
  const auto exe = launch_at_login::current_executable();
  if (!exe || !exe->string().starts_with("/usr/")) return nullptr;
  // With an error_code, a path that can't be examined counts as absent instead of throwing. The
  // dpkg file is tested first, so a system that has both paths answers "deb".
  std::error_code ec;
  if (std::filesystem::exists("/var/lib/dpkg/status", ec)) return "deb";
  if (std::filesystem::exists("/var/lib/rpm", ec)) return "rpm";
  return nullptr;
}

class AppPlugin final : public Plugin {
 public:
  explicit AppPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "app"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<AppPlugin>> kCommands[] = {
        {"name", &AppPlugin::name_of},
        {"version", &AppPlugin::version},
        {"identifier", &AppPlugin::identifier},
        {"host_version", &AppPlugin::host_version},
        {"bundle_type", &AppPlugin::bundle_type_of},
        {"register_listener", &AppPlugin::register_listener},
        {"remove_listener", &AppPlugin::remove_listener},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  static const Identity& identity(PluginCall& call) { return call.window.app().context().config.identity; }

  void name_of(PluginCall& call) { call.reply->resolve(identity(call).product_name); }
  void version(PluginCall& call) { call.reply->resolve(identity(call).version); }
  void identifier(PluginCall& call) { call.reply->resolve(identity(call).identifier); }
  void host_version(PluginCall& call) { call.reply->resolve(kHostVersion); }
  void bundle_type_of(PluginCall& call) { call.reply->resolve(bundle_type()); }

  // Application-level events (a back button, a reopen request) do not occur on
  // this platform; the registration is kept so that it can be removed like
  // anywhere else.
  void register_listener(PluginCall& call) {
    const Args args(call);
    const auto event = args.string("event");
    // An error from the event carries over into handler, so the one test below covers both
    // arguments, and *event is read only when it holds a value.
    const auto handler = event ? args.id("handler") : std::unexpected(event.error());
    if (!handler) return call.reply->reject(handler.error());
    // The prefix keeps these listeners in a list apart from the one the event plug-in fills under
    // the plain window label. The returned id is what the page passes to remove_listener, which
    // has to build the same two prefixed texts to find the entry.
    call.reply->resolve(state_->events.listen("app:" + call.window.label(), "app:" + *event, "app", *handler));
  }

  void remove_listener(PluginCall& call) {
    const Args args(call);
    const auto event = args.string("event");
    const auto id = event ? args.id("id") : std::unexpected(event.error());
    if (!id) return call.reply->reject(id.error());
    // An unknown or already removed id changes nothing, and the page still gets null.
    state_->events.unlisten("app:" + call.window.label(), "app:" + *event, *id);
    call.reply->resolve(nullptr);
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> app_plugin(std::shared_ptr<State> state) { return std::make_unique<AppPlugin>(std::move(state)); }

}  // namespace shell::core
