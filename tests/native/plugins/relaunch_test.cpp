#include "shell/relaunch.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

TEST(Relaunch, StartsTheSameExecutableAgainWithItsArgumentsInTheSameProcessWithoutItsDescriptors) {
  const auto dir = std::filesystem::temp_directory_path() / ("relaunch-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto out = dir / "record";
  ::setenv("RELAUNCH_PROBE_OUT", out.c_str(), 1);
  ::unsetenv("RELAUNCH_PROBE_AGAIN");

  std::vector<std::string> args = {RELAUNCH_PROBE, "with space", "--flag=1", ""};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, RELAUNCH_PROBE, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ::unsetenv("RELAUNCH_PROBE_OUT");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  std::ifstream record(out);
  std::vector<std::string> lines;
  for (std::string line; std::getline(record, line);) lines.push_back(line);
  std::filesystem::remove_all(dir);

  const std::string expected = std::to_string(pid) + "|" RELAUNCH_PROBE "|with space|--flag=1|";
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], expected);
  EXPECT_EQ(lines[1], expected);  // the same process, started anew, fd 9 closed
}

}  // namespace
