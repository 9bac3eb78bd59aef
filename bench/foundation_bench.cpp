// Asset lookup (hash, compare, brotli decompression) and router dispatch.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/assets.h"
#include "app/config.h"
#include "app/router.h"
#include "support/shell_doubles.h"

namespace {

// Times a lookup together with its decompression, since AssetTable::get unpacks the file again on
// each call.
void BM_AssetLookup(benchmark::State& state) {
  const auto& table = assets::embedded();
  // Index 0 is the page; the largest file is the main script.
  std::string_view key = "/index.html";
  std::size_t largest = 0;
  // Arg(1) picks the entry with the largest stored size, which is its compressed size. The
  // comparison is strict, so on a tie the earlier slot stays.
  if (state.range(0) == 1) {
    for (const auto& [k, stored] : table.iter()) {
      if (stored.size() > largest) largest = stored.size(), key = k;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = table.get(key);
    // Counts decompressed bytes, so the reported rate is plain output, not compressed input.
    bytes += file->size();
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(key));
}
BENCHMARK(BM_AssetLookup)->Arg(0)->Arg(1);

// Goes straight to the map's find, so the time covers the hash and one key comparison, with no
// brotli work.
void BM_AssetMiss(benchmark::State& state) {
  const auto& table = assets::embedded();
  for (auto _ : state) benchmark::DoNotOptimize(table.files.find("/passwords"));
}
BENCHMARK(BM_AssetMiss);

void BM_RouterFind(benchmark::State& state) {
  const std::vector<std::string> names = {"get_secret", "append_app_log", "remove_browser",
                                          "get_native_host_diagnostics", "is_biometric_unlock_available",
                                          "plugin:http|fetch", "unknown_command"};
  for (auto _ : state) {
    for (const auto& n : names) benchmark::DoNotOptimize(router::find_command(n));
  }
  // Items are names, not passes: seven lookups per iteration, so 1000 iterations report 7000
  // items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_RouterFind);

// A whole call of a fixed-answer command: name match, argument decoding, answer.
void BM_RouteFixedAnswer(benchmark::State& state) {
  test_host::TestApp app(app::config::build_context());
  test_host::TestWindow window(app);
  const shell::Json args = {{"email", "someone@example.com"}};
  auto reply = std::make_shared<test_host::RecordingReply>();
  for (auto _ : state) {
    // The call is built inside the timed loop, while the arguments, window and reply object are
    // made once and shared by all iterations.
    shell::Call call{"has_biometric_unlock_key", args, window, reply};
    benchmark::DoNotOptimize(router::route(call));
  }
}
BENCHMARK(BM_RouteFixedAnswer);

}  // namespace
