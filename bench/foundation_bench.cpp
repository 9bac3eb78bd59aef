// Asset lookup (hash, compare, brotli decompression) and router dispatch.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/assets.h"
#include "app/config.h"
#include "app/router.h"

namespace {

void BM_AssetLookup(benchmark::State& state) {
  const auto& table = assets::embedded();
  // Index 0 is the page; the largest file is the main script.
  std::string_view key = "/index.html";
  std::size_t largest = 0;
  if (state.range(0) == 1) {
    for (const auto& [k, stored] : table.iter()) {
      if (stored.size() > largest) largest = stored.size(), key = k;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = table.get(key);
    bytes += file->size();
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.SetLabel(std::string(key));
}
BENCHMARK(BM_AssetLookup)->Arg(0)->Arg(1);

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
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(names.size()));
}
BENCHMARK(BM_RouterFind);

class NullReply final : public shell::Reply {
 public:
  void resolve(nlohmann::json v) override { benchmark::DoNotOptimize(v); }
  void reject(nlohmann::json e) override { benchmark::DoNotOptimize(e); }
  [[nodiscard]] bool answered() const override { return false; }
};

class BenchApp final : public shell::App {
 public:
  shell::Context ctx = app::config::build_context();
  [[nodiscard]] const shell::Context& context() const override { return ctx; }
  [[nodiscard]] shell::Window* window(std::string_view) override { return nullptr; }
  [[nodiscard]] std::vector<shell::Window*> windows() override { return {}; }
  [[nodiscard]] shell::Plugin* plugin(std::string_view) override { return nullptr; }
  void exit(int) override {}
};

class BenchWindow final : public shell::Window {
 public:
  explicit BenchWindow(BenchApp& app) : app_(app) {}
  [[nodiscard]] const std::string& label() const override { return label_; }
  [[nodiscard]] shell::App& app() override { return app_; }
  void run_callback(std::uint32_t, const nlohmann::json&) override {}
  void eval(std::string_view) override {}
  [[nodiscard]] void* native_window() override { return nullptr; }
  [[nodiscard]] void* native_view() override { return nullptr; }
  void close() override {}
  void destroy() override {}

 private:
  BenchApp& app_;
  std::string label_ = "main";
};

// A whole call of a fixed-answer command: name match, argument decoding, answer.
void BM_RouteFixedAnswer(benchmark::State& state) {
  BenchApp app;
  BenchWindow window(app);
  const nlohmann::json args = {{"email", "someone@example.com"}};
  auto reply = std::make_shared<NullReply>();
  for (auto _ : state) {
    shell::Call call{"has_biometric_unlock_key", args, window, reply};
    benchmark::DoNotOptimize(router::route(call));
  }
}
BENCHMARK(BM_RouteFixedAnswer);

}  // namespace
