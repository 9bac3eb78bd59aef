#pragma once

#include <dlfcn.h>

#include <mutex>
#include <optional>
#include <string>

// A table of a shared library's entry points, filled on first use instead of
// linking the library: the browser starts a host per connection, and most hosts
// never need what these libraries do (the key store's libsecret, the session
// crypto's libcrypto).
//
// Failures are plain values, not std::expected: the session crypto is also built
// into the fuzz target, whose clang has no std::expected.
namespace on_demand_library {

// What the dynamic loader said about this thread's last failed dlopen or dlsym:
// the library's file and, for a missing entry point, the function's name.
[[nodiscard]] inline std::string loader_error() {
  const char* reason = dlerror();
  return reason != nullptr ? std::string(reason) : std::string("the dynamic loader gave no reason");
}

// One entry point into `out`; false when the library has no such symbol
// (`loader_error` then says which).
template <typename F>
[[nodiscard]] bool resolve(void* library, const char* name, F& out) {
  (void)dlerror();
  void* symbol = dlsym(library, name);
  out = reinterpret_cast<F>(symbol);
  return symbol != nullptr;
}

// What became of a library's load.
template <typename Table>
struct Loaded {
  const Table* table = nullptr;  // every entry filled, or null
  std::string failure;           // without a table: the loader's reason
};

// `Load` fills the table and answers nothing, or the loader's reason. It runs once
// per process, however many threads ask; a failed load is not retried, and every
// later caller gets the same reason.
template <typename Table, std::optional<std::string> (*Load)(Table&)>
[[nodiscard]] const Loaded<Table>& table() {
  static Table entries{};
  static Loaded<Table> loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto failure = Load(entries)) {
      loaded.failure = std::move(*failure);
    } else {
      loaded.table = &entries;
    }
  });
  return loaded;
}

}  // namespace on_demand_library
