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

std::unique_ptr<Plugin> opener(bool) { return std::make_unique<Placeholder>("opener"); }
std::unique_ptr<Plugin> dialog() { return std::make_unique<Placeholder>("dialog"); }
std::unique_ptr<Plugin> process() { return std::make_unique<Placeholder>("process"); }
std::unique_ptr<Plugin> autostart(int, std::vector<std::string>) { return std::make_unique<Placeholder>("autostart"); }

}  // namespace shell::plugins
