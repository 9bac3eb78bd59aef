#include <cstdlib>
#include <filesystem>
#include <set>

#include "shell/launch_at_login.h"
#include "shell/plugins/args.h"
#include "shell/plugins/core.h"

namespace shell::core {
namespace {

// The version of the window host itself, apart from the application's.
constexpr std::string_view kHostVersion = "1.0.0";

// How the running copy was installed, as far as the file system tells.
Json bundle_type() {
  if (const char* appimage = std::getenv("APPIMAGE"); appimage != nullptr && appimage[0] != '\0') return "appimage";
  const auto exe = launch_at_login::current_executable();
  if (!exe || !exe->string().starts_with("/usr/")) return nullptr;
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
    const Identity& identity = call.window.app().context().config.identity;
    if (call.command == "name") {
      call.reply->resolve(identity.product_name);
    } else if (call.command == "version") {
      call.reply->resolve(identity.version);
    } else if (call.command == "identifier") {
      call.reply->resolve(identity.identifier);
    } else if (call.command == "host_version") {
      call.reply->resolve(kHostVersion);
    } else if (call.command == "bundle_type") {
      call.reply->resolve(bundle_type());
    } else if (call.command == "register_listener") {
      // Application-level events (a back button, a reopen request) do not
      // occur on this platform; the registration is kept so that it can be
      // removed like anywhere else.
      const auto event = plugin_args::string(call, "event");
      const auto handler = event ? plugin_args::id(call, "handler") : std::unexpected(event.error());
      if (!handler) {
        call.reply->reject(handler.error());
      } else {
        const std::uint32_t id = state_->events.listen("app:" + call.window.label(), "app:" + *event, "app", *handler);
        call.reply->resolve(id);
      }
    } else if (call.command == "remove_listener") {
      const auto event = plugin_args::string(call, "event");
      const auto id = event ? plugin_args::id(call, "id") : std::unexpected(event.error());
      if (!id) {
        call.reply->reject(id.error());
      } else {
        state_->events.unlisten("app:" + call.window.label(), "app:" + *event, *id);
        call.reply->resolve(nullptr);
      }
    } else {
      return false;
    }
    return true;
  }

 private:
  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> app_plugin(std::shared_ptr<State> state) { return std::make_unique<AppPlugin>(std::move(state)); }

}  // namespace shell::core
