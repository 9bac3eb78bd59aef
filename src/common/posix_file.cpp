/*
 * Wraps the POSIX file calls so that callers see whole reads and writes. Calls interrupted by a
 * signal are repeated, and other failures come back as a system error naming the call.
 */
#include "common/posix_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace posix_file {

Fd::~Fd() {
  if (fd_ >= 0) ::close(fd_);
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::expected<void, sys::Error> write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys::last_error("write"));
    }
    // No progress would repeat the loop forever; the code is 0 because errno is not set here.
    if (n == 0) return std::unexpected(sys::Error{"write", 0});
    // A write may be partial: 4 of 10 bytes written leaves 6 for the next round.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, sys::Error> read_all(int fd) {
  std::string text;
  struct stat st;
  // The size is only a hint for the allocation; reading goes on until end of file.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 1 << 16> buffer;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(sys::last_error("read"));
    }
    if (n == 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(n));
  }
}

std::expected<std::string, sys::Error> read_file(const std::filesystem::path& path) {
  const Fd fd(open_retrying(path.c_str(), O_RDONLY));
  if (fd.get() < 0) return std::unexpected(sys::last_error("open"));
  return read_all(fd.get());
}

}  // namespace posix_file
