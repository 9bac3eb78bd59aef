#include "nm/native_messaging_host.h"

#include <unistd.h>

#include <csignal>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "common/nm_host_args.h"
#include "common/panic.h"
#include "common/posix_file.h"
#include "nm/frame.h"
#include "nm/host_logger.h"
#include "nm/host_state.h"
#include "nm/keychain_watcher.h"
#include "nm/message.h"
#include "nm/request_handler.h"

namespace nm {
namespace {

// The process's arguments as the kernel has them, the program path first. Read
// without a stream: a stream's locale set-up alone is a noticeable part of a
// host's start.
std::vector<std::string> process_arguments() {
  std::vector<std::string> args;
  const auto text = posix_file::read_file("/proc/self/cmdline");
  if (!text) return args;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const auto end = rest.find('\0');
    args.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  return args;
}

std::optional<std::string> caller_origin(const std::vector<std::string>& args) {
  for (const auto& arg : args) {
    if (nm_host_args::is_browser_launch_argument(arg)) return arg;
  }
  return std::nullopt;
}

}  // namespace

void native_messaging_host() {
  // A browser that closes its end must not kill the host with SIGPIPE: write
  // errors are ignored and the host runs on until its input ends.
  std::signal(SIGPIPE, SIG_IGN);

  // The state outlives this function: the watcher thread is never joined and
  // keeps using it until the process ends.
  static HostState state;
  state.caller_origin = caller_origin(process_arguments());
  host_logger::write("info", "nm.host_started", "Native messaging host started", caller_origin_fields(state));

  try {
    std::thread(keychain_watcher, std::ref(state)).detach();
  } catch (const std::system_error&) {
    panic::raise("failed to spawn thread");
  }

  frame::FdSource input(STDIN_FILENO);
  while (auto message = frame::read_frame(input)) {
    const auto request = decode_request(*message);
    if (!request) break;
    host_logger::write("info", "nm.request_received", "Native messaging request received",
                       request_received_fields(*request, state));
    note_watched_email(*request, state);
    const Response response = handle_request(*request, state);
    host_logger::write("info", "nm.response_sent", "Native messaging response sent",
                       response_sent_fields(*request, response));
    if (request->kind == RequestType::handshake) {
      if (response.type == "response") {
        host_logger::write("info", "nm.extension_connected", "Extension handshake succeeded",
                           caller_origin_fields(state));
      } else {
        host_logger::write("warn", "nm.extension_handshake_failed", "Extension handshake failed",
                           handshake_failed_fields(response, state));
      }
    }
    const auto text = serialize_response(response);
    std::lock_guard guard(state.output_lock);
    if (text) frame::write_frame(*text);
  }
  host_logger::write("info", "nm.host_stopped", "Native messaging host stopped",
                     {{"reason", "stdin_closed_or_invalid_message"}});
}

}  // namespace nm
