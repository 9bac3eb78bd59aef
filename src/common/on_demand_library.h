#pragma once

#include <dlfcn.h>

#include <mutex>

// A table of a shared library's entry points, filled on first use instead of
// linking the library: the browser starts a host per connection, and most hosts
// never need what these libraries do (the key store's libsecret, the session
// crypto's libcrypto).
namespace on_demand_library {

// One entry point into `out`; false when the library has no such symbol.
template <typename F>
[[nodiscard]] bool resolve(void* library, const char* name, F& out) {
  void* symbol = dlsym(library, name);
  out = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

// The table once `Load` has filled every entry, else nothing. `Load` runs once per
// process, however many threads ask; a failed load is not retried.
template <typename Table, bool (*Load)(Table&)>
[[nodiscard]] const Table* table() {
  static Table entries{};
  static const Table* loaded = nullptr;
  static std::once_flag once;
  std::call_once(once, [] {
    if (Load(entries)) loaded = &entries;
  });
  return loaded;
}

}  // namespace on_demand_library
