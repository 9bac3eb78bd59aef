#pragma once

#include <nlohmann/json.hpp>

#include "nm/host_state.h"
#include "nm/message.h"

// What the host does with one decoded request: its answer, and the records
// the request loop writes around it.
namespace nm {

// Sets the watched e-mail from the first request whose payload carries a string "email".
void note_watched_email(const Request& request, HostState& state);

// The answer to one request (a HANDSHAKE also records the pairing).
[[nodiscard]] Response handle_request(const Request& request, const HostState& state);

[[nodiscard]] nlohmann::json request_received_fields(const Request& request, const HostState& state);
[[nodiscard]] nlohmann::json response_sent_fields(const Request& request, const Response& response);
[[nodiscard]] nlohmann::json caller_origin_fields(const HostState& state);
// The fields of "nm.extension_handshake_failed" for this answer.
[[nodiscard]] nlohmann::json handshake_failed_fields(const Response& response, const HostState& state);

}  // namespace nm
