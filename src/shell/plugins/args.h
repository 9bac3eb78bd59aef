/*
 * Looks up one key in a plug-in call's arguments and yields a typed value or an error text that is
 * ready to send back. The readers return std::expected, so a command can stop at the first bad
 * argument and hand the result to answer, which sends the single reply. Integers go through one
 * range check, and the required readers are stricter than the optional ones only about an absent
 * or null key.
 */
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/host.h"

// Reading a plug-in command's arguments with errors that name the key and the command.
namespace shell::plugin_args {

[[nodiscard]] inline std::string invalid(const PluginCall& call, std::string_view key, std::string_view why) {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(call.command) + "`: " +
         std::string(why);
}

[[nodiscard]] inline std::expected<std::string, std::string> string(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  // A JSON null counts as a missing key, while an empty string is accepted as a value.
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

// Every integer a plug-in reads from the page passes here: a whole JSON number
// inside T's range, or nothing. Never wrapped, cut or rounded.
template <std::integral T>
  requires(!std::same_as<T, bool>)
[[nodiscard]] std::optional<T> integer_value(const Json& value) {
  // The unsigned test comes first because is_number_integer is also true for unsigned values, and
  // one above the int64 range would wrap in the second branch. For a uint32 target 4294967295
  // passes, while 4294967296, -1 and 3.0 yield nothing.
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  }
  return std::nullopt;
}

template <std::integral T>
[[nodiscard]] std::string integer_expected() {
  // For uint32 this reads "expected an integer from 0 to 4294967295".
  return "expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
         std::to_string(std::numeric_limits<T>::max());
}

template <std::integral T>
[[nodiscard]] std::expected<std::optional<T>, std::string> optional_integer(const PluginCall& call,
                                                                            std::string_view key) {
  const auto it = call.args.find(key);
  if (it == call.args.end() || it->is_null()) return std::optional<T>();
  if (const auto n = integer_value<T>(*it)) return std::optional<T>(*n);
  return std::unexpected(invalid(call, key, integer_expected<T>()));
}

template <std::integral T>
[[nodiscard]] std::expected<T, std::string> integer(const PluginCall& call, std::string_view key) {
  // Two layers come back: the outer one holds a type or range error, the inner one is empty when
  // the key is absent or null. Only the second case becomes "missing required key" here.
  auto n = optional_integer<T>(call, key);
  if (!n) return std::unexpected(std::move(n.error()));
  if (!*n) return std::unexpected(invalid(call, key, "missing required key"));
  return **n;
}

// Resource, callback and listener ids.
[[nodiscard]] inline std::expected<std::uint32_t, std::string> id(const PluginCall& call, std::string_view key) {
  return integer<std::uint32_t>(call, key);
}

[[nodiscard]] inline bool flag(const PluginCall& call, std::string_view key) {
  const auto it = call.args.find(key);
  // No error is raised: an absent key, null, 1 or "true" all read as false.
  return it != call.args.end() && it->is_boolean() && it->get<bool>();
}

// Answers a call from a fallible result: the value, or its error text.
template <typename T>
void answer(PluginCall& call, std::expected<T, std::string> result) {
  if (!result) {
    call.reply->reject(result.error());
  } else if constexpr (std::is_void_v<T>) {
    // A void result has no value to build Json from, so success is sent as null.
    call.reply->resolve(nullptr);
  } else {
    call.reply->resolve(Json(std::move(*result)));
  }
}

}  // namespace shell::plugin_args
