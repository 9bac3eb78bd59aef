#include "shell/plugins.h"

namespace shell::plugins {
namespace {

// A plug-in that is present in the list but offers no command yet.
class Placeholder final : public Plugin {
 public:
  explicit Placeholder(std::string name) : name_(std::move(name)) {}
  [[nodiscard]] std::string_view name() const override { return name_; }
  bool invoke(PluginCall&) override { return false; }

 private:
  std::string name_;
};

}  // namespace

std::unique_ptr<Plugin> http() { return std::make_unique<Placeholder>("http"); }
std::unique_ptr<Plugin> updater() { return std::make_unique<Placeholder>("updater"); }

}  // namespace shell::plugins
