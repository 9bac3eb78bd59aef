/*
 * Exercises the cleaning of file names, the decoding of the file list and the writing of the
 * files, the last against real temporary folders. The fsync defined here is called in place of the
 * C library's: it notes in a shared list what a folder holds when it is synced, then makes the
 * real system call. That list grows across tests, so the sync test clears it before each export it
 * examines. Writing tests compare the answer with what is on disk, including the full list of
 * names, so that a leftover temporary file shows up.
 */
#include "services/export_files.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

// Every folder that the code under test syncs, with the names it held at that
// moment; the call itself goes on to the system.
namespace {
// Device and inode together identify the folder, whatever path or link it was opened through.
struct FolderSync {
  dev_t dev;
  ino_t ino;
  std::vector<std::string> names;
};
// The list is built on first use, so a sync made during start-up finds it ready.
std::vector<FolderSync>& folder_syncs() {
  static std::vector<FolderSync> syncs;
  return syncs;
}
}  // namespace

// C linkage gives this the name the code under test calls. When fstat fails nothing is noted, and
// the system call below reports the error for the bad descriptor.
extern "C" int fsync(int fd) {
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    std::vector<std::string> names;
    std::error_code ec;
    // The entry in /proc/self/fd leads to the open folder, so it can be listed without knowing its
    // path and without moving the read position of the caller's descriptor. If it cannot be
    // opened, ec takes the error and the list stays empty.
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd/" + std::to_string(fd), ec)) {
      names.push_back(e.path().filename().string());
    }
    // Folder order is unspecified; sorting lets the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    folder_syncs().push_back({st.st_dev, st.st_ino, std::move(names)});
  }
  // Calling fsync by name here would come back to this function. syscall sets errno as the library
  // function does, so the caller sees failures as usual.
  return static_cast<int>(syscall(SYS_fsync, fd));
}

namespace {

namespace fs = std::filesystem;
using export_files::decode_export_files;
using export_files::ExportFile;
using export_files::safe_file_name;
using export_files::write_export_files;
using Json = nlohmann::json;

// Owns a fresh folder for the length of a test. An ASSERT that fails returns from the test body,
// and the destructor still cleans up. Copies are barred because two owners would remove the same
// folder.
class TempDir {
 public:
  TempDir() {
    std::string templ = (fs::temp_directory_path() / "tornvale-export.XXXXXX").string();
    path_ = mkdtemp(templ.data());
  }
  ~TempDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  [[nodiscard]] const fs::path& path() const { return path_; }
  [[nodiscard]] std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// A file that is absent or cannot be opened reads as an empty string, so comparing with "" would
// not prove that it exists.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Lists hidden files, links and subfolders too, without entering them. Exact comparisons with this
// list therefore catch stray files.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SafeFileName, KeepsOnlyAsciiLettersDigitsHyphenDotUnderscore) {
  // Characters are dropped, not replaced: "../../x.csv" loses its two slashes and keeps four dots,
  // and the two bytes of \xc3\xa4 vanish together. The explicit length 8 keeps the zero byte
  // inside the name, where a plain C string would end after "nul".
  const std::pair<std::string, std::string> cases[] = {
      {"vault-export_2024.csv", "vault-export_2024.csv"},
      {"../../x.csv", "....x.csv"},
      {"P\xc3\xa4sse 2024.csv", "Psse2024.csv"},
      {"a\\b:c/d", "abcd"},
      {"tab\there\nnew\x01line", "tabherenewline"},
      {"\xe6\x97\xa5\xe6\x9c\xac.json", ".json"},
      {std::string("nul\0byte", 8), "nulbyte"},
      {"ABCXYZabcxyz0189", "ABCXYZabcxyz0189"},
      {"~!@#$%^&*()+=[]{}|;'\",<>?` ", ""},
      {"///", ""},
      {"", ""},
  };
  // An empty result is no error at this level; write_export_files is the one that refuses it, as
  // StopsAtTheFirstFailure checks.
  for (const auto& [name, safe] : cases) EXPECT_EQ(safe_file_name(name), safe) << name;
}

TEST(DecodeExportFiles, AcceptsBothShapes) {
  // One list may mix both shapes. An unknown key is ignored, the order of the keys does not
  // matter, and empty content is valid.
  const auto files = decode_export_files(Json::parse(R"([
      {"filename": "a.csv", "content": "x,y\n", "extra": 1},
      ["b.json", ""],
      {"content": "c", "filename": "c.csv"}])"));
  ASSERT_TRUE(files.has_value()) << files.error();
  ASSERT_EQ(files->size(), 3u);
  EXPECT_EQ((*files)[0].filename, "a.csv");
  EXPECT_EQ((*files)[0].content, "x,y\n");
  EXPECT_EQ((*files)[1].filename, "b.json");
  EXPECT_EQ((*files)[1].content, "");
  EXPECT_EQ((*files)[2].filename, "c.csv");
  EXPECT_TRUE(decode_export_files(Json::array()).value().empty());
}

TEST(DecodeExportFiles, RefusesAKeyTheTextGaveTwice) {
  const std::string text =
      R"({"files": [["a", "b"], {"filename": "x", "content": "1", "content": "2"}, {"filename": "y", "filename": "z"}]})";
  // Parsing leaves one value per key, so the repetitions have to be found in the text; the list
  // taken from that text gives the element numbers, counted from 0.
  const nlohmann::ordered_json list = nlohmann::ordered_json::parse(text)["files"];
  const auto repeated = export_files::repeated_export_file_keys(text, list);
  EXPECT_EQ(repeated, (export_files::RepeatedKeys{{1, "content"}, {2, "filename"}}));
  // Element 2 repeats a key as well and lacks its content, yet the error names element 1: the
  // first bad element decides.
  const auto files = decode_export_files(list, repeated);
  ASSERT_FALSE(files.has_value());
  EXPECT_EQ(files.error(), "duplicate field `content` at element 1 of the list");

  // A key written with escapes is the same key once parsed.
  const std::string escaped =
      R"({"files": [{"file\u006eame": "x", "content": "1", "filename": "y"}, {"filename": "z", "\u0063ontent": "2", "content": "3"}]})";
  EXPECT_EQ(export_files::repeated_export_file_keys(escaped, nlohmann::ordered_json::parse(escaped)["files"]),
            (export_files::RepeatedKeys{{0, "filename"}, {1, "content"}}));

  // Keys once each, though a content holds their quoted names; a key repeated in a nested object.
  const std::string once = R"({"files": [{"filename": "a", "content": "{\"filename\": 1, \"content\": 2}"},)"
                           R"( {"filename": "b", "content": "c", "x": {"content": 1, "content": 2}}]})";
  // Searching the text for quoted key names would miscount both elements: the first has them
  // inside a string value, the second inside the nested `x`.
  EXPECT_TRUE(export_files::repeated_export_file_keys(once, nlohmann::ordered_json::parse(once)["files"]).empty());
}

