/*
 * Keeps the page's event listeners per window and carries events to them. A page command enters
 * EventPlugin, which checks the arguments and then calls the EventBus held in the shared State.
 * The bus stores a listener under the calling window's label, and emit finds the matching ones and
 * runs their callbacks in their own windows. The id handed out by listen is needed later to
 * unlisten.
 */
#include <algorithm>

#include "shell/args.h"
#include "shell/command_table.h"
#include "shell/plugins/core.h"

namespace shell::core {

bool valid_event_name(std::string_view name) {
  // The empty name is refused explicitly, since all_of is true for an empty range. The ranges are
  // plain ASCII, so the result doesn't depend on the locale; "a.b" fails because of its dot.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
           c == ':' || c == '_';
  });
}

std::uint32_t EventBus::listen(const std::string& window, std::string event, std::optional<std::string> target,
                               std::uint32_t handler) {
  // One counter serves all windows, so ids are not numbered per window. It starts at 1.
  const std::uint32_t id = next_id_++;
  listeners_[window].push_back(Listener{id, std::move(event), std::move(target), handler});
  return id;
}

void EventBus::unlisten(const std::string& window, std::string_view event, std::uint32_t id) {
  const auto it = listeners_.find(window);
  if (it == listeners_.end()) return;
  // Both id and event must match, so an id sent with another event's name removes nothing.
  std::erase_if(it->second, [&](const Listener& l) { return l.id == id && l.event == event; });
}

bool EventBus::listens(std::string_view event, std::string_view target) const {
  for (const auto& [_, list] : listeners_) {
    for (const auto& l : list) {
      // A listener without a target counts for whichever target is asked about; one with a target
      // counts only for that same text.
      if (l.event == event && (!l.target || *l.target == target)) return true;
    }
  }
  return false;
}

std::size_t EventBus::emit(App& app, std::string_view event, std::optional<std::string_view> target,
                           const Json& payload) {
  // Collect first: a callback may run script that changes the listeners.
  std::vector<std::pair<std::string, Listener>> reached;
  for (const auto& [window, list] : listeners_) {
    for (const auto& l : list) {
      if (l.event != event) continue;
      // Given one listener without a target and one for "main", an emit to "other" reaches the
      // first only, and an emit without a target reaches both.
      if (target && l.target && *l.target != *target) continue;
      reached.emplace_back(window, l);
    }
  }
  for (const auto& [label, l] : reached) {
    // The entries are copies, so a listener removed by an earlier callback still gets this event.
    // The window is looked up anew for each one, and a label that no longer names a window is
    // passed over.
    if (Window* w = app.window(label)) {
      w->run_callback(l.handler, Json{{"event", l.event}, {"id", l.id}, {"payload", payload}});
    }
  }
  return reached.size();
}

namespace {

// A target is a window label, or {kind, label}; "Any" (or none) listens for every target.
std::expected<std::optional<std::string>, std::string> read_target(const Args& args) {
  // The outer result tells bad input from good; the inner optional is empty for "every target".
  // "Any" is tested before the label, so {kind: "Any", label: "main"} still gives none. Other
  // kinds are not told apart: their label alone is the target, and an object without a text label
  // is an error.
  const Json* it = args.find("target");
  if (it == nullptr || it->is_null()) return std::optional<std::string>();
  if (it->is_string()) return std::optional<std::string>(it->get<std::string>());
  if (it->is_object()) {
    const auto kind = it->find("kind");
    if (kind != it->end() && kind->is_string() && kind->get<std::string>() == "Any") {
      return std::optional<std::string>();
    }
    const auto label = it->find("label");
    if (label != it->end() && label->is_string()) return std::optional<std::string>(label->get<std::string>());
  }
  return std::unexpected(args.invalid("target", "expected a window label or {kind, label}"));
}

std::expected<std::string, std::string> read_event(const Args& args) {
  auto event = args.string("event");
  if (event && !valid_event_name(*event)) {
    return std::unexpected(
        args.invalid("event", "Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`."));
  }
  return event;
}

class EventPlugin final : public Plugin {
 public:
  explicit EventPlugin(std::shared_ptr<State> state) : state_(std::move(state)) {}
  [[nodiscard]] std::string_view name() const override { return "event"; }

  bool invoke(PluginCall& call) override {
    static constexpr Named<CommandHandler<EventPlugin>> kCommands[] = {
        {"listen", &EventPlugin::listen},
        {"unlisten", &EventPlugin::unlisten},
        {"emit", &EventPlugin::emit},
        {"emit_to", &EventPlugin::emit_to},
    };
    return run_command(*this, kCommands, call);
  }

 private:
  // Each handler pairs with a function that returns its result, so that function can leave early
  // with an error text and the reply is sent in one place.
  void listen(PluginCall& call) { answer(call, listening(call)); }
  void unlisten(PluginCall& call) { answer(call, unlistening(call)); }
  void emit(PluginCall& call) { answer(call, emitting(call, false)); }
  void emit_to(PluginCall& call) { answer(call, emitting(call, true)); }

  std::expected<std::uint32_t, std::string> listening(const PluginCall& call) {
    const Args args(call);
    auto event = read_event(args);
    if (!event) return std::unexpected(event.error());
    auto target = read_target(args);
    if (!target) return std::unexpected(target.error());
    const auto handler = args.id("handler");
    if (!handler) return std::unexpected(handler.error());
    // Reached only after all three arguments were read, so a rejected call leaves no listener
    // behind. The calling window's label is the key, which ties the callback id to the window it
    // came from.
    return state_->events.listen(call.window.label(), std::move(*event), std::move(*target), *handler);
  }

  std::expected<void, std::string> unlistening(const PluginCall& call) {
    const Args args(call);
    const auto event = read_event(args);
    if (!event) return std::unexpected(event.error());
    const auto id = args.id("eventId");
    if (!id) return std::unexpected(id.error());
    // Only the calling window's own list is searched.
    state_->events.unlisten(call.window.label(), *event, *id);
    return {};
  }

  std::expected<void, std::string> emitting(PluginCall& call, bool targeted) {
    const Args args(call);
    const auto event = read_event(args);
    if (!event) return std::unexpected(event.error());
    std::optional<std::string> target;
    // Plain emit doesn't look at a "target" argument at all. For emit_to a target is required, so
    // "Any", which reads as none, is rejected like a missing key.
    if (targeted) {
      auto t = read_target(args);
      if (!t) return std::unexpected(t.error());
      if (!*t) return std::unexpected(args.invalid("target", "missing required key"));
      target = std::move(*t);
    }
    const Json* payload = args.find("payload");
    // An absent payload is sent as null, so listeners find the key in either case. The number of
    // listeners reached is dropped, and the call succeeds even when it is zero.
    state_->events.emit(call.window.app(), *event, target, payload == nullptr ? Json(nullptr) : Json(*payload));
    return {};
  }

  std::shared_ptr<State> state_;
};

}  // namespace

std::unique_ptr<Plugin> event_plugin(std::shared_ptr<State> state) {
  return std::make_unique<EventPlugin>(std::move(state));
}

}  // namespace shell::core
