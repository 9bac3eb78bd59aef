#include "nm/keychain_watcher.h"

#include <nlohmann/json.hpp>
#include <thread>

#include "nm/frame.h"
#include "nm/host_logger.h"
#include "nm/message.h"
#include "services/key_store.h"

namespace nm {
namespace {

void send_event(HostState& state, const std::string& email, std::string_view name) {
  const Response event{.type = "event", .id = std::nullopt, .payload = {{"email", email}, {"event", name}}};
  const auto text = serialize_response(event);
  // Taken after the text is built and held until the frame is out, so that frames of the two
  // threads cannot interleave.
  std::lock_guard guard(state.output_lock);
  if (text) frame::write_frame(*text);
  host_logger::write("info", "nm.event_sent", "Native messaging event sent",
                     {{"email_present", true}, {"event", name}});
}

}  // namespace

// From undetermined, either finding only sets the starting state and sends nothing. Found, found,
// missing therefore yields no event, no event, then DESKTOP_LOCKED.
WatchStep watch_step(LastState last, bool found) {
  if (found) return {last == LastState::locked ? std::optional<std::string_view>("DESKTOP_UNLOCKED") : std::nullopt,
                     LastState::unlocked};
  return {last == LastState::unlocked ? std::optional<std::string_view>("DESKTOP_LOCKED") : std::nullopt,
          LastState::locked};
}

void keychain_watcher(HostState& state) {
  const key_store::KeyStore store;
  LastState last = LastState::undetermined;
  for (;;) {
    std::this_thread::sleep_for(kPollInterval);
    std::optional<std::string> email;
    {
      std::lock_guard guard(state.watched_email_lock);
      email = state.watched_email;
    }
    // An e-mail the requests refuse is never read here either: its entry's
    // coming and going would tell whether the desktop holds a session.
    if (!email || is_reserved_account(*email)) continue;

    bool found = false;
    if (auto entry = store.retrieve(*email); entry) {
      found = entry->has_value();
    } else {
      // A failing store counts as "not found": after an unlocked state that reads as a lock.
      host_logger::write("warn", "nm.keychain_watch_failed", "Native messaging keychain watcher read failed",
                         {{"email_present", true}, {"error_present", !entry.error().empty()}});
    }
    const WatchStep step = watch_step(last, found);
    if (step.event) send_event(state, *email, *step.event);
    last = step.next;
  }
}

}  // namespace nm