TEST(DecodeExportFiles, NamesWhatIsWrong) {
  // An error about the list itself carries no position, while one about an entry ends with its
  // element number from 0. A null content counts as a wrong type, not as a missing field.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"filename": "a", "content": "b"})", "invalid type: map, expected a sequence"},
      {R"("a.csv")", "invalid type: string \"a.csv\", expected a sequence"},
      {R"(null)", "invalid type: null, expected a sequence"},
      {R"([{"filename": "a"}])", "missing field `content` at element 0 of the list"},
      {R"([["a", "b"], {"content": "b"}])", "missing field `filename` at element 1 of the list"},
      {R"([{"filename": 5, "content": "b"}])", "invalid type: integer `5`, expected a string at element 0 of the list"},
      {R"([{"filename": "a", "content": null}])", "invalid type: null, expected a string at element 0 of the list"},
      {R"([["a"]])", "invalid length 1, expected struct ExportFile with 2 elements at element 0 of the list"},
      {R"([["a", "b", "c"]])", "invalid length 3, expected struct ExportFile with 2 elements at element 0 of the list"},
      {R"([["a", true]])", "invalid type: boolean `true`, expected a string at element 0 of the list"},
      {R"([7])", "invalid type: integer `7`, expected struct ExportFile at element 0 of the list"},
  };
  for (const auto& [json, error] : cases) {
    const auto files = decode_export_files(Json::parse(json));
    ASSERT_FALSE(files.has_value()) << json;
    EXPECT_EQ(files.error(), error) << json;
  }
}

TEST(WriteExportFiles, WritesEveryFileUnderItsSafeName) {
  const TempDir dir;
  // The explicit length takes the zero byte along; the 15 bytes run up to and including the \r.
  const std::string content = std::string("id,name\n1,\xc3\xa4\0x\r\n", 15);
  const auto written = write_export_files(
      dir.str(), {{"../../x.csv", content}, {"P\xc3\xa4sse 2024.csv", "p"}, {"backup.json", "{}"}});
  ASSERT_TRUE(written.has_value()) << written.error();
  // The answer gives the full paths under the cleaned names, in the order of the request.
  EXPECT_EQ(*written, (std::vector<std::string>{(dir.path() / "....x.csv").string(),
                                                (dir.path() / "Psse2024.csv").string(),
                                                (dir.path() / "backup.json").string()}));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"....x.csv", "Psse2024.csv", "backup.json"}));
  EXPECT_EQ(read_file(dir.path() / "....x.csv"), content) << "content is written byte for byte";
}

