/*
 * Tests the application log from decoding an entry to exporting the whole text. An entry passes
 * through decoding and level normalisation, is appended as one JSON line to the current file, and
 * comes back through reading or export together with the gzip archives. The AppLog tests share the
 * paths `home`, `logs` and `current` of their fixture and mostly prepare the disk by hand before
 * one call. Error texts are compared in full, so a changed word counts as a failure. Steps that
 * alter the whole process, such as a new user id or a file-size limit, run in a child.
 */
#include <pwd.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "services/logger.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using log_record::archive_path;

// --- decoding ----------------------------------------------------------------

struct DecodeError {
  const char* name;
  const char* input;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup. Without it a case would be printed as the
// raw bytes of three pointers, which tell a reader nothing.
void PrintTo(const DecodeError& c, std::ostream* os) { *os << c.name; }

class DecodeErrors : public ::testing::TestWithParam<DecodeError> {};

// The input has to be valid JSON, since Json::parse runs first and would throw; what fails here is
// the shape of the entry. The ASSERT stops before error() is asked of a successful result.
TEST_P(DecodeErrors, AreWordedLikeTheJsonReader) {
  const auto decoded = logger::decode_app_log_entry(Json::parse(GetParam().input));
  ASSERT_FALSE(decoded.has_value());
  EXPECT_EQ(decoded.error(), GetParam().error);
}

// An object with neither event nor message reports the event, so the order of the checks is fixed
// too. In array form the length has to be exactly 6: three elements fail although the missing ones
// are optional in an object, and seven fail with a different wording than too few. The last
// argument turns each case's name into part of the test name, so names must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Entries, DecodeErrors,
    ::testing::Values(
        DecodeError{"missing_event_first", R"({})", "missing field `event`"},
        DecodeError{"missing_message", R"({"event":"a.b"})", "missing field `message`"},
        DecodeError{"event_not_text", R"({"event":5,"message":"m"})", "invalid type: integer `5`, expected a string"},
        DecodeError{"null_event", R"({"event":null,"message":"m"})", "invalid type: null, expected a string"},
        DecodeError{"level_not_text", R"({"event":"e","message":"m","level":true})",
                    "invalid type: boolean `true`, expected a string"},
        DecodeError{"source_not_text", R"({"event":"e","message":"m","source":1.5})",
                    "invalid type: floating point `1.5`, expected a string"},
        DecodeError{"message_sequence", R"({"event":"e","message":[]})", "invalid type: sequence, expected a string"},
        DecodeError{"text_entry", R"("entry")", "invalid type: string \"entry\", expected struct AppLogEntry"},
        DecodeError{"number_entry", R"(7)", "invalid type: integer `7`, expected struct AppLogEntry"},
        DecodeError{"null_entry", R"(null)", "invalid type: null, expected struct AppLogEntry"},
        DecodeError{"short_array", R"([null,"e","m"])", "invalid length 3, expected struct AppLogEntry with 6 elements"},
        DecodeError{"five_elements", R"([null,"e","m",null,null])",
                    "invalid length 5, expected struct AppLogEntry with 6 elements"},
        DecodeError{"empty_array", R"([])", "invalid length 0, expected struct AppLogEntry with 6 elements"},
        DecodeError{"seven_elements", R"([null,"e","m",null,null,null,1])",
                    "invalid length 7, expected fewer elements in array"},
        DecodeError{"array_event_not_text", R"([null,{},"m",null,null,null])", "invalid type: map, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

// The position decides the meaning: level, event, message, source, fields, context. Swapping two
// members of the text type would still decode, so event and message get different values here.
TEST(Decode, ArrayFormEqualsTheObjectForm) {
  const auto a = logger::decode_app_log_entry(Json::parse(R"([null,"e.v","msg",null,null,null])"));
  ASSERT_TRUE(a.has_value());
  EXPECT_FALSE(a->level);
  EXPECT_EQ(a->event, "e.v");
  EXPECT_EQ(a->message, "msg");
  EXPECT_FALSE(a->source);
  EXPECT_FALSE(a->fields);
  EXPECT_FALSE(a->context);
}

// A null level counts as absent, an unknown key is ignored, and fields and context take any JSON
// value, here a bare string and an array, not just objects.
TEST(Decode, OptionalFieldsNullsAndExtraKeys) {
  const auto e = logger::decode_app_log_entry(Json::parse(
      R"({"event":"e","message":"m","level":null,"source":"ui","fields":"text","context":[1],"extra":{}})"));
  ASSERT_TRUE(e.has_value());
  EXPECT_FALSE(e->level);
  EXPECT_EQ(e->source, "ui");
  EXPECT_EQ(e->fields, Json("text"));
  EXPECT_EQ(e->context, Json::parse("[1]"));
}

// Case is ignored and "warning" is shortened to "warn", but nothing is trimmed: "warn " with its
// blank is an unknown level and becomes "info", as do "fatal", the empty text and an absent level.
// An accented capital E is not folded to a plain "e" either.
TEST(Levels, Normalise) {
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {std::nullopt, "info"}, {"WARNING", "warn"}, {"WaRn", "warn"},   {"Error", "error"}, {"TRACE", "trace"},
      {"debug", "debug"},     {"info", "info"},    {" warn", "info"}, {"fatal", "info"},  {"", "info"},
      {"warn ", "info"},      {"\xc3\x89rror", "info"},
  };
  for (const auto& [level, expected] : cases) {
    EXPECT_EQ(logger::normalize_level(level), expected) << level.value_or("<absent>");
  }
}

// Looks at the path itself without following a link, and masks off the set-id and sticky bits so
// that the result compares with plain octal modes.
unsigned mode_of(const fs::path& path) {
  return static_cast<unsigned>(fs::symlink_status(path).permissions()) & 0777u;
}

// Sorted because a directory iterator gives its entries in no fixed order. Hidden names are
// included, so a leftover temporary file would show up in a comparison.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// --- the folder ----------------------------------------------------------------

class AppLog : public logtest::HomeLogFixture {
 protected:
  // Static, so that the lambda without captures that runs in a child process can call it as well.
  static logger::AppLogEntry entry(std::string event = "test.event") {
    return {std::nullopt, std::move(event), "message", std::nullopt, {}, {}};
  }
  // The home directory from the user database, which is the expected fallback when HOME is empty
  // or unset. An account without an entry gives an empty string.
  static std::string user_database_home() {
    const passwd* pw = ::getpwuid(::getuid());
    return pw ? pw->pw_dir : "";
  }
};

// XDG_DATA_HOME counts only when it is absolute: "relative/data" and "" both fall back to HOME
// plus .local/share. An empty HOME is treated like an unset one and leads on to the user database.
TEST_F(AppLog, FolderRules) {
  struct Case {
    std::optional<std::string> xdg, home;
    std::string expected;
  };
  const std::string h = home.path().string();
  const Case cases[] = {
      {"/srv/data", h, "/srv/data/io.tornvale.desktop/logs"},
      {"relative/data", h, h + "/.local/share/io.tornvale.desktop/logs"},
      {"", h, h + "/.local/share/io.tornvale.desktop/logs"},
      {std::nullopt, h, h + "/.local/share/io.tornvale.desktop/logs"},
      {std::nullopt, "", user_database_home() + "/.local/share/io.tornvale.desktop/logs"},
      {std::nullopt, std::nullopt, user_database_home() + "/.local/share/io.tornvale.desktop/logs"},
  };
  for (const auto& c : cases) {
    logtest::EnvGuard::set("XDG_DATA_HOME", c.xdg);
    logtest::EnvGuard::set("HOME", c.home);
    EXPECT_EQ(logger::resolve_log_dir({}).value(), c.expected) << c.xdg.value_or("<unset>");
    EXPECT_EQ(logger::get_app_log_path({}).value(), c.expected + "/tornvale.ndjson");
  }
}

TEST_F(AppLog, WithoutAnyHomeEveryOperationFails) {
  constexpr uid_t kUidWithoutEntry = 4'000'123;
  // Changing to another user id takes root, and an id that had an entry would supply a home
  // directory, so that resolving the folder would succeed.
  if (::getuid() != 0 || ::getpwuid(kUidWithoutEntry) != nullptr) GTEST_SKIP() << "needs root and a free uid";
  // Runs in a child because setuid called by root also gives up the saved id: the test process
  // could not get its rights back for the tests that follow.
  const auto answer = logtest::in_child([] {
    ::unsetenv("HOME");
    ::unsetenv("XDG_DATA_HOME");
    // _exit ends the child at once, without running the exit handlers it inherited from the test
    // process.
    if (::setuid(kUidWithoutEntry) != 0) ::_exit(1);
    // Four entry points, four errors, one per line. All must stop at the folder with the same
    // text, before any of them touches a file.
    return logger::append_app_log({}, entry()).error() + "\n" + logger::read_app_logs({}).error() + "\n" +
           logger::get_app_log_path({}).error() + "\n" + logger::export_app_logs_to_path({}, "/tmp/x").error();
  });
  const std::string e = "Failed to resolve app log dir: unknown path";
  EXPECT_EQ(answer.text, e + "\n" + e + "\n" + e + "\n" + e);
}

TEST_F(AppLog, PathNeedsNothingOnDiskAndReplacesBadBytes) {
  EXPECT_EQ(logger::get_app_log_path({}).value(), current.string());
  EXPECT_FALSE(fs::exists(logs));
  // The byte 0xff never occurs in UTF-8. The returned text carries U+FFFD (ef bf bd) in its place,
  // so it can differ from the path's real bytes.
  logtest::EnvGuard::set("XDG_DATA_HOME", "/tmp/bad\xff");
  EXPECT_EQ(logger::get_app_log_path({}).value(), "/tmp/bad\xef\xbf\xbd/io.tornvale.desktop/logs/tornvale.ndjson");
}

// --- appending -----------------------------------------------------------------

TEST_F(AppLog, FirstAppendCreatesTheFolderAndTheFile) {
  // The keys of `fields` are given as b, a on purpose; the record must hold them sorted.
  logger::AppLogEntry e{"WARNING", "ui.clicked", "Clicked", std::nullopt, Json::parse(R"({"b":1,"a":2})"),
                        std::nullopt};
  ASSERT_TRUE(logger::append_app_log({}, e).has_value());
  const std::string text = logtest::read_file(current);
  ASSERT_EQ(text.back(), '\n');
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  const Json record = Json::parse(text);
  EXPECT_EQ(record["level"], "warn");
  // An absent source is written as null, whereas an absent context becomes an empty object.
  EXPECT_EQ(record["source"], nullptr);
  EXPECT_EQ(record["context"], Json::object());
  // Searched in the raw text, because comparing parsed objects would not reveal the order of the
  // keys.
  EXPECT_NE(text.find(R"("fields":{"a":2,"b":1})"), std::string::npos);
  EXPECT_EQ(record["app"], Json::parse(R"({"identifier":"io.tornvale.desktop","name":"Tornvale","version":"1.26.0"})"));
  EXPECT_FALSE(fs::exists(archive_path(current, 1)));
}

// The records tell what the user did and when. Other users read none of them:
// not in a fresh home, not after a rotation, not in a folder an earlier version
// left readable; the folders above the log's are left as they are.
TEST_F(AppLog, FilesAndFolderAreTheOwnersAlone) {
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  // With a limit of one byte the first record already fills the file, so this append rotates.
  // Afterwards the current file, archive 1 and the lock file all exist and can be checked.
  ASSERT_TRUE(logger::append_app_log({}, entry(), /*rotate_at=*/1).has_value());
  EXPECT_EQ(mode_of(logs), 0700u);
  for (const fs::path& file : {current, archive_path(current, 1), fs::path(current.native() + ".lock")}) {
    EXPECT_EQ(mode_of(file), 0600u) << file;
  }

  // Starts over with a folder and a file open to others. The modes are set explicitly because
  // those given at creation depend on the umask.
  fs::remove_all(logs);
  fs::create_directories(logs);
  fs::permissions(logs, fs::perms(0755));
  logtest::write_file(current, "earlier\n");
  fs::permissions(current, fs::perms(0644));
  fs::permissions(logs.parent_path(), fs::perms(0755));
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  EXPECT_EQ(mode_of(logs), 0700u);
  EXPECT_EQ(mode_of(current), 0600u);
  // Tightening stops at the log's own folder; its parent may be shared with other data and keeps
  // its mode.
  EXPECT_EQ(mode_of(logs.parent_path()), 0755u);
}

TEST_F(AppLog, AppendFailures) {
  // Comes first, while .local does not exist yet: a regular file in that place makes creating the
  // folders below it fail.
  logtest::write_file(home.path() / ".local", "a file where a folder belongs");
  EXPECT_EQ(logger::append_app_log({}, entry()).error(), "Failed to create app log dir: Not a directory (os error 20)");
  fs::remove(home.path() / ".local");

  // Makes a folder with the log file's own name, so the folder step succeeds and opening is what
  // fails.
  fs::create_directories(current);
  EXPECT_EQ(logger::append_app_log({}, entry()).error(), "Failed to open log file: Is a directory (os error 21)");
  fs::remove(current);

  // /dev/full can be opened but refuses every write with "no space left", which brings the append
  // past opening and into the write error.
  fs::create_symlink("/dev/full", current);
  EXPECT_EQ(logger::append_app_log({}, entry()).error(),
            "Failed to write log entry: No space left on device (os error 28)");
}

// --- reading -------------------------------------------------------------------

TEST_F(AppLog, ReadsArchivesOldestFirstThenTheCurrentFile) {
  fs::create_directories(logs);
  // Higher numbers are older, so archive 2 comes before archive 1. A line feed is added to an
  // archive that lacks one, or "two" and "one" would run together on one line; "one\n" gets no
  // second one, and the current file's text is left as it ends.
  logtest::write_file(archive_path(current, 2), logtest::gzip("two, no final line feed"));
  logtest::write_file(archive_path(current, 1), logtest::gzip("one\n"));
  logtest::write_file(current, "current, none either");
  EXPECT_EQ(logger::read_app_logs({}).value(), "two, no final line feed\none\ncurrent, none either");
}

// One bad archive must not cost the user the others: it is left out whole and the read still
// succeeds. What remains is a bare line feed from archive 10, "good\n" from 4 and the text of 3
// with its line feed added.
TEST_F(AppLog, ReadSkipsDamagedArchives) {
  fs::create_directories(logs);
  const std::string good = logtest::gzip("good\n");
  logtest::write_file(archive_path(current, 10), logtest::gzip(""));                     // a single line feed
  logtest::write_file(archive_path(current, 9), "");                                     // empty file
  logtest::write_file(archive_path(current, 8), "not gzip at all");                      // corrupt
  // The cut falls into the eight-byte gzip trailer, so the text itself is complete. The archive is
  // dropped all the same, since its checksum and length can no longer be confirmed.
  logtest::write_file(archive_path(current, 7), good.substr(0, good.size() - 3));        // cut short
  logtest::write_file(archive_path(current, 6), logtest::gzip("bad \xff utf-8\n"));      // not UTF-8
  fs::create_directory(archive_path(current, 5));                                        // unreadable
  logtest::write_file(archive_path(current, 4), good + logtest::gzip("second member\n"));  // first member only
  logtest::write_file(archive_path(current, 3), logtest::gzip("\xc3\xa9t\xc3\xa9"));
  EXPECT_EQ(logger::read_app_logs({}).value(), "\ngood\n\xc3\xa9t\xc3\xa9\n");
}

TEST_F(AppLog, ReadWithoutAnyFileIsEmptyAndInvalidCurrentFails) {
  EXPECT_EQ(logger::read_app_logs({}).value(), "");
  EXPECT_FALSE(fs::exists(logs));  // reading creates nothing

  fs::create_directories(logs);
  // The bytes c0 af are an overlong form that UTF-8 forbids. In an archive this would be skipped,
  // but in the current file it makes the whole read fail.
  logtest::write_file(current, "ok\n\xc0\xaf\n");
  EXPECT_EQ(logger::read_app_logs({}).error(), "Failed to read app log file: stream did not contain valid UTF-8");
  fs::remove(current);
  fs::create_directory(current);
  EXPECT_EQ(logger::read_app_logs({}).error(), "Failed to read app log file: Is a directory (os error 21)");
}

// --- export --------------------------------------------------------------------

TEST_F(AppLog, ExportWritesThePlainText) {
  ASSERT_TRUE(logger::append_app_log({}, entry("first")).has_value());
  ASSERT_TRUE(logger::append_app_log({}, entry("second")).has_value());
  const fs::path target = home.path() / "logs.ndjson";
  ASSERT_TRUE(logger::export_app_logs_to_path({}, target.string()).has_value());
  EXPECT_EQ(logtest::read_file(target), logtest::read_file(current));
  EXPECT_EQ(mode_of(target), 0600u);
  // The .local folder holds the log itself. Anything else beside the target would be a remnant of
  // the export.
  EXPECT_EQ(names_in(home.path()), (std::vector<std::string>{".local", "logs.ndjson"})) << "no temporary file left";
}

// A link that bears the chosen name leads elsewhere: the export replaces the
// link with its own file and leaves the file it points to as it was.
TEST_F(AppLog, ExportReplacesALinkInsteadOfFollowingIt) {
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  const std::string log_text = logtest::read_file(current);
  const fs::path out = home.path() / "chosen";
  fs::create_directory(out);
  const fs::path outside = home.path() / "outside.txt";
  logtest::write_file(outside, "not a log");
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, out / "sym.ndjson");
  fs::create_hard_link(outside, out / "hard.ndjson");
  // This link points below a regular file, so nothing could ever be written through it. The export
  // succeeds only if it puts its own file in the link's place.
  fs::create_symlink(outside / "below-a-file", out / "dangling.ndjson");

  for (const char* name : {"sym.ndjson", "hard.ndjson", "dangling.ndjson"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(logger::export_app_logs_to_path({}, (out / name).string()).has_value());
    EXPECT_FALSE(fs::is_symlink(out / name));
    EXPECT_EQ(logtest::read_file(out / name), log_text);
    EXPECT_EQ(mode_of(out / name), 0600u);
  }
  EXPECT_EQ(logtest::read_file(outside), "not a log");
  EXPECT_EQ(mode_of(outside), 0644u);
  // Was 2 while hard.ndjson shared the file. A count of 1 shows that the name was given a new file
  // and the shared content was not overwritten.
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"dangling.ndjson", "hard.ndjson", "sym.ndjson"}));
}

