// The application log's two costs: one record (folder check, lock, metadata,
// open, write, close) and reading back a full log of eleven generations.
#include <stdlib.h>
#include <zlib.h>

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "services/logger.h"

namespace {

namespace fs = std::filesystem;

// A throwaway home folder for the logger. It must exist before the first log call, because the
// constructor redirects HOME and clears XDG_DATA_HOME, which would otherwise take precedence over
// the default data folder under HOME. The destructor deletes the tree but leaves HOME as it is.
struct Home {
  fs::path path;
  Home() {
    // mkdtemp writes the chosen name over the X's, so it needs a mutable string rather than the
    // temporary path.
    std::string pattern = (fs::temp_directory_path() / "tornvale-bench-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    ::setenv("HOME", path.c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
  }
  ~Home() { fs::remove_all(path); }
  [[nodiscard]] fs::path current() const { return path / ".local/share/io.tornvale.desktop/logs/tornvale.ndjson"; }
};

logger::AppLogEntry sample_entry() {
  return {"info", "vault.sync_finished", "Vault sync finished", "vault.store",
          nlohmann::json{{"items", 412}, {"organizations", 3}, {"duration_ms", 182.5}},
          nlohmann::json{{"session_id", "4f1c2b9e-1d7a-4c55-9e61-0b7f3f0d2a11"}, {"flow_id", "sync-17"}}};
}

void BM_AppendOneRecord(benchmark::State& state) {
  Home home;
  const auto entry = sample_entry();
  // All iterations append under the same home, so the log keeps its earlier records as the run
  // goes on.
  for (auto _ : state) {
    if (!logger::append_app_log({}, entry)) state.SkipWithError("append failed");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendOneRecord);

// `bytes` of records, as the log holds them.
std::string generation(std::size_t bytes) {
  logger::AppLogEntry entry = sample_entry();
  log_record::Record r;
  r.level = "info";
  r.event = entry.event;
  r.message = entry.message;
  r.source = *entry.source;
  // The record holds pointers into `entry`, which has to stay alive until to_line has run.
  r.fields = &*entry.fields;
  r.context = &*entry.context;
  const std::string line = log_record::to_line(r);
  std::string text;
  // Whole lines are added until `bytes` is reached, so the text can overshoot by less than one
  // line, and this reserve covers that. With 1000 bytes asked and a 300-byte line, four lines give
  // 1200.
  text.reserve(bytes + line.size());
  while (text.size() < bytes) text += line;
  return text;
}

std::string gzip(const std::string& text) {
  z_stream s{};
  // Window bits of 31 mean 15 for a 32 KiB window plus 16 to ask for a gzip header and trailer
  // instead of the zlib ones.
  deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives the worst-case size for these settings, so it comes after the init, and a
  // single deflate call with Z_FINISH can then complete the stream.
  std::string out(deflateBound(&s, text.size()), '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// Ten archives and a current file, each of `state.range(0)` bytes of text.
void BM_ReadElevenGenerations(benchmark::State& state) {
  Home home;
  const fs::path current = home.current();
  // An ofstream creates files but not folders, so the log folder has to be there first.
  fs::create_directories(current.parent_path());
  const std::string text = generation(static_cast<std::size_t>(state.range(0)));
  const std::string packed = gzip(text);
  // Archives are numbered from 1, and each holds the same packed bytes.
  for (int n = 1; n <= log_record::kArchives; ++n) {
    std::ofstream(log_record::archive_path(current, n), std::ios::binary) << packed;
  }
  std::ofstream(current, std::ios::binary) << text;
  for (auto _ : state) {
    auto all = logger::read_app_logs({});
    if (!all) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(all);
  }
  // The rate counts uncompressed text for all eleven files, although ten of them are read from
  // gzip: about 11 MiB per iteration for the 1 MiB argument.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()) * 11);
}
BENCHMARK(BM_ReadElevenGenerations)->Arg(1 << 20)->Arg(static_cast<int>(log_record::kRotateAtBytes))
    ->Unit(benchmark::kMillisecond);

}  // namespace
