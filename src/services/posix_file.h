#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <utility>

// Small POSIX file helpers shared by the writers that must report the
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

// Everything left to read from `fd`, or the errno of the failure.
[[nodiscard]] std::expected<std::string, int> read_all(int fd);

// The whole file, or the errno of the failure (opening included).
[[nodiscard]] std::expected<std::string, int> read_file(const std::filesystem::path& path);

}  // namespace posix_file
