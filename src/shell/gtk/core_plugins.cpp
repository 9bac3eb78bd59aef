// The host's own plug-ins in the order the host adds them, sharing one state.

#include "shell/plugins/core.h"

namespace shell::core {

Plugins plugins() {
  auto state = std::make_shared<State>();
  Plugins out;
  out.plugins.push_back(app_plugin(state));
  out.plugins.push_back(event_plugin(state));
  out.plugins.push_back(window_plugin(state));
  out.plugins.push_back(webview_plugin());
  out.plugins.push_back(path_plugin());
  out.plugins.push_back(image_plugin(state));
  out.plugins.push_back(resources_plugin(state));
  out.plugins.push_back(menu_plugin());
  out.plugins.push_back(tray_plugin());
  out.page_changed = [state](const std::string& window) {
    state->events.forget(window);
    state->events.forget("app:" + window);
  };
  return out;
}

}  // namespace shell::core
