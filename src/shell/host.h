#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.h"

// The desktop web-view application host: one GTK window per configured window,
// each with a WebKitGTK view that loads the embedded front end and a bridge on
// which the page calls commands by name with one JSON argument object.
//
// Nothing above this folder includes GTK or WebKit headers.
namespace shell {

// Objects keep the order their keys were built or read in, so an answer reaches
// the page exactly as its command wrote it.
using Json = nlohmann::ordered_json;

// Answers one call exactly once. Keep the pointer to answer later (on the main thread).
class Reply {
 public:
  virtual ~Reply() = default;
  virtual void resolve(Json value) = 0;
  virtual void reject(Json error) = 0;
  [[nodiscard]] virtual bool answered() const = 0;
};

class App;
class Window;

// A call of one of the application's own commands (a bare name).
struct Call {
  std::string_view command;
  const Json& args;  // always an object
  Window& window;
  std::shared_ptr<Reply> reply;
  // The JSON text `args` was read from (empty for a call built in code): a
  // parsed object no longer shows a key that the text gave twice.
  std::string_view args_text = {};
};

// A call of a plug-in command that the permission table has admitted.
struct PluginCall {
  std::string_view command;  // without "plugin:NAME|"
  const Json& args;
  Window& window;
  const Scope* command_scope;  // from the admitting grant, or null
  const Scope* global_scope;   // the plug-in's, or null
  std::shared_ptr<Reply> reply;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  [[nodiscard]] virtual std::string_view name() const = 0;
  // Called once when the application starts, before the setup hook.
  virtual void setup(App& /*app*/) {}
  // Scripts the host places into every page of its own before the page's scripts run.
  [[nodiscard]] virtual std::vector<std::string> page_scripts() const { return {}; }
  // Handles a command; false when the plug-in has no such command.
  virtual bool invoke(PluginCall& call) = 0;
  // A window's close was requested by the user; false holds the close back.
  virtual bool on_close_requested(Window& /*window*/) { return true; }
};

class Window {
 public:
  virtual ~Window() = default;
  [[nodiscard]] virtual const std::string& label() const = 0;
  [[nodiscard]] virtual App& app() = 0;
  // Runs a callback the page registered with transformCallback.
  virtual void run_callback(std::uint32_t id, const Json& payload) = 0;
  virtual void eval(std::string_view script) = 0;
  // The underlying GtkWindow* and WebKitWebView* for plug-ins inside shell/.
  [[nodiscard]] virtual void* native_window() = 0;
  [[nodiscard]] virtual void* native_view() = 0;
  virtual void close() = 0;    // as if the user closed it: close requests apply
  virtual void destroy() = 0;  // without asking anyone
};

class App {
 public:
  virtual ~App() = default;
  [[nodiscard]] virtual const Context& context() const = 0;
  [[nodiscard]] virtual Window* window(std::string_view label) = 0;
  [[nodiscard]] virtual std::vector<Window*> windows() = 0;
  [[nodiscard]] virtual Plugin* plugin(std::string_view name) = 0;
  // Ends the event loop and the process with `status`.
  virtual void exit(int status) = 0;
};

// True when the call was one of the handler's commands and has been answered.
using InvokeHandler = std::function<bool(Call&)>;
using SetupHook = std::function<void(App&)>;

class Builder {
 public:
  Builder();
  ~Builder();
  Builder(Builder&&) noexcept;
  Builder& operator=(Builder&&) noexcept;

  Builder& plugin(std::unique_ptr<Plugin> plugin);
  Builder& setup(SetupHook hook);
  Builder& invoke_handler(InvokeHandler handler);

  // Starts the application and runs the event loop on this thread. The process
  // ends from inside the loop when the last window is gone; an error is
  // returned only when the application cannot start.
  [[nodiscard]] std::expected<void, std::string> run(Context context) &&;

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace shell
