#pragma once

#include <dlfcn.h>

#include <expected>
#include <mutex>
#include <string>

// A table of a shared library's entry points, filled on first use instead of
// linking the library: the browser starts a host per connection, and most hosts
// never need what these libraries do (the key store's libsecret, the session
// crypto's libcrypto).
namespace on_demand_library {

// What the dynamic loader said about this thread's last failed dlopen or dlsym:
// the library's file and, for a missing entry point, the symbol's name.
[[nodiscard]] inline std::string loader_error() {
  const char* reason = dlerror();
  return reason != nullptr ? std::string(reason) : std::string("the dynamic loader gave no reason");
}

// The library opened with every symbol bound now, or the loader's reason.
[[nodiscard]] inline std::expected<void*, std::string> open_library(const char* file) {
  (void)dlerror();
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return std::unexpected(loader_error());
  return library;
}

// One entry point into `out`, or the loader's reason when the library has no such symbol.
template <typename F>
[[nodiscard]] std::expected<void, std::string> resolve(void* library, const char* name, F& out) {
  (void)dlerror();
  void* symbol = dlsym(library, name);
  out = reinterpret_cast<F>(symbol);
  if (symbol == nullptr) return std::unexpected(loader_error());
  return {};
}

// The table once `Load` has filled every entry, else the reason `Load` gave.
// `Load` runs once per process, however many threads ask; a failed load is not
// retried, and every later caller gets the same reason.
template <typename Table, std::expected<void, std::string> (*Load)(Table&)>
[[nodiscard]] const std::expected<const Table*, std::string>& table() {
  static Table entries{};
  static std::expected<const Table*, std::string> loaded = std::unexpected(std::string());
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto filled = Load(entries)) {
      loaded = &entries;
    } else {
      loaded = std::unexpected(std::move(filled.error()));
    }
  });
  return loaded;
}

}  // namespace on_demand_library
