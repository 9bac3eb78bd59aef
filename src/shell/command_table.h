#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "shell/host.h"

// Command names mapped to their handlers, one table per plug-in: a name is
// looked up once and the plug-in's handler runs; the table is the list of what
// the plug-in offers.
namespace shell {

template <typename Handler>
struct Named {
  std::string_view name;
  Handler handler;
};

// The handler of `name`, or null when the table has none.
template <typename Handler, std::size_t N>
[[nodiscard]] constexpr const Handler* find_handler(const Named<Handler> (&table)[N], std::string_view name) {
  for (const auto& entry : table) {
    if (entry.name == name) return &entry.handler;
  }
  return nullptr;
}

template <typename P>
using CommandHandler = void (P::*)(PluginCall&);

// Runs the plug-in's handler for the call's command; false when it has none.
template <typename P, std::size_t N>
bool run_command(P& plugin, const Named<CommandHandler<P>> (&table)[N], PluginCall& call) {
  const auto* handler = find_handler(table, call.command);
  if (handler == nullptr) return false;
  (plugin.**handler)(call);
  return true;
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

}  // namespace shell
