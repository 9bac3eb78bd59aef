#include "app/log_plugin.h"

namespace app {
namespace {

class LogPlugin final : public shell::Plugin {
 public:
  [[nodiscard]] std::string_view name() const override { return "log"; }
  bool invoke(shell::PluginCall&) override { return false; }
};

}  // namespace

std::unique_ptr<shell::Plugin> log_plugin() { return std::make_unique<LogPlugin>(); }

}  // namespace app
