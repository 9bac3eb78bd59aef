/*
 * Gives the logger tests temporary folders that delete themselves, restored environment variables,
 * whole-file reads and writes, gzip in both directions, and work run in a forked child.
 * HomeLogFixture joins the first two, so that the application log lands under a fresh home. The
 * environment belongs to the whole process, so tests built on that fixture must not run in
 * parallel threads.
 */
#pragma once

#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

// A fresh folder per test, and environment variables restored afterwards.
namespace logtest {

class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable string that
    // lives until path_ has taken the result.
    std::string pattern = (std::filesystem::temp_directory_path() / "tornvale-log-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // The overload with an error code reports a failed removal without throwing, which a
    // destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the folder while the other object still names it; declaring these also
  // leaves the class without a move.
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class EnvGuard {
 public:
  EnvGuard() {
    for (const char* name : {"HOME", "XDG_DATA_HOME"}) {
      const char* v = std::getenv(name);
      // The text is copied because a later setenv may invalidate the pointer from getenv. The
      // empty optional keeps an unset variable apart from one set to an empty string, so the
      // destructor can unset it again.
      saved_[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
  }
  ~EnvGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }
  // The guard restores only the two names its constructor saves; another name set through here
  // would outlive the test.
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

inline std::string read_file(const std::filesystem::path& path) {
  // A file that cannot be opened reads as an empty string, so a test that must tell the two apart
  // checks for existence as well.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

inline std::string gzip(std::string_view text) {
  z_stream s{};
  // The 31 is a window of 15 bits plus 16, which asks zlib for a gzip header and trailer.
  deflateInit2(&s, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
  // deflateBound gives room for the whole result, which lets the single deflate call with Z_FINISH
  // complete.
  std::string out(deflateBound(&s, text.size()) + 64, '\0');
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  s.avail_in = static_cast<uInt>(text.size());
  s.next_out = reinterpret_cast<Bytef*>(out.data());
  s.avail_out = static_cast<uInt>(out.size());
  deflate(&s, Z_FINISH);
  out.resize(s.total_out);
  deflateEnd(&s);
  return out;
}

// The first member's text, and how many input bytes it took.
inline std::optional<std::pair<std::string, std::size_t>> gunzip(const std::string& data) {
  z_stream s{};
  inflateInit2(&s, 31);
  s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  s.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[1 << 16];
  int rc = Z_OK;
  // Ends with Z_STREAM_END after the first member, or with an error. Truncated or empty input
  // gives Z_BUF_ERROR once no progress is possible, and so becomes nullopt below.
  while (rc == Z_OK) {
    s.next_out = reinterpret_cast<Bytef*>(buf);
    s.avail_out = sizeof buf;
    rc = inflate(&s, Z_NO_FLUSH);
    out.append(buf, sizeof buf - s.avail_out);
  }
  const std::size_t used = s.total_in;
  inflateEnd(&s);
  if (rc != Z_STREAM_END) return std::nullopt;
  return std::pair{out, used};
}

// A fresh home whose application log folder is the default one under it.
class HomeLogFixture : public ::testing::Test {
 protected:
  // Declared first, so it saves the variables before SetUp changes them and restores them after
  // the temporary home has been deleted.
  EnvGuard env;
  TempDir home;
  std::filesystem::path logs = home.path() / ".local/share/io.tornvale.desktop/logs";
  std::filesystem::path current = logs / "tornvale.ndjson";

  void SetUp() override {
    EnvGuard::set("HOME", home.path().string());
    EnvGuard::set("XDG_DATA_HOME", std::nullopt);
  }
};

// What `work` answers when it runs in a child process: for limits and identities
// that must not reach the test process. `exited` is false when a signal ended it.
struct ChildAnswer {
  std::string text;
  bool exited = false;
  int signal = 0;
};

template <class Work>
ChildAnswer in_child(Work work) {
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = ::fork();
  if (pid < 0) return {"fork failed"};
  if (pid == 0) {
    ::close(fds[0]);
    // Runs on the child's copy of memory, so the returned text is the only result that reaches the
    // parent.
    const std::string out = work();
    (void)!::write(fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  ChildAnswer answer;
  char buf[512];
  // The read returns 0 once no write end is open, which is why the parent closes its own first.
  // Reading comes before waitpid, since a child with more text than the pipe holds would otherwise
  // never exit.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) answer.text.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  answer.exited = WIFEXITED(status);
  answer.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return answer;
}

}  // namespace logtest
