#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "shell/host.h"

// Reading a plug-in command's arguments with errors that name the key and the command.
namespace shell::plugin_args {

[[nodiscard]] inline std::string invalid(const PluginCall& call, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(call.command) + "`: " +
         std::string(why);
}

[[nodiscard]] inline std::expected<std::string, std::string> string(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::unexpected(invalid(call, key, "missing required key"));
  if (!it->is_string()) return std::unexpected(invalid(call, key, "expected a string"));
  return it->get<std::string>();
}

[[nodiscard]] inline std::expected<std::optional<std::string>, std::string> optional_string(const PluginCall& call,
                                                                                           std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return std::unexpected(invalid(call, key, "expected a string"));
  return std::optional<std::string>(it->get<std::string>());
}

[[nodiscard]] inline std::expected<std::uint32_t, std::string> id(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::unexpected(invalid(call, key, "missing required key"));
  if (!it->is_number_unsigned() || it->get<std::uint64_t>() > UINT32_MAX) {
    return std::unexpected(invalid(call, key, "expected an unsigned 32-bit integer"));
  }
  return it->get<std::uint32_t>();
}

[[nodiscard]] inline bool flag(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  return it != call.args.end() && it->is_boolean() && it->get<bool>();
}

// Answers a call from a fallible result: the value, or its error text.
template <typename T>
void answer(PluginCall& call, std::expected<T, std::string> result) {
  if (!result) {
    call.reply->reject(result.error());
  } else if constexpr (std::is_void_v<T>) {
    call.reply->resolve(nullptr);
  } else {
    call.reply->resolve(Json(std::move(*result)));
  }
}

}  // namespace shell::plugin_args
