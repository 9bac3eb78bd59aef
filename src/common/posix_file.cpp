/*
 * Wraps POSIX file calls so that a failed step can be reported with the call's name and its errno.
 * `read_file` chains `open_retrying` and `read_all`, and `replace_file` builds on `write_all`,
 * with `Fd` closing the descriptor on early returns. errno is the state they share:
 * `sys::last_error` has to run before another system call can overwrite it.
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
    // Without this return the loop would never end, as `data` would stay the same length. No errno
    // belongs to this case, hence code 0.
    if (n == 0) return std::unexpected(sys::Error{"write", 0});
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::expected<std::string, sys::Error> read_all(int fd) {
  std::string text;
  struct stat st;
  // Only a hint that saves reallocations: the loop reads to end of file, so a file that has grown
  // or reports size 0 is still read whole.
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

bool is_directory(const std::string& path) {
  if (path.find('\0') != std::string::npos) return false;
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::expected<void, sys::Error> make_private_dir(const std::filesystem::path& dir) {
  if (dir.has_parent_path()) {
    std::error_code ec;
    // Missing parents get the default permissions under the umask; only `dir` itself is made 0700.
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (ec) return std::unexpected(sys::Error{"mkdir", ec.value()});
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(sys::last_error("mkdir"));
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return std::unexpected(sys::last_error("stat"));
  if (!S_ISDIR(st.st_mode)) return std::unexpected(sys::Error{"mkdir", ENOTDIR});
  // A folder with 0755 becomes 0700. The mask 07700 also drops the file-type bits that `st_mode`
  // carries.
  if ((st.st_mode & 077) != 0 && st.st_uid == ::geteuid()) (void)::chmod(dir.c_str(), st.st_mode & 07700);
  return {};
}

void restrict_to_owner(int fd) {
  struct stat st {};
  // Only a plain file of the owner's: a device or another's file behind a link stays as it is.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return;
  if ((st.st_mode & 077) != 0) (void)::fchmod(fd, st.st_mode & 07700);
}

std::expected<void, ReplaceFailure> replace_file(const std::filesystem::path& path, std::string_view data) {
  // The system would read a path with a NUL byte only up to it: another name.
  if (path.native().find('\0') != std::string::npos) return std::unexpected(ReplaceFailure{false, {"open", EINVAL}});
  struct stat old {};
  const bool existed = ::lstat(path.c_str(), &old) == 0;
  const auto failed = [&](sys::Error error) { return std::unexpected(ReplaceFailure{existed, error}); };
  // lstat looks at the name itself, so a symbolic link to a folder passes here and is replaced by
  // the rename.
  if (existed && S_ISDIR(old.st_mode)) return failed({"lstat", EISDIR});

  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // Made beside the target because rename cannot cross filesystems. mkostemp overwrites the X's in
  // `temp`, which from then on holds the name to rename or unlink.
  std::string temp = (folder / ".tornvale-XXXXXX").string();
  Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.get() < 0) return failed(sys::last_error("mkostemp"));
  const auto discard = [&](sys::Error error) {
    ::unlink(temp.c_str());
    return failed(error);
  };
  if (auto written = write_all(fd.get(), data); !written) return discard(written.error());
  // An old 0644 gives 0600, 0755 gives 0700 and 0400 stays 0400. A new name or a link gets 0600,
  // which mkostemp has already set, so fchmod is skipped.
  const mode_t mode = existed && S_ISREG(old.st_mode) ? (old.st_mode & 0700) : 0600;
  if (mode != 0600 && ::fchmod(fd.get(), mode) != 0) return discard(sys::last_error("fchmod"));
  // On disk before it takes the name: a crash must not leave an empty file in place of the earlier one.
  if (::fsync(fd.get()) != 0) return discard(sys::last_error("fsync"));
  // `release` keeps the destructor from closing the same number again, when it might already
  // belong to another file.
  if (::close(fd.release()) != 0 && errno != EINTR) return discard(sys::last_error("close"));
  if (::rename(temp.c_str(), path.c_str()) != 0) return discard(sys::last_error("rename"));
  return {};
}

}  // namespace posix_file
