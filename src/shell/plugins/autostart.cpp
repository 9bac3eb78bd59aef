// The launch-at-login plug-in over the user's autostart folder.

#include "shell/command_table.h"
#include "shell/launch_at_login.h"
#include "shell/plugins.h"

namespace shell::plugins {
namespace {

// Keeps only the launch arguments given at construction. The application's name is read from the
// calling window's context on each command, so enable, disable and is_enabled work on the same
// name.
class Autostart final : public Plugin {
 public:
  explicit Autostart(std::vector<std::string> args) : args_(std::move(args)) {}
  [[nodiscard]] std::string_view name() const override { return "autostart"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<Autostart>> kCommands[] = {
        {"enable", &Autostart::enable},
        {"disable", &Autostart::disable},
        {"is_enabled", &Autostart::is_enabled},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  static const std::string& app_name(PluginCall& call) {
    return call.window.app().context().config.identity.product_name;
  }

  void enable(PluginCall& call) {
    // The lookup of the executable can fail, and then nothing is enabled and its error text
    // becomes the answer. The failing branch spells out the full expected type because both sides
    // of the conditional need a common type.
    const auto exe = launch_at_login::current_executable();
    answer(call, exe ? launch_at_login::enable(app_name(call), *exe, args_)
                     : std::expected<void, std::string>(std::unexpect, exe.error()));
  }
  void disable(PluginCall& call) { answer(call, launch_at_login::disable(app_name(call))); }
  void is_enabled(PluginCall& call) { answer(call, launch_at_login::is_enabled(app_name(call))); }

  // Used by enable alone; disable and is_enabled need just the name.
  std::vector<std::string> args_;
};

}  // namespace

// One launcher here: the desktop entry, so the kind selects nothing.
std::unique_ptr<Plugin> autostart(int /*launcher_kind*/, std::vector<std::string> args) {
  return std::make_unique<Autostart>(std::move(args));
}

}  // namespace shell::plugins
