// Host mode as the browser meets it: a whole process from exec to its first
// answered PING (beside a minimal C host in the same run), its peak memory,
// and PINGs answered per second over one connection.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string kPing = R"({"v":1,"type":"PING","id":"p"})";

// Native messaging puts a 4-byte length in the machine's byte order before each message. kPing is
// 30 characters, so its frame is 34 bytes, starting 1e 00 00 00 on a little-endian machine.
std::string frame(const std::string& message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string out(4, '\0');
  std::memcpy(out.data(), &n, 4);
  return out + message;
}

// The host logs every request; keep its log out of the user's folders.
const std::string& state_dir() {
  static const std::string dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "nm-bench.XXXXXX").string();
    return std::string(mkdtemp(pattern.data()));
  }();
  return dir;
}

// `in` and `out` are named from the child's side: the benchmark writes requests to `in` and reads
// answers from `out`.
struct Child {
  pid_t pid = -1;
  int in = -1;
  int out = -1;
};

Child spawn(const char* program, const std::vector<std::string>& args) {
  int in[2];
  int out[2];
  // Close-on-exec drops all four original ends in the new program, while the dup2 copies on 0 and
  // 1 survive. Otherwise the child would hold the write end of its own stdin and never see end of
  // input.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
  Child c;
  c.pid = fork();
  if (c.pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    setenv("XDG_STATE_HOME", state_dir().c_str(), 1);
    // execv needs a null-terminated array. The pointers borrow from `args`, which outlives the
    // call.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program, argv.data());
    // Reached only if execv fails. _exit skips the exit handlers and buffered output inherited
    // from the benchmark process.
    _exit(127);
  }
  // The parent must drop the child's ends too; while it held the write end of `out`, a child that
  // died would leave read waiting instead of returning 0.
  close(in[0]);
  close(out[1]);
  c.in = in[1];
  c.out = out[0];
  return c;
}

// A pipe may deliver fewer bytes than asked, so this repeats until `size` is met. End of file and
// a read error both give false.
bool read_exact(int fd, char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = read(fd, out, size);
    if (n <= 0) return false;
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// One full round trip: the request, the answer's 4-byte length, then that many bytes. The body is
// read but not examined, so any complete frame counts as an answer.
bool ping(const Child& c, const std::string& request) {
  if (write(c.in, request.data(), request.size()) != static_cast<ssize_t>(request.size())) return false;
  std::uint32_t n = 0;
  if (!read_exact(c.out, reinterpret_cast<char*>(&n), 4)) return false;
  std::string body(n, '\0');
  return read_exact(c.out, body.data(), n);
}

// Peak resident memory of the child in KiB.
long finish(Child& c) {
  // Closing comes before waiting: end of input is what lets the minimal host leave its read loop,
  // and waiting first could block forever.
  close(c.in);
  close(c.out);
  int status = 0;
  rusage usage{};
  // wait4 reports the usage of this one child, so an earlier, larger process cannot hide its
  // figure.
  wait4(c.pid, &status, 0, &usage);
  return usage.ru_maxrss;
}

// Times fork, exec and the first answer. Shutdown is kept out of the timing, and the memory
// counter is the highest peak among the runs.
void start_to_first_ping(benchmark::State& state, const char* program, std::vector<std::string> args) {
  const std::string request = frame(kPing);
  long peak = 0;
  for (auto _ : state) {
    Child c = spawn(program, args);
    if (!ping(c, request)) {
      state.SkipWithError("no answer to PING");
      finish(c);
      return;
    }
    state.PauseTiming();
    peak = std::max(peak, finish(c));
    state.ResumeTiming();
  }
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
}

void BM_StartToFirstPing_Tornvale(benchmark::State& state) {
  start_to_first_ping(state, TORNVALE_EXECUTABLE, {TORNVALE_EXECUTABLE, "--native-messaging-host"});
}
void BM_StartToFirstPing_MinimalCHost(benchmark::State& state) {
  start_to_first_ping(state, MINIMAL_C_HOST, {MINIMAL_C_HOST});
}

void BM_PingsOverOneConnection(benchmark::State& state) {
  const std::string request = frame(kPing);
  // Started outside the loop, so process start-up is not part of the time per ping.
  Child c = spawn(TORNVALE_EXECUTABLE, {TORNVALE_EXECUTABLE, "--native-messaging-host"});
  for (auto _ : state) {
    if (!ping(c, request)) {
      state.SkipWithError("no answer to PING");
      // Leaves the loop rather than the function, so finish below still closes the pipes and reaps
      // the child.
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["peak_rss_MiB"] = static_cast<double>(finish(c)) / 1024.0;
}

}  // namespace

// Real time is needed because the work happens in another process, which the benchmark's own CPU
// time would not show.
BENCHMARK(BM_StartToFirstPing_MinimalCHost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_StartToFirstPing_Tornvale)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PingsOverOneConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
