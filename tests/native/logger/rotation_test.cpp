/*
 * Drives log rotation and line appending on real files in a temporary folder, checking the size
 * threshold, the shifting of archives 1 to 10 and the error text that names the failed step. Many
 * cases set rotate_at to one byte, so that a short text forces a rotation; the threshold cases use
 * sparse files of the real size. Write failures are provoked in a forked child, since the
 * file-size limit they need would otherwise stay on the test process. The last fixture goes
 * through the application log to show that the size is looked at before a line is added.
 */
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>

#include "services/log_record.h"
#include "services/logger.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using log_record::archive_path;
using log_record::kRotateAtBytes;
using log_record::rotate_logs_if_needed;

// A sparse file of `size` bytes whose last bytes are `tail`.
void make_sized(const fs::path& path, std::uintmax_t size, std::string_view tail = "end\n") {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
  // A failed ASSERT leaves only this helper; the calling test records the failure and goes on.
  ASSERT_GE(fd, 0);
  // Growing the file with ftruncate leaves a hole that reads as zero bytes, so no bulk data is
  // written. The size must be at least that of the tail, because the subtraction is unsigned.
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size - tail.size())), 0);
  ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(size - tail.size())),
            static_cast<ssize_t>(tail.size()));
  ::close(fd);
}

class Rotation : public ::testing::Test {
 protected:
  // Declared before current, whose initialiser uses it: members are built in the order of
  // declaration.
  logtest::TempDir dir;
  fs::path current = dir.path() / "tornvale.ndjson";
};

// A first start has no log yet, so absence counts as success, and the call must not create
// anything either.
TEST_F(Rotation, MissingFileIsNoRotation) {
  EXPECT_TRUE(rotate_logs_if_needed(current).has_value());
  EXPECT_FALSE(fs::exists(current));
  EXPECT_FALSE(fs::exists(archive_path(current, 1)));
}

// With the next test this fixes the threshold as inclusive: kRotateAtBytes - 1 stays,
// kRotateAtBytes rotates.
TEST_F(Rotation, OneByteBelowTheThresholdStays) {
  make_sized(current, kRotateAtBytes - 1);
  ASSERT_TRUE(rotate_logs_if_needed(current).has_value());
  EXPECT_EQ(fs::file_size(current), kRotateAtBytes - 1);
  EXPECT_FALSE(fs::exists(archive_path(current, 1)));
}

TEST_F(Rotation, AtTheThresholdTheWholeFileBecomesArchiveOne) {
  make_sized(current, kRotateAtBytes);
  // Taken before the rotation, which leaves the current file empty.
  const std::string original = logtest::read_file(current);
  ASSERT_TRUE(rotate_logs_if_needed(current).has_value());
  // file_size throws for a file that does not exist, so this also shows that the current file is
  // still there.
  EXPECT_EQ(fs::file_size(current), 0u);

  const std::string gz = logtest::read_file(archive_path(current, 1));
  // One member with a bare header: no flags, mtime 0, level-6 extra flags 0, Unix.
  ASSERT_GE(gz.size(), 18u);
  // The length is passed because the literal holds zero bytes, at the first of which the string
  // would otherwise end.
  EXPECT_EQ(gz.substr(0, 10), std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10));
  const auto member = logtest::gunzip(gz);
  ASSERT_TRUE(member.has_value());
  // gunzip stops after the first member, so equal sizes mean that nothing follows it in the
  // archive.
  EXPECT_EQ(member->second, gz.size());
  // Comparing inside EXPECT_TRUE keeps a mismatch from printing both complete texts.
  EXPECT_TRUE(member->first == original);
}

// The gzip helper compresses in one call with fixed settings, so byte equality ties the archive to
// the same level, window and memory level, and not merely to text that unpacks correctly.
TEST_F(Rotation, ArchivesMatchZlibAtLevelSix) {
  const std::string text = "{\"a\":1}\n{\"b\":2}\n";
  logtest::write_file(current, text);
  ASSERT_TRUE(rotate_logs_if_needed(current, {.rotate_at = 1}).has_value());
  EXPECT_EQ(logtest::read_file(archive_path(current, 1)), logtest::gzip(text));
}