TEST(WriteExportFiles, ReplacesAndRepeats) {
  const TempDir dir;
  std::ofstream(dir.path() / "a.csv") << "a much longer earlier content";
  // "a/.csv" loses its slash and becomes "a.csv", so both entries share one target. The later one
  // wins, the path is answered twice, and no tail of the longer earlier content may remain.
  const auto written = write_export_files(dir.str(), {{"a.csv", "first"}, {"a/.csv", "short"}});
  ASSERT_TRUE(written.has_value()) << written.error();
  const auto path = (dir.path() / "a.csv").string();
  EXPECT_EQ(*written, (std::vector<std::string>{path, path}));
  EXPECT_EQ(read_file(path), "short");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.csv"});
}

TEST(WriteExportFiles, EmptyListWritesNothing) {
  const TempDir dir;
  const auto written = write_export_files(dir.str(), {});
  ASSERT_TRUE(written.has_value());
  EXPECT_TRUE(written->empty());
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// Gives just the nine permission bits. stat follows links, so for a link this is the mode of its
// target.
mode_t mode_of(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The files hold the whole vault in plain text.
TEST(WriteExportFiles, FilesAreOwnerOnly) {
  const TempDir dir;
  std::ofstream(dir.path() / "old.csv") << "readable by all";
  // Set explicitly, because the mode a stream creates a file with depends on the umask.
  fs::permissions(dir.path() / "old.csv", fs::perms(0644));
  std::ofstream(dir.path() / "mine.csv") << "owner only already";
  fs::permissions(dir.path() / "mine.csv", fs::perms(0400));
  // A umask of 0 takes nothing away, so 0600 there must come from the export itself; 077 shows
  // that a strict mask does not change the result.
  for (const mode_t mask : {mode_t{022}, mode_t{0}, mode_t{077}}) {
    const mode_t old = umask(mask);
    const auto written = write_export_files(dir.str(), {{"new.csv", "x"}, {"old.csv", "y"}});
    // The umask belongs to the whole process, so it is restored before an ASSERT can leave the
    // test.
    umask(old);
    ASSERT_TRUE(written.has_value()) << written.error();
    EXPECT_EQ(mode_of(dir.path() / "new.csv"), 0600u) << "umask " << mask;
    EXPECT_EQ(mode_of(dir.path() / "old.csv"), 0600u) << "an earlier file loses what others could read";
    EXPECT_EQ(read_file(dir.path() / "old.csv"), "y");
    fs::remove(dir.path() / "new.csv");
    // The next round again needs a missing new.csv and an old.csv that others can read.
    fs::permissions(dir.path() / "old.csv", fs::perms(0666));
  }
  // The owner's own bits are the user's choice: a file they made read-only stays so.
  (void)write_export_files(dir.str(), {{"mine.csv", "z"}});
  // 0644 loses the bits of group and others and becomes 0600, while 0400 has none to lose and must
  // not gain the write bit.
  EXPECT_EQ(mode_of(dir.path() / "mine.csv"), 0400u);
}

TEST(WriteExportFiles, FollowsALinkToTheFolder) {
  const TempDir dir;
  fs::create_directory(dir.path() / "real");
  fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
  const auto written = write_export_files((dir.path() / "link").string(), {{"a.csv", "x"}});
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_file(dir.path() / "real" / "a.csv"), "x");
}

TEST(WriteExportFiles, PathsAreAnsweredAsText) {
  const TempDir dir;
  const fs::path odd = dir.path() / "caf\xe9";  // Latin-1, not UTF-8
  fs::create_directory(odd);
  const auto written = write_export_files(odd.string(), {{"a.csv", "x"}});
  ASSERT_TRUE(written.has_value()) << written.error();
  // The lone byte \xe9 is answered as U+FFFD (ef bf bd), but the file goes into the folder with
  // the original bytes. The answered text is thus not always a path that can be opened.
  EXPECT_EQ(written->at(0), dir.str() + "/caf\xef\xbf\xbd/a.csv");
  EXPECT_EQ(read_file(odd / "a.csv"), "x");
}

// Every target that is not an existing folder, for root too.
TEST(WriteExportFiles, RefusesATargetThatIsNoFolder) {
  const TempDir dir;
  std::ofstream(dir.path() / "file") << "x";
  fs::create_symlink(dir.path() / "gone", dir.path() / "dangling");
  // The last target holds a zero byte after the existing folder's path. A C call would stop
  // reading there and find a valid folder, so the whole string has to be judged.
  const std::string targets[] = {
      (dir.path() / "missing").string(),
      (dir.path() / "file").string(),
      (dir.path() / "file" / "sub").string(),
      (dir.path() / "dangling").string(),
      "",
      dir.str() + std::string("\0/elsewhere", 11),
  };
  for (const auto& target : targets) {
    const auto written = write_export_files(target, {{"a.csv", "x"}});
    ASSERT_FALSE(written.has_value()) << target;
    EXPECT_EQ(written.error(), "Target directory does not exist") << target;
  }
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"dangling", "file"}));
}

