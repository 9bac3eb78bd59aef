#pragma once

// Window-less stand-ins for the window host's interfaces, for calling commands
// and plug-ins directly. They carry no behaviour of the product.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/config.h"
#include "app/router.h"
#include "shell/host.h"

namespace testing_shell {

using Json = shell::Json;

class TestApp final : public shell::App {
 public:
  shell::Context ctx = app::config::build_context();
  [[nodiscard]] const shell::Context& context() const override { return ctx; }
  [[nodiscard]] shell::Window* window(std::string_view) override { return nullptr; }
  [[nodiscard]] std::vector<shell::Window*> windows() override { return {}; }
  [[nodiscard]] shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

class TestWindow final : public shell::Window {
 public:
  explicit TestWindow(TestApp& app) : app_(app) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] shell::App& app() override { return app_; }
  void run_callback(std::uint32_t, const Json&) override {}
  void eval(std::string_view) override {}
  [[nodiscard]] void* native_window() override { return nullptr; }
  [[nodiscard]] void* native_view() override { return nullptr; }
  void close() override {}
  void destroy() override {}

 private:
  TestApp& app_;
  std::string label_ = "main";
};

class RecordingReply final : public shell::Reply {
 public:
  std::optional<Json> value, error;
  int answers = 0;
  void resolve(Json v) override {
    value = std::move(v);
    ++answers;
  }
  void reject(Json e) override {
    error = std::move(e);
    ++answers;
  }
  [[nodiscard]] bool answered() const override { return answers > 0; }
};

struct Routed {
  bool routed;
  std::shared_ptr<RecordingReply> reply;
};

// One call of an application command through the real router.
inline Routed route(std::string_view command, const Json& args) {
  static TestApp app;
  static TestWindow window(app);
  auto reply = std::make_shared<RecordingReply>();
  shell::Call call{command, args, window, reply};
  const bool routed = router::route(call);
  return {routed, reply};
}

}  // namespace testing_shell