TEST_F(Rotation, ShiftsAllTenAndDropsTheOldest) {
  // The contents need not be gzip, since shifting moves archives without looking inside. Each one
  // carries its old number: "archive 9" must end in slot 10 and "archive 10" must be gone.
  // Shifting from the low end would overwrite each next archive before it had moved.
  for (int n = 1; n <= 10; ++n) logtest::write_file(archive_path(current, n), "archive " + std::to_string(n));
  logtest::write_file(current, "current\n");
  ASSERT_TRUE(rotate_logs_if_needed(current, {.rotate_at = 1}).has_value());
  for (int n = 2; n <= 10; ++n) {
    EXPECT_EQ(logtest::read_file(archive_path(current, n)), "archive " + std::to_string(n - 1)) << n;
  }
  EXPECT_EQ(logtest::gunzip(logtest::read_file(archive_path(current, 1)))->first, "current\n");
  EXPECT_FALSE(fs::exists(archive_path(current, 11)));
}

// Slots move by one and gaps are not closed: 1 goes to 2, 3 goes to 4, slot 3 is left empty and
// slot 1 takes the new archive.
TEST_F(Rotation, GapsMoveUpWithTheRest) {
  logtest::write_file(archive_path(current, 1), "one");
  logtest::write_file(archive_path(current, 3), "three");
  logtest::write_file(current, "current\n");
  ASSERT_TRUE(rotate_logs_if_needed(current, {.rotate_at = 1}).has_value());
  EXPECT_EQ(logtest::read_file(archive_path(current, 2)), "one");
  EXPECT_EQ(logtest::read_file(archive_path(current, 4)), "three");
  EXPECT_FALSE(fs::exists(archive_path(current, 3)));
  EXPECT_TRUE(fs::exists(archive_path(current, 1)));
}

TEST_F(Rotation, FailuresNameTheStepAndTheSystemError) {
  // Metadata: a path through a regular file.
  logtest::write_file(dir.path() / "plain", "x");
  // A regular file used as a folder gives "Not a directory", which is an error, unlike the plain
  // absence that counts as no rotation.
  EXPECT_EQ(rotate_logs_if_needed(dir.path() / "plain" / "tornvale.ndjson").error(),
            "Failed to read log file metadata: Not a directory (os error 20)");

  // The oldest archive is a folder that cannot be unlinked.
  logtest::write_file(current, "current\n");
  // Linux answers an unlink of a folder with "Is a directory"; the inner folder also keeps it from
  // being removed as an empty one.
  fs::create_directories(archive_path(current, 10) / "inside");
  EXPECT_EQ(rotate_logs_if_needed(current, {.rotate_at = 1}).error(),
            "Failed to remove oldest rotated log: Is a directory (os error 21)");

  // The host log goes on; archive 9 cannot replace that folder.
  logtest::write_file(archive_path(current, 9), "nine");
  // With the removal failure ignored the shift begins, and its first move meets the same obstacle:
  // a file cannot be renamed onto a folder.
  EXPECT_EQ(rotate_logs_if_needed(current, {.rotate_at = 1, .ignore_remove_failure = true}).error(),
            "Failed to shift rotated log file: Is a directory (os error 21)");
  EXPECT_EQ(logtest::read_file(current), "current\n");  // the current file is untouched
}

TEST_F(Rotation, UnreadableCurrentFileAndUncreatableArchive) {
  // Linux lets a folder be opened for reading and fails the read itself, so the error comes from
  // the compression step.
  fs::create_directory(current);
  EXPECT_EQ(rotate_logs_if_needed(current, {.rotate_at = 1}).error(),
            "Failed to read log file for compression: Is a directory (os error 21)");
  fs::remove(current);

  logtest::write_file(current, "current\n");
  fs::create_symlink(dir.path() / "missing" / "archive.gz", archive_path(current, 1));  // dangling: not shifted
  // Creating the archive follows the link into a folder that does not exist, which gives the error
  // of a missing path.
  EXPECT_EQ(rotate_logs_if_needed(current, {.rotate_at = 1}).error(),
            "Failed to create gzip archive: No such file or directory (os error 2)");
  EXPECT_EQ(logtest::read_file(current), "current\n");
}

