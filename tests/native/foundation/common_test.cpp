/*
 * Exercises the small helpers under common/: error texts, on-demand library loading,
 * file-descriptor reads and writes, UTF-8 repair and the XDG directory lookup. Three of the tests
 * walk a table of inputs and expected results. The others need their steps in order: the loader
 * test counts calls made from several threads, and the pipe test forks a writer that has to run
 * while the parent reads.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/on_demand_library.h"
#include "common/posix_file.h"
#include "common/system_error.h"
#include "common/user_dirs.h"
#include "common/utf8.h"

namespace {

TEST(SystemError, DescribesTheCallsErrnoOnce) {
  struct Case {
    sys::Error error;
    const char* expected;
  };
  // Code 0 has no errno text to show, so the last row expects a sentence about the short write and
  // no "(os error N)" suffix.
  const Case cases[] = {
      {{"open", ENOENT}, "No such file or directory (os error 2)"},
      {{"write", ENOSPC}, "No space left on device (os error 28)"},
      {{"write", 0}, "failed to write whole buffer"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.description(), c.expected) << c.error.call;
}

// A library that cannot be loaded is tried once per process, and every caller,
// on any thread, gets the loader's own reason: which file, which function.
struct Entry {
  int (*function)() = nullptr;
};
// A plain int will do: one thread at most is expected to run the loader, and the count is read
// after all of them have been joined.
int load_calls = 0;
std::optional<std::string> load_missing_library(Entry&) {
  ++load_calls;
  // The reason is fetched on the same thread right after the failure, before another loader call
  // can replace it.
  if (dlopen("libtornvale-no-such-library.so.0", RTLD_NOW | RTLD_LOCAL) == nullptr) return on_demand_library::loader_error();
  return std::nullopt;
}
std::optional<std::string> load_missing_function(Entry& e) {
  // The C library is already in the process, so opening it succeeds and the symbol lookup is the
  // step that fails.
  void* library = dlopen("libc.so.6", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr || !on_demand_library::resolve(library, "tornvale_no_such_function", e.function)) {
    return on_demand_library::loader_error();
  }
  return std::nullopt;
}

TEST(OnDemandLibrary, AFailedLoadIsTriedOnceAndKeepsTheLoadersReason) {
  std::vector<std::thread> callers;
  // Sized before the threads start: each one holds a reference to its own slot, so the vector must
  // not grow and no lock is needed.
  std::vector<on_demand_library::Loaded<Entry>> seen(4);
  for (auto& loaded : seen) {
    callers.emplace_back([&loaded] { loaded = on_demand_library::table<Entry, load_missing_library>(); });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(load_calls, 1);
  for (const auto& loaded : seen) {
    EXPECT_EQ(loaded.table, nullptr);
    EXPECT_EQ(loaded.failure, "libtornvale-no-such-library.so.0: cannot open shared object file: No such file or directory");
  }
  // Another loader function makes another instantiation of table, so the failure remembered above
  // does not answer here.
  const auto& missing = on_demand_library::table<Entry, load_missing_function>();
  EXPECT_EQ(missing.table, nullptr);
  // Only the end is compared, because the text in front names the library's path, which differs
  // between systems.
  EXPECT_TRUE(missing.failure.ends_with(": undefined symbol: tornvale_no_such_function")) << missing.failure;
}

TEST(PosixFile, FailuresKeepTheCallAndErrno) {
  // /dev/full opens normally and fails each write with ENOSPC, which gives a real write error
  // without filling a disk.
  const posix_file::Fd full(posix_file::open_retrying("/dev/full", O_WRONLY));
  ASSERT_GE(full.get(), 0);
  const auto written = posix_file::write_all(full.get(), "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().call, "write");
  EXPECT_EQ(written.error().code, ENOSPC);

  const auto missing = posix_file::read_file("/nonexistent/tornvale/file");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().call, "open");
  EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(PosixFile, WriteAllThenReadAllRoundTrips) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string text(100'000, 'z');  // more than one pipe buffer: the reader drains it meanwhile
  std::string read;
  {
    const posix_file::Fd in(fds[0]);
    posix_file::Fd out(fds[1]);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      // _exit skips destructors and the test framework's own shutdown, which belong to the parent;
      // the exit code carries the result of write_all.
      _exit(posix_file::write_all(out.get(), text) ? 0 : 1);
    }
    ::close(out.release());
    // End of file comes once both write ends are closed. The parent's was just released and
    // closed, the child's goes when it exits; with either left open this read would not end.
    auto all = posix_file::read_all(in.get());
    ASSERT_TRUE(all);
    read = std::move(*all);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(read, text);
}

TEST(Utf8, RepairsAndTrims) {
  struct Case {
    std::string_view text;
    std::string_view lossy;
    std::string_view collapsed;
    std::string_view trimmed;
  };
  // Trimming works on the raw text and repairs nothing, so "a\xFF" keeps its bad byte, while
  // U+2003 and U+3000 count as white space.
  const Case cases[] = {
      {"plain", "plain", "plain", "plain"},
      {"\xE2\x80\x83 a b\xE3\x80\x80", "\xE2\x80\x83 a b\xE3\x80\x80", "\xE2\x80\x83 a b\xE3\x80\x80", "a b"},
      {"a\xFF", "a\xEF\xBF\xBD", "a\xEF\xBF\xBD", "a\xFF"},
      // A cut three-byte sequence: each byte, or the run, replaced.
      {"\xE2\x82x", "\xEF\xBF\xBD\xEF\xBF\xBDx", "\xEF\xBF\xBDx", "\xE2\x82x"},
      {"\xC0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xC0\x80"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xED\xA0\x80"},
      {" \t\n", " \t\n", " \t\n", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8::lossy(c.text), c.lossy) << c.text;
    EXPECT_EQ(utf8::lossy_collapsed(c.text), c.collapsed) << c.text;
    EXPECT_EQ(utf8::trim_white_space(c.text), c.trimmed) << c.text;
    // Text is valid exactly when the lossy repair had nothing to change.
    EXPECT_EQ(utf8::is_valid(c.text), c.text == c.lossy) << c.text;
  }
}

// The rule the window host and the path plug-in share: the variable only when absolute.
TEST(UserDirs, XdgDirTakesAbsoluteValuesThenHome) {
  struct Case {
    const char* xdg;   // null: unset
    const char* home;  // null: unset
    std::optional<std::string> expected;
  };
  // An empty HOME counts as unset: the result is nullopt, not "/.cache" at the root.
  const Case cases[] = {
      {"/x/cache", "/h", "/x/cache"},
      {"relative", "/h", "/h/.cache"},
      {"", "/h", "/h/.cache"},
      {nullptr, "/h", "/h/.cache"},
      {nullptr, "", std::nullopt},
      {nullptr, nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    c.xdg ? ::setenv("XDG_CACHE_HOME", c.xdg, 1) : ::unsetenv("XDG_CACHE_HOME");
    c.home ? ::setenv("HOME", c.home, 1) : ::unsetenv("HOME");
    EXPECT_EQ(user_dirs::xdg_dir("XDG_CACHE_HOME", "/.cache"), c.expected) << (c.xdg ? c.xdg : "unset");
  }
  // An empty directory adds no slash, which would have turned the relative "a" into "/a".
  EXPECT_EQ(user_dirs::join("", "a"), "a");
  EXPECT_EQ(user_dirs::join("/b/", "a"), "/b/a");
  EXPECT_EQ(user_dirs::join("/b", "a"), "/b/a");
}

}  // namespace