// A write that fails midway (here the file-size limit, which binds root too).
// The process keeps the signal's default, which would kill it halfway and leave
// a plain-text copy of the log behind.
TEST_F(AppLog, ExportOverAFileSizeLimitFailsAndLeavesNothing) {
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  const fs::path out = home.path() / "chosen";
  fs::create_directory(out);
  logtest::write_file(out / "logs.ndjson", "earlier");
  const auto answer = logtest::in_child([&] {
    std::signal(SIGXFSZ, SIG_DFL);
    // One record is longer than 16 bytes, so the export hits the limit before its text is
    // complete. The limit stays confined to the child.
    const rlimit limit{16, 16};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto exported = logger::export_app_logs_to_path({}, (out / "logs.ndjson").string());
    return exported ? std::string("<exported>") : exported.error();
  });
  // If the signal had killed the child, there would be no error text to compare, so this is
  // checked first and names the signal.
  EXPECT_TRUE(answer.exited) << "killed by signal " << answer.signal;
  EXPECT_EQ(answer.text, "Failed to export logs: File too large (os error 27)");
  EXPECT_EQ(logtest::read_file(out / "logs.ndjson"), "earlier");
  EXPECT_EQ(names_in(out), std::vector<std::string>{"logs.ndjson"}) << "nothing half-written is left";
}

