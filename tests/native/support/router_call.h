#pragma once

// One call of an application command through the real router, in the window
// host's stand-ins holding the compiled-in context.

#include <memory>
#include <string_view>

#include "app/config.h"
#include "app/router.h"
#include "support/shell_doubles.h"

namespace test_host {

struct Routed {
  bool routed;
  std::shared_ptr<RecordingReply> reply;
};

// `args_text`, when given, is the JSON text the page sent and `args` was read from.
inline Routed route(std::string_view command, const Json& args, std::string_view args_text = {}) {
  static TestApp app(app::config::build_context());
  static TestWindow window(app);
  auto reply = std::make_shared<RecordingReply>();
  shell::Call call{command, args, window, reply, args_text};
  const bool routed = router::route(call);
  return {routed, reply};
}

}  // namespace test_host
