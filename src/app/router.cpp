/*
 * Turns a command name with JSON arguments into a call of one function in `commands`, and that
 * function's result into the reply. `route` looks the name up with `find_command`, hands the
 * enumerator to `dispatch` and settles `call.reply` once with what comes back. `dispatch` decodes
 * a command's arguments before calling it, so a bad argument becomes a rejection and the command
 * never runs. Nothing here is kept between calls except the constant name table.
 */
#include "app/router.h"

#include <string>

#include "app/commands.h"
#include "services/json_kind.h"
#include "shell/args.h"
#include "shell/command_table.h"

namespace router {
namespace {

using Json = shell::Json;
using commands::Result;

// A new command needs an enumerator, an entry here and a case in `dispatch`. Without the entry its
// name is not found and `route` leaves the call unanswered.
constexpr shell::Named<Command> kCommands[] = {
    {"get_secret", Command::get_secret},
    {"store_secret", Command::store_secret},
    {"remove_secret", Command::remove_secret},
    {"is_keystore_available", Command::is_keystore_available},
    {"store_biometric_unlock_key", Command::store_biometric_unlock_key},
    {"get_biometric_unlock_key", Command::get_biometric_unlock_key},
    {"remove_biometric_unlock_key", Command::remove_biometric_unlock_key},
    {"has_biometric_unlock_key", Command::has_biometric_unlock_key},
    {"is_biometric_unlock_available", Command::is_biometric_unlock_available},
    {"append_app_log", Command::append_app_log},
    {"read_app_logs", Command::read_app_logs},
    {"get_app_log_path", Command::get_app_log_path},
    {"export_app_logs_to_path", Command::export_app_logs_to_path},
    {"write_export_files", Command::write_export_files},
    {"get_connected_browsers", Command::get_connected_browsers},
    {"remove_browser", Command::remove_browser},
    {"get_native_host_diagnostics", Command::get_native_host_diagnostics},
};

// A text argument of the commands: present, and a string in the JSON reader's wording.
std::expected<std::string, std::string> string_arg(const shell::Args& args, std::string_view key) {
  return args.decoded(key, json_kind::string_value<Json>);
}

// Runs `body` once every argument has decoded; the first argument error wins.
#define TRY_ARG(name, expr)                               \
  auto name##_arg = (expr);                               \
  if (!name##_arg) return std::unexpected(name##_arg.error()); \
  auto& name = *name##_arg

// Success and failure share one return type: the `nullptr` and `false` returned below become JSON
// null and false, both successful answers, while `std::unexpected` carries the error text that
// `route` rejects with.
Result dispatch(Command command, const shell::Call& call) {
  const shell::Args args(call.command, call.args);
  shell::App& app = call.window.app();
  switch (command) {
    case Command::get_secret: {
      TRY_ARG(account, string_arg(args, "account"));
      return commands::get_secret(app, account);
    }
    case Command::store_secret: {
      TRY_ARG(account, string_arg(args, "account"));
      // Decoded second, so when both keys are missing the caller gets the error about `account`.
      TRY_ARG(secret, string_arg(args, "secret"));
      return commands::store_secret(app, account, secret);
    }
    case Command::remove_secret: {
      TRY_ARG(account, string_arg(args, "account"));
      return commands::remove_secret(app, account);
    }
    // No argument is read for this command, so whatever the call carries is ignored.
    case Command::is_keystore_available:
      return commands::is_keystore_available();
    case Command::store_biometric_unlock_key: {
      TRY_ARG(email, string_arg(args, "email"));
      TRY_ARG(user_key, string_arg(args, "userKeyB64"));
      return commands::store_biometric_unlock_key(app, email, user_key);
    }
    // Biometric unlock does not exist on this platform: there is never a stored key.
    case Command::get_biometric_unlock_key: {
      // Decoded only for its error: a call without a string `email` is rejected, one with it gets
      // JSON null.
      TRY_ARG(email, string_arg(args, "email"));
      (void)email;
      return nullptr;
    }
    case Command::remove_biometric_unlock_key: {
      TRY_ARG(email, string_arg(args, "email"));
      (void)email;
      return nullptr;
    }
    case Command::has_biometric_unlock_key: {
      TRY_ARG(email, string_arg(args, "email"));
      (void)email;
      return false;
    }
    case Command::is_biometric_unlock_available:
      return false;
    case Command::append_app_log: {
      TRY_ARG(entry, args.decoded("entry", logger::decode_app_log_entry));
      return commands::append_app_log(app, entry);
    }
    case Command::read_app_logs:
      return commands::read_app_logs(app);
    case Command::get_app_log_path:
      return commands::get_app_log_path(app);
    case Command::export_app_logs_to_path: {
      TRY_ARG(target_path, string_arg(args, "targetPath"));
      return commands::export_app_logs_to_path(app, target_path);
    }
    case Command::write_export_files: {
      TRY_ARG(target_dir, string_arg(args, "targetDir"));
      TRY_ARG(files, args.decoded("files", [&](const Json& value) {
        // The decoder needs the raw argument text beside the parsed value, because a parsed object
        // no longer shows that a key was repeated.
        return export_files::decode_export_files(value, export_files::repeated_export_file_keys(call.args_text, value));
      }));
      return commands::write_export_files(target_dir, files);
    }
    case Command::get_connected_browsers:
      return commands::get_connected_browsers();
    case Command::remove_browser: {
      TRY_ARG(origin, string_arg(args, "origin"));
      return commands::remove_browser(origin);
    }
    case Command::get_native_host_diagnostics:
      return commands::get_native_host_diagnostics();
  }
  // Not reached for the declared enumerators, since each has a case that returns. The switch has
  // no `default`, which lets the compiler warn when a new enumerator lacks its case.
  return std::unexpected(std::string("unknown command"));
}

#undef TRY_ARG

}  // namespace

std::optional<Command> find_command(std::string_view name) noexcept {
  if (const Command* command = shell::find_handler(kCommands, name)) return *command;
  return std::nullopt;
}

bool route(shell::Call& call) {
  const auto command = find_command(call.command);
  // `reply` is still untouched here, so the caller of `route` can answer. "Get_Secret" ends here
  // too, as the match is case-sensitive.
  if (!command) return false;
  auto result = dispatch(*command, call);
  if (result) {
    call.reply->resolve(std::move(*result));
  } else {
    call.reply->reject(std::move(result.error()));
  }
  return true;
}

}  // namespace router
