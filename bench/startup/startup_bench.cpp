// The desktop application as a new user meets it: a whole process from exec to
// the sign-in form painted on the screen, beside a minimal WebKitGTK program that
// opens a window and paints one static page, in the same run. Every start of
// either program gets what a user's first start has: a fresh home folder, a fresh
// runtime folder, its own D-Bus session and a new, unlocked keyring, all set up
// before the clock starts. The two programs take turns, so both meet the same
// load of a shared machine.
//
// "Painted" is read off the X server itself: the first moment the accent colour
// of the form's button covers a button-sized area of the screen. The application
// log's own records split the application's time into exec -> "app.startup" (the
// script runs), "app.startup" -> "app.bootstrap_done" (the boot gate opens) and
// the rest to the painted form. Run it under an X server without a session
// (scripts/with-test-session.sh gives one; its session is not used).
// TORNVALE_BENCH_OTHER names a second build of the application (an older one, to
// weigh a change) that takes its turn in the same runs ("other_*" counters).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr unsigned long kAccent = 0x5707ff;
// Sampled every 4th pixel in both directions: a 320x44 button gives ~880 samples.
constexpr int kStride = 4;
constexpr int kMinSamples = 200;
constexpr auto kGiveUp = std::chrono::seconds(30);

Display* display() {
  static Display* d = XOpenDisplay(nullptr);
  return d;
}

