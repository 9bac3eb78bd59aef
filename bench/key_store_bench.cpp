// The secret store as the host's watcher and the front end meet it, and the
// export writer. Secret-store benchmarks need a Secret Service on the session
// bus: run them inside scripts/with-test-session.sh.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "services/export_files.h"
#include "services/key_store.h"

namespace {

bool have_bus(benchmark::State& state) {
  if (std::getenv("DBUS_SESSION_BUS_ADDRESS")) return true;
  state.SkipWithError("no session bus: run inside scripts/with-test-session.sh");
  return false;
}

const std::string kAccount = "bench-" + std::to_string(getpid());

// One poll of the watcher: a read of an item that exists.
void BM_RetrieveExisting(benchmark::State& state) {
  if (!have_bus(state)) return;
  const key_store::KeyStore ks;
  if (!ks.store(kAccount, std::string(88, 'k'))) return state.SkipWithError("store failed");
  for (auto _ : state) benchmark::DoNotOptimize(ks.retrieve(kAccount));
  (void)ks.remove(kAccount);
}
BENCHMARK(BM_RetrieveExisting)->Unit(benchmark::kMillisecond);

void BM_RetrieveMissing(benchmark::State& state) {
  if (!have_bus(state)) return;
  const key_store::KeyStore ks;
  for (auto _ : state) benchmark::DoNotOptimize(ks.retrieve(kAccount + "-missing"));
}
BENCHMARK(BM_RetrieveMissing)->Unit(benchmark::kMillisecond);

void BM_StoreOverwrite(benchmark::State& state) {
  if (!have_bus(state)) return;
  const key_store::KeyStore ks;
  const std::string secret(static_cast<std::size_t>(state.range(0)), 's');
  for (auto _ : state) benchmark::DoNotOptimize(ks.store(kAccount, secret));
  (void)ks.remove(kAccount);
}
BENCHMARK(BM_StoreOverwrite)->Arg(88)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_SafeFileName(benchmark::State& state) {
  const std::string name = "../Vault export P\xc3\xa4sse 2024 (logins).csv";
  for (auto _ : state) benchmark::DoNotOptimize(export_files::safe_file_name(name));
}
BENCHMARK(BM_SafeFileName);

// A typical export: a handful of CSV files and one JSON backup.
void BM_WriteExportFiles(benchmark::State& state) {
  std::string templ = (std::filesystem::temp_directory_path() / "tornvale-bench.XXXXXX").string();
  const std::string dir = mkdtemp(templ.data());
  std::vector<export_files::ExportFile> files;
  for (int i = 0; i < 9; ++i) files.push_back({"group-" + std::to_string(i) + ".csv", std::string(64 << 10, 'c')});
  files.push_back({"backup.json", std::string(1 << 20, 'j')});
  for (auto _ : state) benchmark::DoNotOptimize(export_files::write_export_files(dir, files));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * ((9 << 16) + (1 << 20)));
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_WriteExportFiles)->Unit(benchmark::kMillisecond);

}  // namespace
