/*
 * Gives the host-mode tests scratch folders, scoped environment changes, file helpers and a child
 * process driven over pipes. HostProcess starts a program, sends it messages behind the four-byte
 * length that frame adds, and reads answers in the same form under a time limit. Closing its input
 * tells the host that no more will come, and wait_exit then collects the status. TempDir, EnvGuard
 * and HostProcess undo their work in their destructors, so in one scope the last declared is
 * undone first.
 */
#pragma once

// Helpers of the host-mode tests: temporary folders, environment overrides,
// whole-file reads, and the real executable run as a host over pipes.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace nmhost_test {

namespace fs = std::filesystem;
using Json = nlohmann::json;

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the unique name over the X's in place, so it needs a writable string and not
    // a literal.
    std::string pattern = (fs::temp_directory_path() / "nmhost-test.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken rights away from the folder; without the owner's rights its contents
    // could not be removed. The error codes keep the destructor from throwing.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Sets (or, with nullopt, unsets) variables for one scope and restores them after.
class EnvGuard {
 public:
  EnvGuard(std::initializer_list<std::pair<const char*, std::optional<std::string>>> vars) {
    for (const auto& [name, value] : vars) {
      const char* old = std::getenv(name);
      // Copied, because the pointer from getenv may stop being valid once the variable is changed.
      // Nothing stored means the variable was unset, which is kept apart from empty.
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      if (value) setenv(name, value->c_str(), 1); else unsetenv(name);
    }
  }
  ~EnvGuard() {
    // Backwards, so a name listed twice ends at its first saved value: with HOME=/a the list holds
    // /a and then the first override, and /a is restored last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1); else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

inline std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives nothing, while an empty file gives an empty string.
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  // The unnamed stream is closed at the end of the statement, so the text can be read back right
  // after the call.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

inline std::vector<Json> read_log(const fs::path& file) {
  std::vector<Json> records;
  // A missing log gives no records. A line that is not whole JSON, even an empty one, makes parse
  // throw and so fails the test.
  std::istringstream in(read_file(file).value_or(""));
  for (std::string line; std::getline(in, line);) records.push_back(Json::parse(line));
  return records;
}

inline std::string frame(std::string_view message) {
  const auto n = static_cast<std::uint32_t>(message.size());
  std::string out(4, '\0');
  // The length is in the machine's own byte order and does not count itself: "{}" becomes 02 00 00
  // 00 and two characters on a little-endian machine.
  std::memcpy(out.data(), &n, 4);
  out += message;
  return out;
}

// The real executable in host mode, its standard input and output on pipes.
class HostProcess {
 public:
  // `argv0` is what the program sees as its path; `program` what is executed.
  HostProcess(const std::string& program, std::vector<std::string> args,
              std::map<std::string, std::optional<std::string>> env = {}) {
    signal(SIGPIPE, SIG_IGN);  // a host that stopped reading must not end the test
    int in[2];
    int out[2];
    // The close-on-exec flag drops the original pipe ends in the host; dup2's copies do not carry
    // it. Otherwise the host would hold the writing end of its own input and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) std::abort();
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      for (const auto& [name, value] : env) {
        if (value) setenv(name.c_str(), value->c_str(), 1); else unsetenv(name.c_str());
      }
      // Points into the strings of args, so args must not change before execv, which also needs
      // the closing null.
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      // Reached only when execv fails. _exit skips the exit handlers and buffered output copied
      // from the test process.
      _exit(127);
    }
    // The child's ends must be closed here too: while this process held out[1], reading would
    // never reach the end of output.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
  }
  ~HostProcess() {
    close_input();
    if (stdout_ >= 0) close(stdout_);
    // Once wait_exit has collected the child its process id may be reused, so it must not be
    // signalled again.
    if (pid_ > 0 && !exit_status_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  void send_raw(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = write(stdin_, bytes.data(), bytes.size());
      // Gives up quietly when the host has closed its input; a test notices through the missing
      // answer or the exit status.
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view message) { send_raw(frame(message)); }
  void send_json(const Json& message) { send(message.dump()); }

  void close_input() {
    if (stdin_ >= 0) close(stdin_);
    // Makes a second call harmless, which the destructor relies on after a test has closed the
    // input itself.
    stdin_ = -1;
  }

  // The next whole frame's text, or nothing at the end of output or after `timeout`.
  std::optional<std::string> read_frame(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    char len_bytes[4];
    if (!read_exact(len_bytes, 4, timeout)) return std::nullopt;
    std::uint32_t len = 0;
    std::memcpy(&len, len_bytes, 4);
    std::string body(len, '\0');
    // The time limit starts afresh for the body, so a call can take up to twice the timeout.
    if (!read_exact(body.data(), len, timeout)) return std::nullopt;
    return body;
  }
  std::optional<Json> read_message(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    auto text = read_frame(timeout);
    if (!text) return std::nullopt;
    return Json::parse(*text);
  }
  Json request(const Json& message) {
    send_json(message);
    auto answer = read_message();
    // A missing answer becomes a null Json, so the caller's comparison fails instead of the call.
    return answer ? *answer : Json();
  }

  // All that is left on standard output once the process has closed it.
  std::string rest_of_output(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::string out;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (!wait_readable(deadline)) break;
      const ssize_t n = read(stdout_, buf, sizeof buf);
      if (n <= 0) break;
      out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
  }

  // The exit status, or -1 when the process has not ended within `timeout`.
  int wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!exit_status_) {
      int status = 0;
      const pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        // Death by a signal is reported as in a shell, 128 plus its number: signal 9 gives 137.
        // The stored status lets later calls return at once.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) return -1;
      usleep(5000);
    }
    return *exit_status_;
  }

 private:
  bool wait_readable(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{stdout_, POLLIN, 0};
    // poll also reports a closed pipe, so the read that follows sees the end of output without
    // waiting for the deadline.
    return poll(&p, 1, static_cast<int>(left.count())) > 0;
  }
  bool read_exact(char* out, std::size_t size, std::chrono::milliseconds timeout) {
    // One deadline covers the whole piece, however many short reads it takes.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (size > 0) {
      if (!wait_readable(deadline)) return false;
      const ssize_t n = read(stdout_, out, size);
      if (n <= 0) return false;
      out += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::optional<int> exit_status_;
};

}  // namespace nmhost_test