TEST_F(AppLog, ExportErrors) {
  // No log exists yet, and still the path is what gets reported: it is checked before the log is
  // read. U+3000 is a wide space, so blank is meant in the Unicode sense.
  EXPECT_EQ(logger::export_app_logs_to_path({}, " \t\n\u3000").error(), "Export path cannot be empty");
  EXPECT_EQ(logger::export_app_logs_to_path({}, (home.path() / "x").string()).error(), "No logs available");
  fs::create_directories(logs);
  // A log of nothing but white space counts as no log, and the failed export must not leave an
  // empty target behind.
  logtest::write_file(current, " \n\t\n");
  EXPECT_EQ(logger::export_app_logs_to_path({}, (home.path() / "x").string()).error(), "No logs available");
  EXPECT_FALSE(fs::exists(home.path() / "x"));

  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  logtest::write_file(home.path() / "file", "x");
  // The folder is the user's choice: one that is missing, or no folder, is not made.
  for (const fs::path& target : {home.path() / "file" / "out.ndjson", home.path() / "new" / "folder" / "out.ndjson"}) {
    EXPECT_EQ(logger::export_app_logs_to_path({}, target.string()).error(), "Export directory does not exist");
  }
  EXPECT_FALSE(fs::exists(home.path() / "new"));
  // The trailing slash leaves no file name: the target is the home folder itself, which exists, so
  // the failure comes from the export step and not from the check for a missing folder.
  EXPECT_EQ(logger::export_app_logs_to_path({}, home.path().string() + "/").error(),
            "Failed to export logs: Is a directory (os error 21)");

  // Export goes through the same reading rules, so a current file with invalid text fails with the
  // reader's own message.
  logtest::write_file(current, "\xff");
  EXPECT_EQ(logger::export_app_logs_to_path({}, (home.path() / "y").string()).error(),
            "Failed to read app log file: stream did not contain valid UTF-8");
}

// White space matters only for deciding whether the path is blank. Trimming the name itself would
// write to a file the user did not choose.
TEST_F(AppLog, ExportTargetIsTakenUntrimmed) {
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  const std::string target = (home.path() / " padded ").string();
  ASSERT_TRUE(logger::export_app_logs_to_path({}, target).has_value());
  EXPECT_TRUE(fs::exists(target));
}

}  // namespace
