#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/host.h"

// The plug-ins every window host carries (app, event, window, webview, path,
// image, resources, menu, tray), which the host adds itself ahead of the
// application's own.
namespace shell::core {

// The event the window plug-in raises when a window's close is requested while
// the window's page listens for it; the page then closes or destroys it itself.
inline constexpr std::string_view kCloseRequestedEvent = "tornvale://close-requested";

// The page's event listeners, per window. Callback ids belong to one page: a
// new page in the window drops the old page's listeners.
class EventBus {
 public:
  struct Listener {
    std::uint32_t id;
    std::string event;
    std::optional<std::string> target;  // none: events for any target
    std::uint32_t handler;              // the page's callback id
  };

  std::uint32_t listen(const std::string& window, std::string event, std::optional<std::string> target,
                       std::uint32_t handler);
  void unlisten(const std::string& window, std::string_view event, std::uint32_t id);
  void forget(const std::string& window) { listeners_.erase(window); }
  [[nodiscard]] bool listens(std::string_view event, std::string_view target) const;
  // To every listener of `event` when `target` is none, else to those that
  // listen for any target or for that one. Returns how many were reached.
  std::size_t emit(App& app, std::string_view event, std::optional<std::string_view> target, const Json& payload);

 private:
  std::map<std::string, std::vector<Listener>> listeners_;  // by window label
  std::uint32_t next_id_ = 1;
};

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// Native objects the page holds by resource id.
class Resources {
 public:
  std::uint32_t add(std::shared_ptr<void> object) {
    const std::uint32_t rid = next_++;
    objects_[rid] = std::move(object);
    return rid;
  }
  template <typename T>
  [[nodiscard]] std::shared_ptr<T> get(std::uint32_t rid) const {
    const auto it = objects_.find(rid);
    return it == objects_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  bool close(std::uint32_t rid) { return objects_.erase(rid) > 0; }

 private:
  std::map<std::uint32_t, std::shared_ptr<void>> objects_;
  std::uint32_t next_ = 1;
};

struct State {
  EventBus events;
  Resources resources;
};

std::unique_ptr<Plugin> app_plugin(std::shared_ptr<State> state);
std::unique_ptr<Plugin> event_plugin(std::shared_ptr<State> state);
std::unique_ptr<Plugin> window_plugin(std::shared_ptr<State> state);
std::unique_ptr<Plugin> webview_plugin();
std::unique_ptr<Plugin> path_plugin();
std::unique_ptr<Plugin> image_plugin(std::shared_ptr<State> state);
std::unique_ptr<Plugin> resources_plugin(std::shared_ptr<State> state);
std::unique_ptr<Plugin> menu_plugin();
std::unique_ptr<Plugin> tray_plugin();

struct Plugins {
  std::vector<std::unique_ptr<Plugin>> plugins;
  // Called when a window starts showing a new page.
  std::function<void(const std::string& window)> page_changed;
};
[[nodiscard]] Plugins plugins();

// Valid event names: letters, digits, "-", "/", ":" and "_".
[[nodiscard]] bool valid_event_name(std::string_view name);

}  // namespace shell::core
