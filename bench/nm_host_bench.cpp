// Host mode as the browser meets it: a whole process from exec to its first
// answered PING and on to its exit once its input ends (the browser starts one
// host per connection), beside a minimal C host in the same run; its peak
// memory; and PINGs answered per second over one connection.
//
// The two programs take turns within one benchmark, so a shared machine's load
// falls on both alike; the counters give min/median/max of each and the ratio
// of the medians. TORNVALE_BENCH_OTHER names a second build of the executable
// (an older one, to weigh a change) that takes its turn too ("other_*").

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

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

// Ends the input and waits for the exit; the peak resident memory in KiB.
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

struct Run {
  double answered_ms = 0;  // exec to the PING's answer read
  double exited_ms = 0;    // exec to the exit after the input ended
  long peak_kib = 0;
};

std::optional<Run> run_once(const char* program, const std::vector<std::string>& args) {
  const std::string request = frame(kPing);
  const auto started = Clock::now();
  Child c = spawn(program, args);
  const bool answered = ping(c, request);
  const auto answered_at = Clock::now();
  const long peak = finish(c);
  const auto exited_at = Clock::now();
  if (!answered) return std::nullopt;
  return Run{std::chrono::duration<double, std::milli>(answered_at - started).count(),
             std::chrono::duration<double, std::milli>(exited_at - started).count(), peak};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& v) {
  state.counters[name + "_min_ms"] = *std::min_element(v.begin(), v.end());
  state.counters[name + "_median_ms"] = median(v);
  state.counters[name + "_max_ms"] = *std::max_element(v.begin(), v.end());
}

// One iteration starts each host once, the minimal one first; the iteration's
// time is the real host's whole process.
void BM_HostStart_BesideMinimalC(benchmark::State& state) {
  const char* other_program = std::getenv("TORNVALE_BENCH_OTHER");
  std::vector<double> c_answered, c_exited, t_answered, t_exited, o_answered, o_exited;
  long peak = 0;
  for (auto _ : state) {
    const auto reference = run_once(MINIMAL_C_HOST, {MINIMAL_C_HOST});
    const auto host = run_once(TORNVALE_EXECUTABLE, {TORNVALE_EXECUTABLE, "--native-messaging-host"});
    const auto other = other_program ? run_once(other_program, {other_program, "--native-messaging-host"}) : host;
    if (!reference || !host || !other) {
      state.SkipWithError("no answer to PING");
      return;
    }
    if (other_program) {
      o_answered.push_back(other->answered_ms);
      o_exited.push_back(other->exited_ms);
    }
    c_answered.push_back(reference->answered_ms);
    c_exited.push_back(reference->exited_ms);
    t_answered.push_back(host->answered_ms);
    t_exited.push_back(host->exited_ms);
    peak = std::max(peak, host->peak_kib);
    state.SetIterationTime(host->exited_ms / 1000.0);
  }
  report(state, "minimal_answered", c_answered);
  report(state, "minimal_exited", c_exited);
  report(state, "tornvale_answered", t_answered);
  report(state, "tornvale_exited", t_exited);
  if (other_program) {
    report(state, "other_answered", o_answered);
    report(state, "other_exited", o_exited);
  }
  state.counters["ratio_answered"] = median(t_answered) / median(c_answered);
  state.counters["ratio_exited"] = median(t_exited) / median(c_exited);
  state.counters["peak_rss_MiB"] = static_cast<double>(peak) / 1024.0;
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

BENCHMARK(BM_HostStart_BesideMinimalC)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(200);
BENCHMARK(BM_PingsOverOneConnection)->Unit(benchmark::kMicrosecond)->UseRealTime();

BENCHMARK_MAIN();