// Archive writes that meet the file-size limit, in a child whose limit is set.
std::string rotate_under_size_limit(const fs::path& current, std::size_t text_bytes, rlim_t limit) {
  std::string text;
  // The fixed seed gives the same text on every run. Values from 0 to 89 added to a space stay
  // printable, and 90 equally likely characters carry about 6.5 bits each, so deflate can save
  // only about a fifth: 300'000 bytes stay far above a limit of 10'000.
  std::uint32_t x = 2463534242u;  // xorshift: text that does not compress
  while (text.size() < text_bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    text += static_cast<char>(' ' + x % 90);
  }
  // Written by the parent, before the child sets a limit that would cut this file short too.
  logtest::write_file(current, text);
  return logtest::in_child([&] {
    // By default the signal ends the process; once it is ignored, the write returns "File too
    // large" and the error path can run.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit rl{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &rl);
    const auto rotated = rotate_logs_if_needed(current, {.rotate_at = 1});
    return rotated ? std::string("ok") : rotated.error();
  }).text;
}

TEST_F(Rotation, ArchiveWriteAndFinishFailures) {
  // The long text yields output while it is being compressed, so the limit is met during the
  // writes. The 1'000 bytes of the second call stay inside the compressor until the stream is
  // finished, so there the limit is met at the end.
  EXPECT_EQ(rotate_under_size_limit(current, 300'000, 10'000),
            "Failed to write gzip archive: File too large (os error 27)");
  EXPECT_EQ(logtest::read_file(current).size(), 300'000u);  // left for the next attempt
  EXPECT_EQ(rotate_under_size_limit(current, 1'000, 100),
            "Failed to finalize gzip archive: File too large (os error 27)");
  EXPECT_EQ(logtest::read_file(current).size(), 1'000u);
}

TEST_F(Rotation, AppendLineErrors) {
  fs::create_directory(dir.path() / "folder");
  EXPECT_EQ(log_record::append_line(dir.path() / "folder", "x\n").error(),
            "Failed to open log file: Is a directory (os error 21)");
  // This device opens normally and fails each write with "No space left on device", which
  // separates the write error from the open error.
  EXPECT_EQ(log_record::append_line("/dev/full", "x\n").error(),
            "Failed to write log entry: No space left on device (os error 28)");
}

// Through the application log: the threshold is checked before the write.
class AppLogRotation : public logtest::HomeLogFixture {
 protected:
  void SetUp() override {
    // The base must run first, since it points HOME to the temporary folder. The log folder is
    // then made here because make_sized creates a file but not its parents.
    HomeLogFixture::SetUp();
    fs::create_directories(logs);
  }
  static logger::AppLogEntry entry() { return {std::nullopt, "test.event", "message", std::nullopt, {}, {}}; }
};

TEST_F(AppLogRotation, RecordThatCrossesTheThresholdIsAppendedThenTheNextRotates) {
  // One byte short of the threshold, so the first append sees a size that does not rotate yet and
  // carries the file past the limit.
  make_sized(current, kRotateAtBytes - 1);
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  EXPECT_GT(fs::file_size(current), kRotateAtBytes);
  EXPECT_FALSE(fs::exists(archive_path(current, 1)));

  // Now the size found before the write is above the threshold: the old content moves to archive 1
  // and the new file begins with this single record.
  ASSERT_TRUE(logger::append_app_log({}, entry()).has_value());
  ASSERT_TRUE(fs::exists(archive_path(current, 1)));
  const std::string now = logtest::read_file(current);
  EXPECT_EQ(std::count(now.begin(), now.end(), '\n'), 1);
  EXPECT_EQ(nlohmann::json::parse(now)["event"], "test.event");
}

TEST_F(AppLogRotation, AFailedRotationWritesNothing) {
  make_sized(current, kRotateAtBytes);
  fs::create_directories(archive_path(current, 10) / "inside");
  EXPECT_EQ(logger::append_app_log({}, entry()).error(),
            "Failed to remove oldest rotated log: Is a directory (os error 21)");
  // The unchanged size shows that the rotation error ends the call before the record is appended.
  EXPECT_EQ(fs::file_size(current), kRotateAtBytes);
}

}  // namespace
