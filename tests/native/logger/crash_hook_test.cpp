/*
 * Checks what a panic or an escaping exception leaves behind once the application's hooks are set
 * up. Such an event can end the process, so in_child runs each scenario in a forked child with a
 * home folder and output files of its own. The parent waits for it, then gathers the wait status,
 * both outputs and the panic records from the child's log into an Outcome, which the tests
 * compare.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/config.h"
#include "app/hooks.h"
#include "common/panic.h"
#include "test_support.h"
#include "support/router_call.h"

namespace {

using namespace test_host;

namespace fs = std::filesystem;
using Json = nlohmann::json;

struct Outcome {
  // The raw value from waitpid, to be taken apart with WIFEXITED, WIFSIGNALED and their kin.
  int status = 0;
  std::string out, err;
  std::vector<Json> panics;  // the "native.panic" records
};

// Runs `scenario` in a child process with a home of its own.
template <typename F>
Outcome in_child(bool install_hooks, F&& scenario) {
  // Made before the fork so that both processes know the path. The child leaves through _exit or a
  // signal, neither of which destroys its copy of this object, so the files are still there for
  // the parent to read.
  logtest::TempDir home;
  const fs::path out = home.path() / "stdout", err = home.path() / "stderr";
  // Flushes every open output stream; text still buffered would otherwise be duplicated into the
  // child.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("HOME", home.path().c_str(), 1);
    ::unsetenv("XDG_DATA_HOME");
    ::unsetenv("XDG_CONFIG_HOME");
    ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    {
      TestApp app(app::config::build_context());
      if (install_hooks) app::hooks::setup(app);
      scenario();
    }
    ::_exit(0);
  }
  Outcome o;
  ::waitpid(pid, &o.status, 0);
  o.out = logtest::read_file(out);
  o.err = logtest::read_file(err);
  std::istringstream lines(logtest::read_file(home.path() / ".local/share/io.tornvale.desktop/logs/tornvale.ndjson"));
  for (std::string line; std::getline(lines, line);) {
    const Json r = Json::parse(line);
    // The log may hold other records of the application too, so only panics are kept.
    if (r["event"] == "native.panic") o.panics.push_back(r);
  }
  return o;
}

bool aborted(int status) { return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT; }

TEST(CrashHook, APanicWritesOneRecordAndPrintsNothing) {
  const Outcome o = in_child(true, [] {
    try {
      panic::raise("vault state is inconsistent");
    } catch (const panic::Unwind&) {
      ::_exit(panic::kExitStatus);  // the thread's fate is the caller's, as without the hook
    }
  });
  EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == panic::kExitStatus);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.panics.size(), 1u);
  const Json& r = o.panics[0];
  EXPECT_EQ(r["level"], "error");
  EXPECT_EQ(r["source"], "native.panic");
  EXPECT_EQ(r["message"], "vault state is inconsistent");
  const std::string location = r["fields"]["location"];
  EXPECT_NE(location.find("crash_hook_test.cpp:"), std::string::npos) << location;
  // The location reads file:line:column and is split from the right, because a path may itself
  // contain colons. In "a.cpp:12:5" colon2 is 8 and colon1 is 5; stoi then reads 12, stopping at
  // the next colon, and 5.
  const auto colon2 = location.rfind(':'), colon1 = location.rfind(':', colon2 - 1);
  EXPECT_GT(std::stoi(location.substr(colon1 + 1)), 0);
  EXPECT_GT(std::stoi(location.substr(colon2 + 1)), 0);
  EXPECT_EQ(r["fields"].size(), 1u);
}

struct Escape {
  const char* name;
  void (*throw_it)();
  const char* message;
};

void PrintTo(const Escape& c, std::ostream* os) { *os << c.name; }

class EscapingException : public ::testing::TestWithParam<Escape> {};

// An exception that leaves a thread's function calls std::terminate, so the join never completes.
// The record must be written on that path without preventing the abort.
TEST_P(EscapingException, WritesOneRecordThenStillAborts) {
  const Outcome o = in_child(true, [] { std::thread(GetParam().throw_it).join(); });
  EXPECT_TRUE(aborted(o.status)) << o.status;
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.panics.size(), 1u);
  EXPECT_EQ(o.panics[0]["message"], GetParam().message);
  EXPECT_EQ(o.panics[0]["fields"]["location"], "<unknown>:0:0");
}

// Only a std::exception carries a text to report. A thrown int and a direct terminate both get the
// general message.
INSTANTIATE_TEST_SUITE_P(
    Payloads, EscapingException,
    ::testing::Values(Escape{"std_exception", [] { throw std::runtime_error("disk vanished"); }, "disk vanished"},
                      Escape{"not_an_exception", [] { throw 42; }, "An unrecoverable native error occurred"},
                      Escape{"direct_terminate", [] { std::terminate(); }, "An unrecoverable native error occurred"}),
    [](const auto& info) { return std::string(info.param.name); });

// The panic is recorded when raised, and its Unwind then escapes the thread and reaches terminate.
// That second stop must not add a record.
TEST(CrashHook, AnUnwindingPanicIsNotReportedTwice) {
  const Outcome o = in_child(true, [] { std::thread([] { panic::raise("on a thread"); }).join(); });
  EXPECT_TRUE(aborted(o.status));
  EXPECT_EQ(o.err, "");
  ASSERT_EQ(o.panics.size(), 1u);
  EXPECT_EQ(o.panics[0]["message"], "on a thread");
}

TEST(CrashHook, PanicsOnTwoThreadsGiveTwoRecords) {
  const Outcome o = in_child(true, [] {
    const auto body = [](const char* text) {
      try {
        panic::raise(text);
      } catch (const panic::Unwind&) {
      }
    };
    std::thread a(body, "first"), b(body, "second");
    a.join();
    b.join();
  });
  EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0);
  ASSERT_EQ(o.panics.size(), 2u);
  // The threads may finish in either order, so the test asks only that the messages differ.
  EXPECT_NE(o.panics[0]["message"], o.panics[1]["message"]);
}

TEST(CrashHook, BeforeTheSetupHookAPanicGoesToStandardError) {
  const Outcome o = in_child(false, [] {
    try {
      panic::raise("too early");
    } catch (const panic::Unwind&) {
    }
  });
  EXPECT_NE(o.err.find("too early"), std::string::npos);
  EXPECT_TRUE(o.panics.empty());
}

}  // namespace
