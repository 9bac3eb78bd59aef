// The host's own log: its folder rules and the record it writes.

#include "nm/host_logger.h"

#include <gtest/gtest.h>

#include "support.h"

namespace {

using namespace nmhost_test;

TEST(HostLogFolder, FollowsTheEnvironment) {
  {
    // Both variables are set, and XDG_STATE_HOME wins.
    EnvGuard env{{"XDG_STATE_HOME", "/tmp/state"}, {"HOME", "/home/u"}};
    EXPECT_EQ(host_logger::log_folder(), fs::path("/tmp/state/io.tornvale.desktop"));
  }
  {
    // An empty value still counts as set: the result is a relative path, and HOME is not used in
    // its place.
    EnvGuard env{{"XDG_STATE_HOME", ""}};
    EXPECT_EQ(host_logger::log_folder(), fs::path("io.tornvale.desktop"));
  }
  {
    // Only a variable that is really unset leads to the default folder under HOME.
    EnvGuard env{{"XDG_STATE_HOME", std::nullopt}, {"HOME", "/home/u"}};
    EXPECT_EQ(host_logger::log_folder(), fs::path("/home/u/.local/state/io.tornvale.desktop"));
  }
  {
    EnvGuard env{{"XDG_STATE_HOME", std::nullopt}, {"HOME", std::nullopt}};
    EXPECT_EQ(host_logger::log_folder(), std::nullopt);
    // With no folder to write to, the call must simply return; the caller is given no error.
    host_logger::write("info", "nm.test", "Nothing to write to", nlohmann::json::object());
  }
}

TEST(HostLog, AppendsOneRecordPerCallInTheSharedForm) {
  TempDir dir;
  EnvGuard env{{"XDG_STATE_HOME", dir.path().string()}};
  // The fields are passed with b before a, and the text searched for below has them sorted.
  host_logger::write("info", "nm.one", "First", {{"b", 1}, {"a", true}});
  host_logger::write("warn", "nm.two", "Second", nlohmann::json::object());
  const auto text = read_file(dir.path() / "io.tornvale.desktop" / "tornvale.ndjson");
  ASSERT_TRUE(text);
  const auto records = read_log(dir.path() / "io.tornvale.desktop" / "tornvale.ndjson");
  ASSERT_EQ(records.size(), 2u);
  // Looking in the raw text checks key order and spacing, which comparing parsed JSON would not
  // notice.
  EXPECT_NE(text->find(R"("fields":{"a":true,"b":1},"level":"info","message":"First")"), std::string::npos) << *text;
  const auto& r = records[1];
  EXPECT_EQ(r.at("level"), "warn");
  EXPECT_EQ(r.at("event"), "nm.two");
  // The caller passes no source, so the logger itself fills it in.
  EXPECT_EQ(r.at("source"), "native_messaging_host");
  EXPECT_EQ(r.at("context"), nlohmann::json::object());
  EXPECT_EQ(r.at("schema_version"), 1);
  EXPECT_EQ(r.at("runtime"), (nlohmann::json{{"arch", "x86_64"}, {"desktop_shell", false}, {"os", "linux"}, {"release", true}}));
  EXPECT_EQ(r.at("app"), (nlohmann::json{{"identifier", "io.tornvale.desktop"}, {"name", "Tornvale"}, {"version", "1.26.0"}}));
}

TEST(HostLog, FolderThatCannotBeMadeWritesNothing) {
  TempDir dir;
  // A regular file stands where the state folder should be, so no folder can be created beneath
  // it. The record is lost without an error.
  write_file(dir.path() / "file", "");
  EnvGuard env{{"XDG_STATE_HOME", (dir.path() / "file").string()}};
  host_logger::write("info", "nm.one", "Lost", nlohmann::json::object());
  EXPECT_FALSE(fs::exists(dir.path() / "file" / "io.tornvale.desktop"));
}

}  // namespace

namespace {

TEST(HostLog, FullFileIsArchivedThenTheRecordAppended) {
  TempDir dir;
  EnvGuard env{{"XDG_STATE_HOME", dir.path().string()}};
  const fs::path current = dir.path() / "io.tornvale.desktop" / "tornvale.ndjson";
  // 31,457,280 is 30 x 1024 x 1024 bytes, and a file of exactly this size already rotates. Its
  // content is not JSON, so the single record read below can only have been written after the
  // rotation.
  write_file(current, std::string(31'457'280, 'x'));
  host_logger::write("info", "nm.after", "After rotation", nlohmann::json::object());
  // The archive's name is the full name of the log with the number and .gz added, so the .ndjson
  // ending is kept.
  EXPECT_TRUE(fs::exists(current.string() + ".1.gz"));
  const auto records = read_log(current);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("event"), "nm.after");
}

}  // namespace
