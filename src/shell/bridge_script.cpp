/*
 * Builds the script that gives a page its channel to the host. The script stops early if its
 * object is already in place or the message handler is absent. Otherwise invoke posts a command
 * with its arguments as JSON text and turns the answer into a resolved or rejected promise.
 * Callbacks wait in a map under increasing numbers until they are unregistered, or run if marked
 * as once.
 */
#include "shell/bridge_script.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string bridge_script(std::string_view window_label) {
  // Arguments travel as JSON text so that objects with toJSON (channels) arrive
  // in their JSON form, exactly as JSON.stringify writes them.
  static constexpr std::string_view kBody = R"js(
  if (window.__TORNVALE_INTERNALS__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const handler = handlers && handlers.__tornvale_ipc;
  if (!handler) return;
  const post = handler.postMessage.bind(handler);
  const callbacks = new Map();
  let nextId = 1;
  const internals = {
    invoke(cmd, args) {
      let text;
      try {
        text = JSON.stringify(args === undefined ? {} : args);
      } catch (error) {
        return Promise.reject(String(error));
      }
      return post({ cmd: String(cmd), args: text }).then((answer) =>
        answer && answer.ok === true ? answer.value : Promise.reject(answer ? answer.error : "no answer"));
    },
    transformCallback(callback, once) {
      const id = nextId++;
      callbacks.set(id, { callback, once: once === true });
      return id;
    },
    unregisterCallback(id) {
      callbacks.delete(id);
    },
    runCallback(id, payload) {
      const entry = callbacks.get(id);
      if (!entry) return;
      if (entry.once) callbacks.delete(id);
      entry.callback(payload);
    },
    metadata: Object.freeze({ windowLabel: LABEL }),
  };
  Object.defineProperty(window, "__TORNVALE_INTERNALS__", {
    value: Object.freeze(internals), writable: false, configurable: false, enumerable: false,
  });
)js";
  // Dumping the label as JSON yields a quoted, escaped JavaScript literal: a"b becomes "a\"b".
  // LABEL must precede the body, which reads it while building the metadata.
  return "(() => {\nconst LABEL = " + nlohmann::json(std::string(window_label)).dump() + ";" + std::string(kBody) +
         "})();\n";
}

}  // namespace shell
