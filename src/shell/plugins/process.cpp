// The process plug-in: restarting the application (after an update), and ending it.

#include "shell/plugins.h"
#include "shell/plugins/args.h"
#include "shell/relaunch.h"

namespace shell::plugins {
namespace {

class Process final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "process"; }

  bool invoke(PluginCall& call) override {
    if (call.command == "restart") {
      // Returns only when the new start could not be made.
      call.reply->reject(relaunch());
    } else if (call.command == "exit") {
      const auto code = plugin_args::optional_integer<int>(call, "code");
      if (!code) {
        call.reply->reject(code.error());
        return true;
      }
      call.reply->resolve(nullptr);
      call.window.app().exit(code->value_or(0));
    } else {
      return false;
    }
    return true;
  }
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<Process>(); }

}  // namespace shell::plugins