// The renames are entries of the folder: it is synced once they are all made,
// and also when a later file fails after some were renamed.
TEST(WriteExportFiles, SyncsTheFolderAfterTheRenames) {
  const TempDir dir;
  struct stat st {};
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  // Picks out the syncs of this test's folder: one inner list per sync, holding the names present
  // at that moment.
  const auto syncs_of_dir = [&] {
    std::vector<std::vector<std::string>> seen;
    for (const auto& sync : folder_syncs()) {
      if (sync.dev == st.st_dev && sync.ino == st.st_ino) seen.push_back(sync.names);
    }
    return seen;
  };
  folder_syncs().clear();
  ASSERT_TRUE(write_export_files(dir.str(), {{"a.csv", "1"}, {"b.json", "2"}}).has_value());
  // A single inner list means a single sync, and both names in it mean that it came after the last
  // rename, with no temporary file left.
  EXPECT_EQ(syncs_of_dir(), (std::vector<std::vector<std::string>>{{"a.csv", "b.json"}}));

  folder_syncs().clear();
  ASSERT_FALSE(write_export_files(dir.str(), {{"c.csv", "3"}, {"///", "x"}}).has_value());
  // "///" cleans to nothing and fails the export, but c.csv was renamed before that and still has
  // to be synced.
  EXPECT_EQ(syncs_of_dir(), (std::vector<std::vector<std::string>>{{"a.csv", "b.json", "c.csv"}}));

  folder_syncs().clear();
  ASSERT_TRUE(write_export_files(dir.str(), {}).has_value());
  EXPECT_EQ(syncs_of_dir(), (std::vector<std::vector<std::string>>{})) << "nothing renamed, nothing to sync";
}

// Failures stop at the failing file; every file before it stays.
TEST(WriteExportFiles, StopsAtTheFirstFailure) {
  const TempDir dir;
  fs::create_directory(dir.path() / "taken.csv");
  // The first three names clean to nothing. "." and ".." survive, since dots are allowed, and fail
  // like taken.csv because a folder stands at that name.
  const std::pair<std::string, std::string> cases[] = {
      {"///", "Invalid export filename"},
      {"", "Invalid export filename"},
      {" \xc3\xa4 ", "Invalid export filename"},
      {".", "Could not replace .: Is a directory (os error 21)"},
      {"..", "Could not replace ..: Is a directory (os error 21)"},
      {"taken.csv", "Could not replace taken.csv: Is a directory (os error 21)"},
  };
  for (const auto& [name, error] : cases) {
    SCOPED_TRACE(name);
    // Without this, a file left by the previous round could pass for one written in this round. In
    // the first round there is nothing to remove, which is no error.
    fs::remove(dir.path() / "before.csv");
    const auto written = write_export_files(dir.str(), {{"before.csv", "kept"}, {name, "x"}, {"after.csv", "y"}});
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error(), error);
    EXPECT_EQ(read_file(dir.path() / "before.csv"), "kept");
    EXPECT_FALSE(fs::exists(dir.path() / "after.csv"));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"before.csv", "taken.csv"})) << "no file is left half-written";
  }
}

