#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// The host's own log: the shared record form, appended to tornvale.ndjson in
// the host's state folder. Best effort: a record that cannot be written is lost.
namespace host_logger {

// $XDG_STATE_HOME/io.tornvale.desktop, else $HOME/.local/state/io.tornvale.desktop;
// nothing when neither is set.
[[nodiscard]] std::optional<std::filesystem::path> log_folder();

void write(std::string_view level, std::string_view event, std::string_view message, const nlohmann::json& fields);

}  // namespace host_logger
