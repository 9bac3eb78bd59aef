// What every plug-in call and every HTTP request pays before any work: the
// permission lookup, and the URL-scope check of the request's address.
#include <benchmark/benchmark.h>

#include "app/capability.h"
#include "shell/permission_sets.h"
#include "shell/permissions.h"
#include "shell/url_scope.h"

namespace {

// Resolves the capability on the first call and keeps it, so later calls return the same object
// without building the sets again.
const shell::Capability& table() {
  static const shell::Capability capability = *app::capability::resolved(shell::permission_sets::published());
  return capability;
}

// Paid once per desktop start, on the context's thread: the published sets and the grant of "main".
void BM_PublishAndResolve(benchmark::State& state) {
  // Both steps are repeated in each iteration, bypassing table(), whose cached result would hide
  // the cost measured here.
  for (auto _ : state) {
    const auto sets = shell::permission_sets::published();
    auto capability = app::capability::resolved(sets);
    benchmark::DoNotOptimize(capability);
  }
}
BENCHMARK(BM_PublishAndResolve)->Unit(benchmark::kMicrosecond);

// Measures the permission lookup alone: the plug-in is not invoked, and the result is built and
// destroyed in each pass.
void BM_AdmitPluginCall(benchmark::State& state) {
  for (auto _ : state) {
    auto admitted = shell::permissions::admit(table(), "plugin:http|fetch_read_body", "http", "main", true);
    benchmark::DoNotOptimize(admitted);
  }
}
BENCHMARK(BM_AdmitPluginCall);

// Differs from BM_AdmitPluginCall only in the command and plug-in name, so the two times can be
// compared directly.
void BM_RefusePluginCall(benchmark::State& state) {
  for (auto _ : state) {
    auto refused = shell::permissions::admit(table(), "plugin:window|set_title", "window", "main", true);
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(BM_RefusePluginCall);

void BM_HttpScope(benchmark::State& state, const char* url) {
  // Admission happens once, before timing, and supplies the command and global scopes that each
  // check of the address reads.
  const auto admitted = shell::permissions::admit(table(), "plugin:http|fetch", "http", "main", true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(shell::url_scope_allows(admitted->command_scope, admitted->global_scope, url));
  }
}
// The second argument is appended to the benchmark's name, as in BM_HttpScope/https_first_entry,
// and the third is passed as `url`. The three addresses go through the same scopes, so differences
// in time come from the address alone.
BENCHMARK_CAPTURE(BM_HttpScope, https_first_entry, "https://vault.example.com/api/organizations/1/items?x=1");
BENCHMARK_CAPTURE(BM_HttpScope, loopback_last_entry, "http://127.0.0.1:8080/api/sync");
BENCHMARK_CAPTURE(BM_HttpScope, refused_all_entries, "http://[::1]:8080/api/sync");

// Follows the pattern of BM_HttpScope, but its address goes through address_scope_allows instead
// of url_scope_allows.
void BM_OpenerScope(benchmark::State& state) {
  const auto admitted = shell::permissions::admit(table(), "plugin:opener|open_url", "opener", "main", true);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        shell::address_scope_allows(admitted->command_scope, admitted->global_scope, "https://tornvale.io/feedback"));
  }
}
BENCHMARK(BM_OpenerScope);

}  // namespace