// A link that bears an export file's name leads outside the folder: the export
// replaces the link and leaves the file it points to as it was.
TEST(WriteExportFiles, ReplacesALinkInsteadOfFollowingIt) {
  const TempDir dir;
  // A subfolder keeps the linked file out of the export folder but on the same file system, which
  // a hard link requires.
  const fs::path out = dir.path() / "chosen";
  fs::create_directory(out);
  const fs::path outside = dir.path() / "outside.txt";
  std::ofstream(outside) << "not an export";
  fs::permissions(outside, fs::perms(0644));
  fs::create_symlink(outside, out / "sym.csv");
  // A hard link shares its inode with outside.txt, so writing or changing the mode in place would
  // alter both. It also raises the link count to 2.
  fs::create_hard_link(outside, out / "hard.csv");
  // A link into a place where nothing can be created is no obstacle either.
  fs::create_symlink(outside / "below-a-file.csv", out / "dangling.csv");

  const auto written = write_export_files(out.string(), {{"sym.csv", "a"}, {"hard.csv", "b"}, {"dangling.csv", "c"}});
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(read_file(outside), "not an export");
  EXPECT_EQ(mode_of(outside), 0644u);
  // Back from 2 to 1: the name in the export folder now belongs to a new file.
  EXPECT_EQ(fs::hard_link_count(outside), 1u);
  for (const auto& [name, content] : {std::pair{"sym.csv", "a"}, {"hard.csv", "b"}, {"dangling.csv", "c"}}) {
    // read_file and mode_of follow links, so they could not tell a replaced link from one that was
    // written through.
    EXPECT_FALSE(fs::is_symlink(out / name)) << name;
    EXPECT_EQ(read_file(out / name), content) << name;
    EXPECT_EQ(mode_of(out / name), 0600u) << name;
  }
  EXPECT_EQ(names_in(out), (std::vector<std::string>{"dangling.csv", "hard.csv", "sym.csv"}));
}

// A file the system keeps from being replaced (here one marked immutable,
// which binds root too) fails the export with its name and the reason.
TEST(WriteExportFiles, NamesAFileThatCannotBeReplaced) {
  const TempDir dir;
  const fs::path kept = dir.path() / "tornvale-vault-2026-01-31.json";
  std::ofstream(kept) << "earlier backup";
  const int fd = open(kept.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  int flags = 0;
  // The current flags are read first so that the others are kept; if that fails, the lambda that
  // sets the new ones does not run.
  const bool marked = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && [&] {
    flags |= FS_IMMUTABLE_FL;
    return ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }();
  if (!marked) {
    close(fd);
    GTEST_SKIP() << "the file system or the user cannot mark a file immutable";
  }
  const auto written = write_export_files(dir.str(), {{"tornvale-vault-2026-01-31.json", "{}"}});
  // Cleared before any ASSERT can end the test, since TempDir could not remove an immutable file.
  flags &= ~FS_IMMUTABLE_FL;
  EXPECT_EQ(ioctl(fd, FS_IOC_SETFLAGS, &flags), 0);
  close(fd);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Could not replace tornvale-vault-2026-01-31.json: Operation not permitted (os error 1)");
  EXPECT_EQ(read_file(kept), "earlier backup");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{kept.filename().string()});
}

// A write that fails midway (here the file-size limit, which binds root too).
// The process keeps the signal's default, which would kill it halfway.
TEST(WriteExportFiles, ReportsAFailedWrite) {
  const TempDir dir;
  std::ofstream(dir.path() / "big.csv") << "earlier";
  // After the fork the child has its own memory, so its answer comes back through a pipe.
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  // The signal setting and the size limit apply to a whole process; a child keeps them away from
  // the other tests.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Growing a file past the limit raises SIGXFSZ, whose default ends the process. The write
    // returns error 27 only if the signal is ignored, caught or blocked, so the expected answer
    // shows that the export deals with it.
    signal(SIGXFSZ, SIG_DFL);
    // Of the ten bytes of content four fit, so the failure comes after part of the file is
    // written. The limit does not bind the pipe.
    const rlimit limit{4, 4};
    setrlimit(RLIMIT_FSIZE, &limit);
    const auto written = write_export_files(dir.str(), {{"big.csv", "0123456789"}});
    const std::string answer = written ? "<written>" : written.error();
    (void)!write(out[1], answer.data(), answer.size());
    // _exit runs no destructors or exit handlers, so the child does not delete the folder that the
    // parent still examines.
    _exit(0);
  }
  // The read loop ends when every write end is closed, so the parent must give up its own copy
  // first.
  close(out[1]);
  std::string answer;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) answer.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  // WTERMSIG has a meaning only for a child ended by a signal, hence the test before it.
  EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  EXPECT_EQ(answer, "Could not replace big.csv: File too large (os error 27)");
  EXPECT_EQ(read_file(dir.path() / "big.csv"), "earlier") << "the earlier file stays whole";
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"big.csv"}) << "nothing half-written is left";
}

}  // namespace
