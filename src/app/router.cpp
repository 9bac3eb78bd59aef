#include "app/router.h"

#include <string>

#include "app/commands.h"
#include "services/json_kind.h"

namespace router {
namespace {

using Json = shell::Json;
using commands::Result;

// The length narrows the candidates to at most two names; one comparison each decides.
constexpr std::optional<Command> match(std::string_view name, std::string_view a, Command ca) noexcept {
  return name == a ? std::optional(ca) : std::nullopt;
}
constexpr std::optional<Command> match(std::string_view name, std::string_view a, Command ca, std::string_view b,
                                       Command cb) noexcept {
  if (name == a) return ca;
  if (name == b) return cb;
  return std::nullopt;
}

std::string argument_error(std::string_view command, std::string_view key, std::string_view what) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(what);
}

class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}

  std::expected<const Json*, std::string> value(std::string_view key) const {
    const auto it = object_.find(key);
    if (it == object_.end()) {
      return std::unexpected(argument_error(
          command_, key, "command " + std::string(command_) + " missing required key " + std::string(key)));
    }
    return &*it;
  }

  std::expected<std::string, std::string> string(std::string_view key) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    if (!(*v)->is_string()) {
      return std::unexpected(argument_error(command_, key, json_kind::invalid_type(**v, "a string")));
    }
    return (*v)->get<std::string>();
  }

  template <typename T, typename Decode>
  std::expected<T, std::string> decoded(std::string_view key, Decode decode) const {
    auto v = value(key);
    if (!v) return std::unexpected(v.error());
    auto d = decode(**v);
    if (!d) return std::unexpected(argument_error(command_, key, d.error()));
    return std::move(*d);
  }

 private:
  std::string_view command_;
  const Json& object_;
};

// Runs `body` once every argument has decoded; the first argument error wins.
#define TRY_ARG(name, expr)                               \
  auto name##_arg = (expr);                               \
  if (!name##_arg) return std::unexpected(name##_arg.error()); \
  auto& name = *name##_arg

Result dispatch(Command command, std::string_view name, const Json& object, shell::App& app) {
  const Args args(name, object);
  switch (command) {
    case Command::get_secret: {
      TRY_ARG(account, args.string("account"));
      return commands::get_secret(app, account);
    }
    case Command::store_secret: {
      TRY_ARG(account, args.string("account"));
      TRY_ARG(secret, args.string("secret"));
      return commands::store_secret(app, account, secret);
    }
    case Command::remove_secret: {
      TRY_ARG(account, args.string("account"));
      return commands::remove_secret(app, account);
    }
    case Command::is_keystore_available:
      return commands::is_keystore_available();
    case Command::store_biometric_unlock_key: {
      TRY_ARG(email, args.string("email"));
      TRY_ARG(user_key, args.string("userKeyB64"));
      return commands::store_biometric_unlock_key(app, email, user_key);
    }
    // Biometric unlock does not exist on this platform: there is never a stored key.
    case Command::get_biometric_unlock_key: {
      TRY_ARG(email, args.string("email"));
      (void)email;
      return nullptr;
    }
    case Command::remove_biometric_unlock_key: {
      TRY_ARG(email, args.string("email"));
      (void)email;
      return nullptr;
    }
    case Command::has_biometric_unlock_key: {
      TRY_ARG(email, args.string("email"));
      (void)email;
      return false;
    }
    case Command::is_biometric_unlock_available:
      return false;
    case Command::append_app_log: {
      TRY_ARG(entry, args.decoded<logger::AppLogEntry>("entry", logger::decode_app_log_entry));
      return commands::append_app_log(app, entry);
    }
    case Command::read_app_logs:
      return commands::read_app_logs(app);
    case Command::get_app_log_path:
      return commands::get_app_log_path(app);
    case Command::export_app_logs_to_path: {
      TRY_ARG(target_path, args.string("targetPath"));
      return commands::export_app_logs_to_path(app, target_path);
    }
    case Command::write_export_files: {
      TRY_ARG(target_dir, args.string("targetDir"));
      TRY_ARG(files, args.decoded<std::vector<export_files::ExportFile>>("files", export_files::decode_export_files));
      return commands::write_export_files(target_dir, files);
    }
    case Command::get_connected_browsers:
      return commands::get_connected_browsers();
    case Command::remove_browser: {
      TRY_ARG(origin, args.string("origin"));
      return commands::remove_browser(origin);
    }
    case Command::get_native_host_diagnostics:
      return commands::get_native_host_diagnostics();
  }
  return std::unexpected(std::string("unknown command"));
}

#undef TRY_ARG

}  // namespace

std::optional<Command> find_command(std::string_view name) noexcept {
  switch (name.size()) {
    case 10:
      return match(name, "get_secret", Command::get_secret);
    case 12:
      return match(name, "store_secret", Command::store_secret);
    case 13:
      return match(name, "remove_secret", Command::remove_secret, "read_app_logs", Command::read_app_logs);
    case 14:
      return match(name, "remove_browser", Command::remove_browser, "append_app_log", Command::append_app_log);
    case 16:
      return match(name, "get_app_log_path", Command::get_app_log_path);
    case 18:
      return match(name, "write_export_files", Command::write_export_files);
    case 21:
      return match(name, "is_keystore_available", Command::is_keystore_available);
    case 22:
      return match(name, "get_connected_browsers", Command::get_connected_browsers);
    case 23:
      return match(name, "export_app_logs_to_path", Command::export_app_logs_to_path);
    case 24:
      return match(name, "get_biometric_unlock_key", Command::get_biometric_unlock_key, "has_biometric_unlock_key",
                   Command::has_biometric_unlock_key);
    case 26:
      return match(name, "store_biometric_unlock_key", Command::store_biometric_unlock_key);
    case 27:
      return match(name, "remove_biometric_unlock_key", Command::remove_biometric_unlock_key,
                   "get_native_host_diagnostics", Command::get_native_host_diagnostics);
    case 29:
      return match(name, "is_biometric_unlock_available", Command::is_biometric_unlock_available);
    default:
      return std::nullopt;
  }
}

bool route(shell::Call& call) {
  const auto command = find_command(call.command);
  if (!command) return false;
  auto result = dispatch(*command, call.command, call.args, call.window.app());
  if (result) {
    call.reply->resolve(std::move(*result));
  } else {
    call.reply->reject(std::move(result.error()));
  }
  return true;
}

}  // namespace router
