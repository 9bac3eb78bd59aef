// The launch-at-login plug-in over the user's autostart folder.

#include "shell/launch_at_login.h"
#include "shell/plugins.h"
#include "shell/plugins/args.h"

namespace shell::plugins {
namespace {

class Autostart final : public Plugin {
 public:
  explicit Autostart(std::vector<std::string> args) : args_(std::move(args)) {}
  [[nodiscard]] std::string_view name() const override { return "autostart"; }

  bool invoke(PluginCall& call) override {
    const std::string& app_name = call.window.app().context().config.identity.product_name;
    if (call.command == "enable") {
      const auto exe = launch_at_login::current_executable();
      plugin_args::answer(call, exe ? launch_at_login::enable(app_name, *exe, args_)
                                    : std::expected<void, std::string>(std::unexpect, exe.error()));
    } else if (call.command == "disable") {
      plugin_args::answer(call, launch_at_login::disable(app_name));
    } else if (call.command == "is_enabled") {
      plugin_args::answer(call, launch_at_login::is_enabled(app_name));
    } else {
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> args_;
};

}  // namespace

// One launcher here: the desktop entry, so the kind selects nothing.
std::unique_ptr<Plugin> autostart(int /*launcher_kind*/, std::vector<std::string> args) {
  return std::make_unique<Autostart>(std::move(args));
}

}  // namespace shell::plugins
