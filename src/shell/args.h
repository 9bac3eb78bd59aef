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

// The one reader of a command's arguments, for the application's commands and
// the plug-ins alike: every error names the key and the command.
namespace shell {

// Every integer a command reads from the page passes here: a whole JSON number
// inside T's range, or nothing. Never wrapped, cut or rounded.
template <std::integral T>
  requires(!std::same_as<T, bool>)
[[nodiscard]] std::optional<T> integer_value(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (std::in_range<T>(n)) return static_cast<T>(n);
  }
  return std::nullopt;
}

class Args {
 public:
  Args(std::string_view command, const Json& object) : command_(command), object_(object) {}
  explicit Args(const PluginCall& call) : Args(call.command, call.args) {}

  // "invalid args `KEY` for command `COMMAND`: WHY"
  [[nodiscard]] std::string invalid(std::string_view key, std::string_view why) const {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command_) + "`: " + std::string(why);
  }

  // The value under `key`, or null when there is none.
  [[nodiscard]] const Json* find(std::string_view key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // The value under `key`, null included; when there is none the reason is
  // "command COMMAND missing required key KEY".
  [[nodiscard]] std::expected<const Json*, std::string> required(std::string_view key) const {
    if (const Json* v = find(key)) return v;
    return std::unexpected(
        invalid(key, "command " + std::string(command_) + " missing required key " + std::string(key)));
  }

  // required(), then `decode(value)`: an expected value whose error is the reason.
  template <typename Decode>
  [[nodiscard]] auto decoded(std::string_view key, Decode decode) const
      -> std::expected<typename std::invoke_result_t<Decode, const Json&>::value_type, std::string> {
    auto v = required(key);
    if (!v) return std::unexpected(std::move(v.error()));
    auto d = decode(**v);
    if (!d) return std::unexpected(invalid(key, d.error()));
    return std::move(*d);
  }

  // A text; absent or null: "missing required key", anything else: "expected a string".
  [[nodiscard]] std::expected<std::string, std::string> string(std::string_view key) const {
    auto text = optional_string(key);
    if (!text) return std::unexpected(std::move(text.error()));
    if (!*text) return std::unexpected(invalid(key, "missing required key"));
    return std::move(**text);
  }

  [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_string(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<std::string>();
    if (!v->is_string()) return std::unexpected(invalid(key, "expected a string"));
    return std::optional<std::string>(v->get<std::string>());
  }

  // The text under `key` when there is one; anything else is taken as none.
  [[nodiscard]] std::optional<std::string> text_if_any(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
  }

  template <std::integral T>
  [[nodiscard]] std::expected<std::optional<T>, std::string> optional_integer(std::string_view key) const {
    const Json* v = find(key);
    if (v == nullptr || v->is_null()) return std::optional<T>();
    if (const auto n = integer_value<T>(*v)) return std::optional<T>(*n);
    return std::unexpected(invalid(key, integer_expected<T>()));
  }

  template <std::integral T>
  [[nodiscard]] std::expected<T, std::string> integer(std::string_view key) const {
    auto n = optional_integer<T>(key);
    if (!n) return std::unexpected(std::move(n.error()));
    if (!*n) return std::unexpected(invalid(key, "missing required key"));
    return **n;
  }

  // Resource, callback and listener ids.
  [[nodiscard]] std::expected<std::uint32_t, std::string> id(std::string_view key) const {
    return integer<std::uint32_t>(key);
  }

  // True only for a boolean true.
  [[nodiscard]] bool flag(std::string_view key) const {
    const Json* v = find(key);
    return v != nullptr && v->is_boolean() && v->get<bool>();
  }

 private:
  template <std::integral T>
  [[nodiscard]] static std::string integer_expected() {
    return "expected an integer from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max());
  }

  std::string_view command_;
  const Json& object_;
};

}  // namespace shell
