/*
 * Has four threads and three helper processes append to one log while a low threshold makes it
 * rotate several times, with a reader going over it all the while. Each record carries its
 * writer's name and a sequence number. Once the writers are done, the log is read whole and every
 * pair must be there exactly once. The threshold and record count have to stay matched: enough
 * data to rotate, too little to push out the oldest archive.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "services/logger.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

constexpr int kThreads = 4;
constexpr int kProcesses = 3;
constexpr int kPerWriter = 400;
// About 470 bytes a record: 2,800 records make some five generations of
// 256 KiB, fewer than the eleven the log keeps, so none may be missing.
constexpr std::uintmax_t kRotateAt = 256 * 1024;

TEST(Stress, ThreadsAndProcessesAppendWhileTheLogRotates) {
  // The guard has to save the variables before they are changed below.
  logtest::EnvGuard env;
  logtest::TempDir home;
  logtest::EnvGuard::set("HOME", home.path().string());
  logtest::EnvGuard::set("XDG_DATA_HOME", std::nullopt);

  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    std::string writer = "process" + std::to_string(p), count = std::to_string(kPerWriter),
                rotate = std::to_string(kRotateAt);
    // posix_spawn takes mutable strings, so the arguments live in local strings that last until
    // the call has returned.
    char* argv[] = {const_cast<char*>(LOG_APPEND_HELPER), writer.data(), count.data(), rotate.data(), nullptr};
    pid_t pid;
    // The current environment is passed on after HOME was changed, so the helpers write to the
    // same log as the threads.
    ASSERT_EQ(posix_spawn(&pid, LOG_APPEND_HELPER, nullptr, nullptr, argv, environ), 0);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &failures] {
      for (int seq = 0; seq < kPerWriter; ++seq) {
        logger::AppLogEntry entry{"info", "stress.append", std::string(200, 't'), "thread",
                                  Json{{"writer", "thread" + std::to_string(t)}, {"seq", seq}}, std::nullopt};
        // Failures are counted and checked once after the join, so a bad run gives one total and
        // not hundreds of messages.
        if (!logger::append_app_log({}, entry, kRotateAt)) ++failures;
      }
    });
  }
  // A reader meanwhile sees only whole records, rotations or not.
  std::atomic<bool> writing{true};
  std::atomic<int> torn_reads{0};
  std::thread reader([&] {
    while (writing) {
      const auto text = logger::read_app_logs({});
      if (!text) continue;
      std::istringstream lines(*text);
      for (std::string line; std::getline(lines, line);) {
        // With exceptions off, a broken line gives a discarded value, so a torn record is counted
        // and the reader goes on.
        if (Json::parse(line, nullptr, false).is_discarded()) ++torn_reads;
      }
    }
  });
  for (auto& t : threads) t.join();
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // Cleared only after the threads and the helpers are done, so the reader overlaps the whole
  // writing phase.
  writing = false;
  reader.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(torn_reads.load(), 0);

  const fs::path current = home.path() / ".local/share/io.tornvale.desktop/logs/tornvale.ndjson";
  EXPECT_TRUE(fs::exists(log_record::archive_path(current, 3)));  // it did rotate, several times
  // An empty slot 10 proves that no archive has been dropped, which the full count below relies
  // on.
  EXPECT_FALSE(fs::exists(log_record::archive_path(current, 10)));

  const auto text = logger::read_app_logs({});
  ASSERT_TRUE(text.has_value()) << text.error();
  std::map<std::string, std::set<int>> seen;
  std::istringstream lines(*text);
  std::string line;
  std::size_t count = 0;
  while (std::getline(lines, line)) {
    const Json r = Json::parse(line, nullptr, false);
    ASSERT_FALSE(r.is_discarded()) << line;
    ASSERT_EQ(r.size(), 10u);
    // The insert reports false when the pair was already there, which catches a record that was
    // read twice.
    EXPECT_TRUE(seen[r["fields"]["writer"].get<std::string>()].insert(r["fields"]["seq"].get<int>()).second);
    ++count;
  }
  EXPECT_EQ(count, static_cast<std::size_t>((kThreads + kProcesses) * kPerWriter));
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(kThreads + kProcesses));
  for (const auto& [writer, seqs] : seen) EXPECT_EQ(seqs.size(), static_cast<std::size_t>(kPerWriter)) << writer;
}

}  // namespace
