#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>

#include "common/system_error.h"

// Small POSIX file helpers for the writers and readers that report the
// operating system's own error (errno) for each step.
namespace posix_file {

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  [[nodiscard]] int get() const { return fd_; }
  [[nodiscard]] int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// open(2) with O_CLOEXEC, retried on EINTR.
[[nodiscard]] int open_retrying(const char* path, int flags, mode_t mode = 0);

// Writes all of `data`, retrying interrupted writes; a write that accepts no
// bytes is an error too.
[[nodiscard]] std::expected<void, sys::Error> write_all(int fd, std::string_view data);

// Everything left to read from `fd`.
[[nodiscard]] std::expected<std::string, sys::Error> read_all(int fd);

// The whole file (opening included).
[[nodiscard]] std::expected<std::string, sys::Error> read_file(const std::filesystem::path& path);

// Whether `path` names a folder (symbolic links followed). A path with a NUL
// byte does not: the system would read it only up to that byte.
[[nodiscard]] bool is_directory(const std::string& path);

// Creates `dir` for its owner alone (0700), every missing parent as usual. An
// existing `dir` of the same owner (one made by an earlier version) loses its
// group's and others' bits; where that fails it is used as it is.
[[nodiscard]] std::expected<void, sys::Error> make_private_dir(const std::filesystem::path& dir);

// Takes the group's and others' bits from the open file when it is a plain file
// of the same owner (one made by an earlier version); best effort.
void restrict_to_owner(int fd);

struct ReplaceFailure {
  bool existed = false;  // something stood at the name (the caller's wording may differ)
  sys::Error error;
};

// Gives `path` the whole of `data` through a new file in the same folder that is
// renamed over the name: a link that bears the name (symbolic or hard) is
// replaced, never followed, so no file elsewhere is read, changed or re-moded,
// and a write that fails midway leaves the earlier file as it was and no new
// one behind. The new file is owner-only from its creation; one that replaces a
// regular file keeps that file's owner bits (a file the owner made read-only
// stays so). A folder at the name fails with EISDIR.
[[nodiscard]] std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view data);

}  // namespace posix_file
