// The desktop application as its user meets it: a whole process from exec to the
// sign-in form painted on the screen, beside a minimal WebKitGTK program that
// opens a window and paints one static page, in the same run. "Painted" is read
// off the X server itself: the first moment the accent colour of the form's
// button covers a button-sized area of the screen. Run it under an X server
// (scripts/with-test-session.sh gives one with a D-Bus session and a keyring).

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// A fresh home shared by every run of one program, so later runs meet warm
// caches the way a user's second start does; the first run warms it.
std::string home_for(const std::string& name) {
  const fs::path dir = fs::temp_directory_path() / ("startup-bench-" + name + "-" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir.string();
}

pid_t spawn(const std::string& program, const std::string& home) {
  const pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    setenv("HOME", home.c_str(), 1);
    for (const char* v : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) unsetenv(v);
    setenv("NO_AT_BRIDGE", "1", 1);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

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

void start_to_painted(benchmark::State& state, const std::string& program, const std::string& name) {
  Display* d = display();
  if (d == nullptr) {
    state.SkipWithError("no X display (run under scripts/with-test-session.sh)");
    return;
  }
  const std::string home = home_for(name);
  stop(spawn(program, home));  // warm-up start, not timed
  for (auto _ : state) {
    const auto started = Clock::now();
    const pid_t pid = spawn(program, home);
    bool painted = false;
    while (Clock::now() - started < kGiveUp) {
      if (accent_painted(d)) {
        painted = true;
        break;
      }
    }
    const auto elapsed = Clock::now() - started;
    stop(pid);
    if (!painted) {
      state.SkipWithError("the form was never painted");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
  }
  fs::remove_all(home);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the executable carries of the front end's scripts, compressed as the
// asset table stores them.
void report_script_sizes(benchmark::State& state) {
  std::size_t plain = 0;
  std::size_t compressed = 0;
  for (const auto& entry : fs::directory_iterator(fs::path(FRONTEND_DIST) / "assets")) {
    if (entry.path().extension() != ".js") continue;
    const std::string data = read_file(entry.path());
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()));
    std::size_t out_size = out.size();
    BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, data.size(),
                          reinterpret_cast<const std::uint8_t*>(data.data()), &out_size, out.data());
    plain += data.size();
    compressed += out_size;
  }
  state.counters["scripts_KiB"] = static_cast<double>(plain) / 1024.0;
  state.counters["scripts_brotli_KiB"] = static_cast<double>(compressed) / 1024.0;
}

void BM_StartToPainted_MinimalWebView(benchmark::State& state) {
  start_to_painted(state, MINIMAL_WEBVIEW, "minimal");
}

void BM_StartToSignInPainted_Tornvale(benchmark::State& state) {
  start_to_painted(state, TORNVALE_EXECUTABLE, "tornvale");
  report_script_sizes(state);
}

}  // namespace

BENCHMARK(BM_StartToPainted_MinimalWebView)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_StartToSignInPainted_Tornvale)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

BENCHMARK_MAIN();
