/*
 * Tests the shell's log plug-in with this program's settings, from the format of a record to the
 * files it ends up in. Starting the plug-in installs the logger that later log calls reach; each
 * record is formatted once as a JSON line and goes to standard output and two files until the
 * plug-in is destroyed. The RotatingFiles tests drive the file target directly through open, write
 * and dated_copies, with limits of a few bytes and names prepared in advance. The last test sends
 * the page's `log` command through the plug-in and reads the resulting file. The tests that write
 * files work in temporary folders.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "app/log_plugin.h"
#include "test_support.h"
#include "support/router_call.h"

namespace {

using namespace test_host;

namespace fs = std::filesystem;
using Json = nlohmann::json;
using shell::log::Level;
using shell::log::Metadata;
using shell::log::RotatingFile;

// Standard output of the process while `f` runs.
template <typename F>
std::string capture_stdout(F&& f) {
  // Text buffered before the switch belongs to the real output; without this flush it would end up
  // in the captured file.
  std::fflush(stdout);
  logtest::TempDir dir;
  const fs::path file = dir.path() / "stdout";
  // Keeps a second descriptor for the real output, since dup2 closes what descriptor 1 referred
  // to.
  const int saved = ::dup(1);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ::dup2(fd, 1);
  ::close(fd);
  f();
  // Has to happen while descriptor 1 still leads to the file, or whatever `f` left in the buffer
  // would go to the real output and be missing from the result.
  std::fflush(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  return logtest::read_file(file);
}

TEST(LogFormat, IsTheRecordOfTheRuntime) {
  const std::string line = app::log_record_format("window created", Metadata{Level::warn, "shell::window", "src/w.cpp", 42});
  // The formatter returns the record without a line feed; the targets add it. A line feed inside
  // would split one record into two lines.
  ASSERT_EQ(line.find('\n'), std::string::npos);
  const Json r = Json::parse(line);
  EXPECT_EQ(r["level"], "warn");
  EXPECT_EQ(r["event"], "runtime.log");
  EXPECT_EQ(r["message"], "window created");
  EXPECT_EQ(r["source"], "shell::window");
  EXPECT_EQ(r["context"], Json::object());
  EXPECT_EQ(r["runtime"]["desktop_shell"], true);
  const std::string expected_prefix =
      "{\"app\":{\"identifier\":\"io.tornvale.desktop\",\"name\":\"Tornvale\",\"version\":\"1.26.0\"},"
      "\"context\":{},\"event\":\"runtime.log\",\"fields\":{\"file\":\"src/w.cpp\",\"line\":42},\"level\":\"warn\","
      "\"message\":\"window created\","
      "\"runtime\":{\"arch\":\"x86_64\",\"desktop_shell\":true,\"os\":\"linux\",\"release\":true},"
      "\"schema_version\":1,\"source\":\"shell::window\",\"timestamp\":\"";
  // Compares the raw text, which also fixes the sorted order of the keys. The prefix ends where
  // the timestamp begins, because that differs on each run.
  EXPECT_EQ(line.substr(0, expected_prefix.size()), expected_prefix);
}

// A missing file or line keeps its key with a null value, so readers of the log find the same keys
// in each record.
TEST(LogFormat, UnknownLocationIsNull) {
  const Json r = Json::parse(app::log_record_format("m", Metadata{Level::error, "t", nullptr, std::nullopt}));
  EXPECT_EQ(r["fields"], Json::parse(R"({"file":null,"line":null})"));
  EXPECT_EQ(r["level"], "error");
}

TEST(LogPluginSettings, AreTheProgramsChoices) {
  const auto s = app::log_plugin_settings();
  // An ASSERT, because the checks below index the three targets.
  ASSERT_EQ(s.targets.size(), 3u);
  EXPECT_EQ(s.targets[0].kind, shell::log::Target::Kind::standard_output);
  EXPECT_EQ(s.targets[1].kind, shell::log::Target::Kind::log_dir);
  EXPECT_FALSE(s.targets[1].file_name);  // named after the application
  EXPECT_EQ(s.targets[2].file_name, "tornvale-plugin");
  // 30 * 1024 * 1024 bytes, that is 30 MiB.
  EXPECT_EQ(s.max_file_size, 31'457'280u);
  EXPECT_EQ(s.keep_files, 10u);
  EXPECT_EQ(s.level, Level::info);
}

// The target without a file name of its own uses the name passed to start, hence Tornvale.log. The
// debug call is below the level `info` and must be missing from all three outputs, which is why
// exactly one line is expected.
TEST(LogPlugin, SameLineOnEveryTargetAndDebugNowhere) {
  logtest::TempDir dir;
  auto plugin = shell::log::plugin(app::log_plugin_settings());
  const std::string out = capture_stdout([&] {
    plugin->start(dir.path(), "Tornvale");
    shell::log::log(Level::debug, "updater", "dropped", nullptr, std::nullopt);
    shell::log::log_here(Level::warn, "updater", "kept");
  });
  const std::string a = logtest::read_file(dir.path() / "Tornvale.log");
  const std::string b = logtest::read_file(dir.path() / "tornvale-plugin.log");
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
  EXPECT_EQ(out, a);
  EXPECT_EQ(out, b);
  const Json r = Json::parse(out);
  EXPECT_EQ(r["message"], "kept");
  // log_here fills in the place of the call, so the file recorded is this test and not the
  // logger's own source.
  EXPECT_TRUE(r["fields"]["file"].get<std::string>().ends_with("log_plugin_test.cpp"));
  EXPECT_TRUE(r["fields"]["line"].is_number_unsigned());

  plugin.reset();  // no logger installed any more: nothing is written, nothing breaks
  shell::log::log(Level::error, "x", "after", nullptr, std::nullopt);
  EXPECT_EQ(logtest::read_file(dir.path() / "Tornvale.log"), a);
}

unsigned mode_of(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions()) & 0777u; }

// The plug-in's files lie beside the application log and are kept as it is:
// for the owner alone, also where an earlier version left them readable.
TEST(LogPlugin, FilesAndFolderAreTheOwnersAlone) {
  logtest::TempDir dir;
  const fs::path logs = dir.path() / "io.tornvale.desktop" / "logs";
  // Creates just the parent, so that in the first pass the plug-in has to make the log folder
  // itself.
  fs::create_directories(logs.parent_path());
  fs::permissions(logs.parent_path(), fs::perms(0755));
  // The order matters: the second pass loosens the modes of the folder and file that the first one
  // created. The plug-in lives inside the loop body, so the first logger is gone before the second
  // starts.
  for (const bool earlier : {false, true}) {
    SCOPED_TRACE(earlier ? "left by an earlier version" : "fresh");
    if (earlier) {
      fs::permissions(logs, fs::perms(0755));
      fs::permissions(logs / "Tornvale.log", fs::perms(0644));
    }
    auto plugin = shell::log::plugin(app::log_plugin_settings());
    (void)capture_stdout([&] {
      plugin->start(logs, "Tornvale");
      shell::log::log(Level::info, "updater", "kept", nullptr, std::nullopt);
    });
    EXPECT_EQ(mode_of(logs), 0700u);
    EXPECT_EQ(mode_of(logs / "Tornvale.log"), 0600u);
    EXPECT_EQ(mode_of(logs / "tornvale-plugin.log"), 0600u);
    EXPECT_EQ(mode_of(logs.parent_path()), 0755u);
  }
}

class RotatingFiles : public ::testing::Test {
 protected:
  logtest::TempDir dir;
  // Copies dated from 1 January 2020 on, one per day, so that copy n bears day n. The name's order
  // is also the order of age, and a count above 31 would give dates that do not exist.
  void make_copies(int count) {
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "Tornvale_2020-01-%02d_00-00-00.log", i + 1);
      logtest::write_file(dir.path() / name, "old");
    }
  }
};

TEST_F(RotatingFiles, AFullFileIsRotatedAtOpenAndCopiesBeyondTenGo) {
  make_copies(12);
  // Exactly 100 bytes with a limit of 100: a file that has reached the limit already counts as
  // full when it is opened.
  logtest::write_file(dir.path() / "Tornvale.log", std::string(100, 'x'));
  logtest::write_file(dir.path() / "Tornvale_.log", "no date: not a copy");
  logtest::write_file(dir.path() / "Other_2020-01-01_00-00-00.log", "another target");
  RotatingFile file(dir.path(), "Tornvale", 100, 10);
  ASSERT_TRUE(file.open());
  EXPECT_EQ(fs::file_size(file.path()), 0u);
  const auto copies = file.dated_copies();
  // The 12 prepared copies and the one just made are 13; the three oldest, of 1 to 3 January, are
  // deleted. The list runs from oldest to newest, so the front is 4 January.
  ASSERT_EQ(copies.size(), 10u);
  // The newest (today's) copy holds the old text; the nine newest 2020 copies stay.
  EXPECT_EQ(copies.front().filename(), "Tornvale_2020-01-04_00-00-00.log");
  EXPECT_EQ(logtest::read_file(copies.back()), std::string(100, 'x'));
  EXPECT_TRUE(fs::exists(dir.path() / "Tornvale_.log"));
  EXPECT_TRUE(fs::exists(dir.path() / "Other_2020-01-01_00-00-00.log"));
}

// 99 bytes are under the limit of 100, so the file stays as it is. Pruning does not depend on a
// rotation: of 11 copies the oldest goes at open.
TEST_F(RotatingFiles, BelowTheLimitAtOpenOnlyPrunes) {
  make_copies(11);
  logtest::write_file(dir.path() / "Tornvale.log", std::string(99, 'x'));
  RotatingFile file(dir.path(), "Tornvale", 100, 10);
  ASSERT_TRUE(file.open());
  EXPECT_EQ(fs::file_size(file.path()), 99u);
  EXPECT_EQ(file.dated_copies().size(), 10u);
  EXPECT_EQ(file.dated_copies().front().filename(), "Tornvale_2020-01-02_00-00-00.log");
}

TEST_F(RotatingFiles, ALineThatWouldPassTheLimitGoesIntoANewFile) {
  RotatingFile file(dir.path(), "Tornvale", 10, 10);
  ASSERT_TRUE(file.open());
  // Reaching the limit is allowed, passing it is not: 10 of 10 bytes stay in place. The next line
  // would make 12, so the full file is set aside first and the new one starts with "a\n".
  file.write("0123456789");  // exactly the limit, into an empty file
  file.write("a\n");         // would pass it
  EXPECT_EQ(logtest::read_file(file.path()), "a\n");
  const auto copies = file.dated_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(logtest::read_file(copies[0]), "0123456789");
  // Tornvale_YYYY-MM-DD_HH-MM-SS.log
  const std::string name = copies[0].filename().string();
  // The check of the length protects the fixed positions below. "Tornvale_" takes indexes 0 to 8
  // and the year 9 to 12, which puts the dashes of the date at 13 and 16, the underscore at 19 and
  // the dashes of the time at 22 and 25.
  ASSERT_EQ(name.size(), std::string("Tornvale_2026-03-01_09-05-07.log").size());
  for (const std::size_t i : {13u, 16u, 22u, 25u}) EXPECT_EQ(name[i], '-') << name;
  EXPECT_EQ(name[19], '_');

  // A second rotation in the same second moves the first copy aside.
  file.write("bcdefghij\n");
  // Still one dated copy means that both rotations fell into the same second. If the clock moved
  // on between them there are two copies and no .bak, so the check is skipped. A .bak file is not
  // counted as a dated copy.
  if (file.dated_copies().size() == 1u) {
    EXPECT_EQ(logtest::read_file(copies[0].string() + ".bak"), "0123456789");
  }
  EXPECT_EQ(logtest::read_file(file.path()), "bcdefghij\n");

  // An oversized line into an empty file is still written.
  RotatingFile big(dir.path(), "big", 4, 10);
  ASSERT_TRUE(big.open());
  // 17 bytes against a limit of 4. Rotating an empty file would gain nothing, so the limit gives
  // way rather than the record.
  big.write("longer than four\n");
  EXPECT_EQ(logtest::read_file(big.path()), "longer than four\n");
}

// Dated names of every second from a moment ago to well past the test's end, so
// that whichever second a rotation falls into, its name is the one prepared.
std::vector<fs::path> dated_names_around_now(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  const std::time_t now = std::time(nullptr);
  for (std::time_t t = now - 1; t <= now + 60; ++t) {
    std::tm tm{};
    // The stamps are in UTC and must match those of a rotation. Names made from local time would
    // miss them on most machines, and the rotation would find its name free.
    gmtime_r(&t, &tm);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d_%H-%M-%S", &tm);
    out.push_back(dir / (name + "_" + stamp + ".log"));
  }
  return out;
}

// A name that a rename cannot take, not even for root: a folder with something in it.
void block(const fs::path& path) {
  fs::create_directory(path);
  // The content is what makes the name refuse: a folder can be renamed onto an empty folder, so
  // without this file a blocked dated name could still be moved onto its blocked .bak.
  logtest::write_file(path / "keep", "");
}

// The lines a file target is given, each long enough to call for a rotation.
std::vector<std::string> lines(int count) {
  std::vector<std::string> out;
  // Each line has 49 bytes for a one-digit number. With a limit of 64 a second line would make 98,
  // so each write after the first calls for a rotation.
  for (int i = 0; i < count; ++i) out.push_back("record " + std::to_string(i) + std::string(40, '.') + "\n");
  return out;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += p;
  return out;
}

// Losing records is worse than passing the size limit: when the full file cannot be set aside,
// writing goes on in it. Copies that already hold the needed names must not be overwritten to make
// room.
TEST_F(RotatingFiles, ARotationThatCannotBeMadeKeepsEveryRecord) {
  struct Case {
    const char* what;
    const char* dated;  // what already holds the dated name: a file's text, or null for a blocked name
    const char* bak;    // the same for the dated name + ".bak"
  };
  const Case cases[] = {
      {"the dated name and its .bak are blocked", nullptr, nullptr},
      {"an older copy that cannot be moved aside", "older copy\n", nullptr},
      {"an older copy whose .bak is taken by another copy", "older copy\n", "oldest copy\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    logtest::TempDir here;
    const auto names = dated_names_around_now(here.path(), "Tornvale");
    for (const auto& dated : names) {
      const fs::path bak = dated.string() + ".bak";
      // A null text stands for a blocked name, here and for the .bak below.
      c.dated ? logtest::write_file(dated, c.dated) : block(dated);
      c.bak ? logtest::write_file(bak, c.bak) : block(bak);
    }
    // Keeps up to 1000 copies because the prepared names look like real ones. With a limit of 10,
    // opening the file would prune most of them and free the names that the rotation should find
    // taken.
    RotatingFile file(here.path(), "Tornvale", 64, 1000);
    ASSERT_TRUE(file.open());
    const auto written = lines(5);
    for (const auto& line : written) file.write(line);

    // Five lines call for four rotations, all of which fail, so the file holds all 245 bytes in
    // the order written.
    EXPECT_EQ(logtest::read_file(file.path()), joined(written));
    for (const auto& dated : names) {
      const fs::path bak = dated.string() + ".bak";
      if (c.dated) {
        EXPECT_EQ(logtest::read_file(dated), c.dated) << dated;
      }
      if (c.bak) {
        EXPECT_EQ(logtest::read_file(bak), c.bak) << bak;
      }
    }
  }
}

// Takes away root's right to write anywhere (the checks of a read-only folder
// apply to root otherwise not at all) by acting as "nobody" on `dir`, its own.
class Unprivileged {
 public:
  // Does nothing when the test is not run by root, since the permission checks then apply anyway.
  explicit Unprivileged(const fs::path& dir) {
    if (::geteuid() != 0) return;
    constexpr uid_t kNobody = 65534;
    EXPECT_EQ(::chown(dir.c_str(), kNobody, kNobody), 0);
    // The group goes first: once the effective user is no longer root, the process may not change
    // its group. Only the effective ids change, so the saved ones allow the way back.
    dropped_ = ::setegid(kNobody) == 0 && ::seteuid(kNobody) == 0;
    EXPECT_TRUE(dropped_) << "cannot act as an unprivileged user";
  }
  ~Unprivileged() {
    if (!dropped_) return;
    // The reverse order of the constructor: root's user id has to be back before the group can be
    // set.
    EXPECT_EQ(::seteuid(0), 0);
    EXPECT_EQ(::setegid(0), 0);
  }
  // A copy would restore the ids a second time, possibly while the other object still relies on
  // them being dropped.
  Unprivileged(const Unprivileged&) = delete;
  Unprivileged& operator=(const Unprivileged&) = delete;

 private:
  bool dropped_ = false;
};

TEST_F(RotatingFiles, AFolderThatBecameReadOnlyKeepsEveryRecordAndTheNextWriteRotates) {
  // A local of the test body, so root's rights are back before the fixture removes its temporary
  // folder.
  Unprivileged as_user(dir.path());
  const fs::path logs = dir.path() / "logs";
  fs::create_directory(logs);
  RotatingFile file(logs, "Tornvale", 64, 10);
  ASSERT_TRUE(file.open());
  // Done after open, because a read-only folder refuses new names and renames but not writes to a
  // file that is already open.
  ASSERT_EQ(::chmod(logs.c_str(), 0555), 0);
  // The folder must really refuse new names, or this test proves nothing.
  const int probe = ::open((logs / "probe").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (probe >= 0) ::close(probe);
  ASSERT_LT(probe, 0);

  const auto before = lines(4);
  // 196 bytes in all against a limit of 64. The attempts to rotate fail, and each line still lands
  // in the open file.
  for (const auto& line : before) file.write(line);
  EXPECT_EQ(logtest::read_file(file.path()), joined(before));
  EXPECT_TRUE(file.dated_copies().empty());

  ASSERT_EQ(::chmod(logs.c_str(), 0755), 0);
  // The file is still over its limit, so this write tries again and now succeeds. A failed
  // rotation must therefore not switch off later ones; all four earlier lines move into the one
  // copy.
  file.write("next\n");
  const auto copies = file.dated_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(logtest::read_file(copies[0]), joined(before));
  EXPECT_EQ(logtest::read_file(file.path()), "next\n");
}

// --- the page's command ----------------------------------------------------------

TEST(LogCommand, WritesThePagesRecordAndRejectsBadArguments) {
  logtest::TempDir dir;
  auto settings = app::log_plugin_settings();
  // The first target is standard output, as the settings test establishes.
  settings.targets.erase(settings.targets.begin());  // keep the test's output clean
  auto plugin = shell::log::plugin(std::move(settings));
  plugin->start(dir.path(), "Tornvale");
  TestApp app(app::config::build_context());
  TestWindow window(app);

  const auto call = [&](const Json& args) {
    auto reply = std::make_shared<RecordingReply>();
    shell::PluginCall c{"log", args, window, nullptr, nullptr, reply};
    // True means that the command is known, even if its arguments are bad; those are reported
    // through the reply's error.
    EXPECT_TRUE(plugin->invoke(c));
    return reply;
  };
  EXPECT_EQ(call(Json{{"level", 4}, {"message", "from page"}, {"file", "app.js"}, {"line", 7}})->value, Json(nullptr));
  // Level 2 is debug on the page's scale from 1 to 5. The page gets the same null reply as for a
  // record that is written, though this one is dropped.
  EXPECT_EQ(call(Json{{"level", 2}, {"message", "debug from page"}})->value, Json(nullptr));
  EXPECT_EQ(call(Json{{"level", 9}, {"message", "m"}})->error,
            Json("invalid args `level` for command `log`: expected a log level from 1 (trace) to 5 (error)"));
  EXPECT_EQ(call(Json{{"level", 3}})->error,
            Json("invalid args `message` for command `log`: command log missing required key message"));
  EXPECT_EQ(call(Json{{"message", "m"}})->error,
            Json("invalid args `level` for command `log`: command log missing required key level"));
  EXPECT_EQ(call(Json{{"level", 3}, {"message", 5}})->error,
            Json("invalid args `message` for command `log`: expected a string"));
  EXPECT_EQ(call(Json{{"level", 4}, {"message", "m"}, {"line", 4294967297}})->error,
            Json("invalid args `line` for command `log`: expected an integer from 0 to 4294967295"));

  auto reply = std::make_shared<RecordingReply>();
  const Json args = Json::object();
  shell::PluginCall other{"other", args, window, nullptr, nullptr, reply};
  // An unknown command is declined by the return value.
  EXPECT_FALSE(plugin->invoke(other));

  const std::string text = logtest::read_file(dir.path() / "Tornvale.log");
  // Of all these calls only the first leaves a line: the debug record is filtered out and the
  // rejected ones write nothing.
  ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const Json r = Json::parse(text);
  EXPECT_EQ(r["level"], "warn");
  EXPECT_EQ(r["source"], "webview:main");
  EXPECT_EQ(r["fields"], Json::parse(R"({"file":"app.js","line":7})"));
}

}  // namespace
