// The process plug-in: restarting the application (after an update), and ending it.

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/plugins.h"
#include "shell/relaunch.h"

namespace shell::plugins {
namespace {

class Process final : public Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "process"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<Process>> kCommands[] = {
        {"restart", &Process::restart},
        {"exit", &Process::exit},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  // Returns only when the new start could not be made.
  void restart(PluginCall& call) { call.reply->reject(relaunch()); }

  void exit(PluginCall& call) {
    const auto code = Args(call).optional_integer<int>("code");
    if (!code) return call.reply->reject(code.error());
    call.reply->resolve(nullptr);
    call.window.app().exit(code->value_or(0));
  }
};

}  // namespace

std::unique_ptr<Plugin> process() { return std::make_unique<Process>(); }

}  // namespace shell::plugins
