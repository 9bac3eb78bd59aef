/*
 * Lets a test call a plug-in command without a real window and read its answer as a plain value. A
 * call passes a fresh recording reply to the plug-in, then turns the default GLib main context
 * until that reply is answered or time runs out. Starting and waiting are also separate steps, so
 * a test can act while a command is pending. The fake application and window mostly do nothing;
 * the window keeps the callbacks sent to it.
 */
#pragma once

// Test doubles of the window host's side of a plug-in call, and a driver that runs
// the real GLib main loop until a call has been answered.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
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
  // Both outcomes end here. A second answer raises the count but leaves the first result and its
  // flag alone, so wait can report the duplicate and still return the first answer.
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
  // Keeps only a reference, so the application must outlive the window.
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

struct Answer {
  bool ok = false;
  Json value;
};

// Starts a plug-in command; the reply may be answered later on the main loop.
inline std::shared_ptr<RecordingReply> start(shell::Plugin& plugin, shell::Window& window, std::string_view command,
                                             const Json& args, const shell::Scope* scope = nullptr) {
  auto reply = std::make_shared<RecordingReply>();
  shell::PluginCall call{command, args, window, scope, nullptr, reply};
  // A non-fatal check, since a fatal one cannot be used in a function returning a value; the
  // unanswered reply is still returned.
  EXPECT_TRUE(plugin.invoke(call)) << "no such command " << command;
  return reply;
}

// Runs the default main context until the reply is answered (10 s at most).
inline Answer wait(const std::shared_ptr<RecordingReply>& reply) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reply->answered() && std::chrono::steady_clock::now() < deadline) {
    // The iteration does not block, so the deadline is checked even when no event comes. The 1 ms
    // sleep, taken only when nothing was dispatched, avoids a busy loop.
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  EXPECT_TRUE(reply->answered()) << "no answer within 10 s";
  EXPECT_LE(reply->answers, 1) << "answered more than once";
  // After a timeout this gives ok = false with a default Json; the failed expectation above tells
  // that apart from a rejection.
  return {reply->ok, reply->result.value_or(Json())};
}

inline Answer call(shell::Plugin& plugin, shell::Window& window, std::string_view command, const Json& args,
                   const shell::Scope* scope = nullptr) {
  return wait(start(plugin, window, command, args, scope));
}

}  // namespace test_host
