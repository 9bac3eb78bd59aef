#pragma once

// Test doubles of the window host's side of a plug-in call: an application
// without a context, a window that records the callbacks it is asked to run,
// and a reply that keeps its first answer. No test framework needed.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/host.h"

namespace test_host {

using shell::Json;

class RecordingReply final : public shell::Reply {
 public:
  void resolve(Json value) override { answer(std::move(value), true); }
  void reject(Json error) override { answer(std::move(error), false); }
  [[nodiscard]] bool answered() const override { return result.has_value(); }

  std::optional<Json> result;
  bool ok = false;
  int answers = 0;

 private:
  void answer(Json v, bool success) {
    ++answers;
    if (result) return;
    result = std::move(v);
    ok = success;
  }
};

class FakeApp final : public shell::App {
 public:
  [[nodiscard]] const shell::Context& context() const override { return context_; }
  [[nodiscard]] shell::Window* window(std::string_view) override { return nullptr; }
  [[nodiscard]] std::vector<shell::Window*> windows() override { return {}; }
  [[nodiscard]] shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}
  shell::Context context_;
};

class FakeWindow final : public shell::Window {
 public:
  explicit FakeWindow(shell::App& app) : app_(app) {}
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