bool accent_painted(Display* d) {
  const Window root = DefaultRootWindow(d);
  XWindowAttributes attrs{};
  XGetWindowAttributes(d, root, &attrs);
  XImage* image = XGetImage(d, root, 0, 0, attrs.width, attrs.height, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  int hits = 0;
  for (int y = 0; y < attrs.height && hits < kMinSamples; y += kStride) {
    for (int x = 0; x < attrs.width; x += kStride) {
      if ((XGetPixel(image, x, y) & 0xffffff) == kAccent && ++hits >= kMinSamples) break;
    }
  }
  XDestroyImage(image);
  return hits >= kMinSamples;
}

// Runs `argv` with `env` added; its standard output is handed back when `out` is given.
pid_t spawn(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env, int* out = nullptr,
            bool own_group = false) {
  int pipe_fds[2] = {-1, -1};
  if (out != nullptr && pipe2(pipe_fds, O_CLOEXEC) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    if (own_group) setpgid(0, 0);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (out != nullptr) dup2(pipe_fds[1], STDOUT_FILENO);
    const int null_fd = open("/dev/null", O_RDWR);
    if (out == nullptr) dup2(null_fd, STDOUT_FILENO);
    dup2(null_fd, STDERR_FILENO);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  if (out != nullptr) {
    close(pipe_fds[1]);
    *out = pipe_fds[0];
  }
  return pid;
}

std::string read_all(int fd) {
  std::string text;
  char buf[512];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
  close(fd);
  return text;
}

void wait_quietly(pid_t pid) { waitpid(pid, nullptr, 0); }

// What a user's desktop session has before the first start: a home, a runtime
// folder, a session bus and an unlocked keyring without any item.
class FreshSession {
 public:
  FreshSession() {
    std::string pattern = (fs::temp_directory_path() / "startup-bench.XXXXXX").string();
    root_ = mkdtemp(pattern.data());
    fs::create_directories(root_ / "home");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    env_ = {{"HOME", (root_ / "home").string()}, {"XDG_RUNTIME_DIR", (root_ / "run").string()}};

    int out = -1;
    bus_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, env_, &out);
    // The address is the first line; the daemon keeps the pipe open.
    std::string address;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') address += c;
    close(out);
    env_["DBUS_SESSION_BUS_ADDRESS"] = address;

    int keyring_in[2];
    if (pipe2(keyring_in, O_CLOEXEC) != 0) std::abort();
    const pid_t keyring = fork();
    if (keyring == 0) {
      for (const auto& [name, value] : env_) setenv(name.c_str(), value.c_str(), 1);
      dup2(keyring_in[0], STDIN_FILENO);
      const int null_fd = open("/dev/null", O_RDWR);
      dup2(null_fd, STDOUT_FILENO);
      dup2(null_fd, STDERR_FILENO);
      execlp("gnome-keyring-daemon", "gnome-keyring-daemon", "--unlock", "--components=secrets",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(keyring_in[0]);
    (void)!write(keyring_in[1], "startup-bench", 13);
    close(keyring_in[1]);
    wait_quietly(keyring);  // the daemon forks away once the keyring is unlocked
    // The keyring answers on the bus before the clock starts.
    for (int i = 0; i < 200 && !secrets_owned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ~FreshSession() {
    // The keyring daemon leaves with its bus.
    kill(bus_, SIGTERM);
    wait_quietly(bus_);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  FreshSession(const FreshSession&) = delete;
  FreshSession& operator=(const FreshSession&) = delete;

  [[nodiscard]] const std::map<std::string, std::string>& env() const { return env_; }
  [[nodiscard]] fs::path home() const { return root_ / "home"; }

 private:
  [[nodiscard]] bool secrets_owned() const {
    int out = -1;
    const pid_t pid = spawn({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                             "string:org.freedesktop.secrets"},
                            env_, &out);
    const std::string reply = read_all(out);
    wait_quietly(pid);
    return reply.find("boolean true") != std::string::npos;
  }

  fs::path root_;
  pid_t bus_ = -1;
  std::map<std::string, std::string> env_;
};

void stop(pid_t pid) {
  kill(-pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i == 199) {
      kill(-pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
  // Let the web processes of the old instance go before the next one starts.
  kill(-pid, SIGKILL);
  while (accent_painted(display())) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

struct Start {
  double painted_ms = 0;
  // From the application log, relative to exec; absent for the minimal program.
  std::optional<double> script_ms;
  std::optional<double> gate_ms;
};

// Milliseconds since the epoch of an RFC 3339 "...T..:..:..mmmZ" timestamp.
std::optional<double> epoch_ms(const std::string& stamp) {
  std::tm tm{};
  int millis = 0;
  if (std::sscanf(stamp.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &millis) != 7) {
    return std::nullopt;
  }
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  return static_cast<double>(timegm(&tm)) * 1000.0 + millis;
}

// The timestamp of the first record of `event` in the application log.
std::optional<double> logged_at(const fs::path& home, const std::string& event) {
  std::ifstream in(home / ".local/share/io.tornvale.desktop/logs/tornvale.ndjson");
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("\"event\":\"" + event + "\"") == std::string::npos) continue;
    const auto at = line.find("\"timestamp\":\"");
    if (at == std::string::npos) return std::nullopt;
    return epoch_ms(line.substr(at + 13, 24));
  }
  return std::nullopt;
}

std::optional<Start> start_once(const std::vector<std::string>& argv) {
  Display* d = display();
  FreshSession session;
  auto env = session.env();
  env["NO_AT_BRIDGE"] = "1";
  const double wall_start =
      std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
  const auto started = Clock::now();
  const pid_t pid = spawn(argv, env, nullptr, true);
  bool painted = false;
  while (Clock::now() - started < kGiveUp) {
    if (accent_painted(d)) {
      painted = true;
      break;
    }
  }
  const auto elapsed = Clock::now() - started;
  stop(pid);
  if (!painted) return std::nullopt;
  Start s;
  s.painted_ms = std::chrono::duration<double, std::milli>(elapsed).count();
  if (const auto at = logged_at(session.home(), "app.startup")) s.script_ms = *at - wall_start;
  if (const auto at = logged_at(session.home(), "app.bootstrap_done")) s.gate_ms = *at - wall_start;
  return s;
}

struct Spread {
  double min, median, max;
};

Spread spread(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back()};
}

void report(benchmark::State& state, const std::string& name, const std::vector<double>& samples) {
  if (samples.empty()) return;
  const Spread s = spread(samples);
  state.counters[name + "_min_ms"] = s.min;
  state.counters[name + "_median_ms"] = s.median;
  state.counters[name + "_max_ms"] = s.max;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the executable carries of the front end's scripts and style sheet,
// compressed as the asset table stores them.
void report_asset_sizes(benchmark::State& state) {
  std::map<std::string, std::pair<std::size_t, std::size_t>> sizes;  // extension -> plain, brotli
  for (const auto& entry : fs::directory_iterator(fs::path(FRONTEND_DIST) / "assets")) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".js" && ext != ".css") continue;
    const std::string data = read_file(entry.path());
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t out_size = out.size();
    BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &out_size, out.data());
    sizes[ext].first += data.size();
    sizes[ext].second += out_size;
  }
  state.counters["scripts_KiB"] = static_cast<double>(sizes[".js"].first) / 1024.0;
  state.counters["scripts_brotli_KiB"] = static_cast<double>(sizes[".js"].second) / 1024.0;
  state.counters["styles_KiB"] = static_cast<double>(sizes[".css"].first) / 1024.0;
}

// One iteration is one start of each program, each in a fresh session: the
// minimal program as it comes, the minimal program painting on the CPU (as the
// application's window does, so the ratio to it shows what is left of the
// application's own work), then the application; the iteration's time is the
// application's. The counters give min/median/max of each and the ratios of the medians.
void BM_FreshStartToPainted(benchmark::State& state) {
  if (display() == nullptr) {
    state.SkipWithError("no X display (run under scripts/with-test-session.sh)");
    return;
  }
  const char* other_program = std::getenv("TORNVALE_BENCH_OTHER");
  std::vector<double> minimal, minimal_cpu, tornvale, other, script, gate, after_gate;
  for (auto _ : state) {
    const auto reference = start_once({MINIMAL_WEBVIEW});
    const auto reference_cpu = start_once({MINIMAL_WEBVIEW, "--no-gl-compositing"});
    const auto app = start_once({TORNVALE_EXECUTABLE});
    const auto second = other_program ? start_once({other_program}) : reference;
    if (!reference || !reference_cpu || !app || !second) {
      state.SkipWithError("a form was never painted");
      return;
    }
    if (other_program) other.push_back(second->painted_ms);
    minimal.push_back(reference->painted_ms);
    minimal_cpu.push_back(reference_cpu->painted_ms);
    tornvale.push_back(app->painted_ms);
    if (app->script_ms && app->gate_ms) {
      script.push_back(*app->script_ms);
      gate.push_back(*app->gate_ms - *app->script_ms);
      after_gate.push_back(app->painted_ms - *app->gate_ms);
    }
    state.SetIterationTime(app->painted_ms / 1000.0);
  }
  report(state, "minimal", minimal);
  report(state, "minimal_cpu", minimal_cpu);
  report(state, "tornvale", tornvale);
  report(state, "other", other);
  report(state, "exec_to_script", script);
  report(state, "script_to_gate_open", gate);
  report(state, "gate_open_to_painted", after_gate);
  state.counters["ratio_of_medians"] = spread(tornvale).median / spread(minimal).median;
  state.counters["ratio_to_minimal_cpu"] = spread(tornvale).median / spread(minimal_cpu).median;
  report_asset_sizes(state);
}

}  // namespace

BENCHMARK(BM_FreshStartToPainted)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(12);

BENCHMARK_MAIN();
