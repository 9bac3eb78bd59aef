/*
 * Prepares the application at startup: crashes are sent to the application log, then the native
 * messaging host is registered. The hook goes in first, so a panic during registration is already
 * logged. A registration that returns an error only leaves a warning.
 */
#include "app/hooks.h"

#include "app/commands.h"
#include "common/panic.h"
#include "services/logger.h"
#include "services/native_host_registration.h"

namespace app::hooks {
namespace {

constexpr const char* kPanicFallback = "An unrecoverable native error occurred";

}  // namespace

void setup(shell::App& app) {
  const app_identity::Identity identity = commands::identity_of(app);
  // The hook outlives this call, so it captures the identity by value; the texts behind its views
  // must live as long as the hook.
  panic::set_hook([identity](const panic::Info& info) {
    logger::AppLogEntry entry;
    entry.level = "error";
    entry.event = "native.panic";
    entry.message = info.message.value_or(kPanicFallback);
    entry.source = "native.panic";
    entry.fields = nlohmann::json{
        {"location", info.file + ":" + std::to_string(info.line) + ":" + std::to_string(info.column)}};
    (void)logger::append_app_log(identity, entry);  // nothing else to try if the log cannot be written
  });
  // With the hook already set, an exception that ends in std::terminate is logged too.
  panic::route_terminate_to_hook();

  if (auto registered = native_host_registration::ensure_registered(); !registered) {
    logger::AppLogEntry entry;
    entry.level = "warn";
    entry.event = "native_host.registration_failed";
    entry.message = "Native host registration failed";
    entry.source = "native_host.registration";
    entry.fields = nlohmann::json{{"error", registered.error()}};
    (void)logger::append_app_log(identity, entry);  // a failed registration must not stop the start
  }
}

}  // namespace app::hooks
