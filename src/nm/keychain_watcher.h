#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "nm/host_state.h"

// Polls the user-key entry of the watched e-mail and tells the extension when
// the desktop vault unlocks (the entry appears) or locks (it goes).
namespace nm {

enum class LastState { undetermined, locked, unlocked };

// One step of the state table: the event to send, if any, and the new state.
struct WatchStep {
  std::optional<std::string_view> event;
  LastState next;
};
[[nodiscard]] WatchStep watch_step(LastState last, bool found);

inline constexpr std::chrono::seconds kPollInterval{2};

// The watcher thread's body; never returns.
[[noreturn]] void keychain_watcher(HostState& state);

}  // namespace nm
