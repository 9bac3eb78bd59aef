#pragma once

// A driver that runs the real GLib main loop until a plug-in call has been answered.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/shell_doubles.h"

namespace test_host {

using shell::Json;

struct Answer {
  bool ok = false;
  Json value;
};

// Starts a plug-in command; the reply may be answered later on the main loop.
inline std::shared_ptr<RecordingReply> start(shell::Plugin& plugin, shell::Window& window, std::string_view command,
                                             const Json& args, const shell::Scope* scope = nullptr) {
  auto reply = std::make_shared<RecordingReply>();
  shell::PluginCall call{command, args, window, scope, nullptr, reply};
  EXPECT_TRUE(plugin.invoke(call)) << "no such command " << command;
  return reply;
}

// Runs the default main context until the reply is answered (10 s at most).
inline Answer wait(const std::shared_ptr<RecordingReply>& reply) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!reply->answered() && std::chrono::steady_clock::now() < deadline) {
    if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(1000);
  }
  EXPECT_TRUE(reply->answered()) << "no answer within 10 s";
  EXPECT_LE(reply->answers, 1) << "answered more than once";
  if (!reply->answered()) return {};
  return {reply->value.has_value(), reply->answer()};
}

inline Answer call(shell::Plugin& plugin, shell::Window& window, std::string_view command, const Json& args,
                   const shell::Scope* scope = nullptr) {
  return wait(start(plugin, window, command, args, scope));
}

}  // namespace test_host
