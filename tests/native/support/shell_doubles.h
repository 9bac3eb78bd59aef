#pragma once

// Stand-ins for the window host's side of a call, for calling commands and
// plug-ins directly: an application holding a context, a window that records
// the callbacks it is asked to run, and a reply that keeps its first answer and
// counts them all. They carry no behaviour of the product.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/host.h"

namespace test_host {

using shell::Json;

class RecordingReply final : public shell::Reply {
 public:
  void resolve(Json v) override {
    if (answers++ == 0) value = std::move(v);
  }
  void reject(Json e) override {
    if (answers++ == 0) error = std::move(e);
  }
  [[nodiscard]] bool answered() const override { return answers > 0; }

  // The first answer: the value or the error, whichever it was.
  [[nodiscard]] const Json& answer() const { return value ? *value : *error; }

  std::optional<Json> value, error;
  int answers = 0;
};

class TestApp final : public shell::App {
 public:
  TestApp() = default;
  explicit TestApp(shell::Context context) : ctx(std::move(context)) {}

  [[nodiscard]] const shell::Context& context() const override { return ctx; }
  [[nodiscard]] shell::Window* window(std::string_view) override { return nullptr; }
  [[nodiscard]] std::vector<shell::Window*> windows() override { return {}; }
  [[nodiscard]] shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}

  shell::Context ctx;
};

class TestWindow final : public shell::Window {
 public:
  explicit TestWindow(shell::App& app) : app_(app) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] shell::App& app() override { return app_; }
  void run_callback(std::uint32_t id, const Json& payload) override { callbacks.emplace_back(id, payload); }
  void eval(std::string_view) override {}
  [[nodiscard]] void* native_window() override { return nullptr; }
  [[nodiscard]] void* native_view() override { return nullptr; }
  void close() override {}
  void destroy() override {}

  std::vector<std::pair<std::uint32_t, Json>> callbacks;

 private:
  shell::App& app_;
  std::string label_ = "main";
};

}  // namespace test_host
