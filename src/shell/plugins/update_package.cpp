/*
 * Unpacks an update package in memory and puts its two files in place of the installed ones.
 * unpack() inflates the archive with gunzip(), walks the tar headers in 512-byte steps and returns
 * both files, or an error if the archive holds anything else or ends early. install() takes that
 * result, writes both files under temporary names through write_beside() and only then renames
 * them, library first. Nothing on disk changes until install() is called.
 */
#include "shell/plugins/update_package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "common/posix_file.h"

namespace shell::plugins::update_package {
namespace {

// More than any real build of the two files; a bigger archive is refused, not unpacked.
constexpr std::size_t kMaxUnpacked = 512u * 1024 * 1024;
constexpr std::size_t kBlock = 512;

// Output grows in pieces of 256 KiB, and the size limit is tested before each piece, so a small
// archive cannot expand without bound.
std::expected<std::vector<std::uint8_t>, std::string> gunzip(std::span<const std::uint8_t> in) {
  z_stream zs{};
  // Adding 16 to the window bits makes zlib accept a gzip header and trailer only, not a bare zlib
  // stream.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return std::unexpected(std::string("Failed to start decompression"));
  std::vector<std::uint8_t> out;
  zs.next_in = const_cast<Bytef*>(in.data());
  zs.avail_in = static_cast<uInt>(in.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    if (out.size() >= kMaxUnpacked) {
      inflateEnd(&zs);
      return std::unexpected(std::string("The update package is too large"));
    }
    const std::size_t before = out.size();
    out.resize(before + 256 * 1024);
    zs.next_out = out.data() + before;
    zs.avail_out = 256 * 1024;
    rc = inflate(&zs, Z_NO_FLUSH);
    // Cuts the unused tail: if inflate filled 100 of the 256 KiB, avail_out is 156 KiB and that
    // much is removed.
    out.resize(out.size() - zs.avail_out);
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) break;
  }
  inflateEnd(&zs);
  // Z_STREAM_END means that the gzip trailer was reached and its checksum and length matched;
  // input that stops early does not get there.
  if (rc != Z_STREAM_END) return std::unexpected(std::string("The update package is not a valid gzip archive"));
  return out;
}

// A tar text field that fills its whole width has no terminating zero, so the length is bounded by
// n.
std::string field(const std::uint8_t* p, std::size_t n) {
  const auto* c = reinterpret_cast<const char*>(p);
  return std::string(c, strnlen(c, n));
}

// Skips leading spaces and zero bytes, then reads up to the next one: "0000644" gives 420. A field
// without digits or with another character is refused. The limit is tested after each digit, so v
// cannot overflow.
std::optional<std::size_t> octal(const std::uint8_t* p, std::size_t n) {
  std::size_t v = 0;
  bool digits = false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(p[i]);
    if (c == '\0' || c == ' ') {
      if (digits) break;
      continue;
    }
    if (c < '0' || c > '7') return std::nullopt;
    v = v * 8 + static_cast<std::size_t>(c - '0');
    digits = true;
    if (v > kMaxUnpacked) return std::nullopt;
  }
  return digits ? std::optional(v) : std::nullopt;
}

bool checksum_ok(const std::uint8_t* h) {
  const auto stored = octal(h + 148, 8);
  if (!stored) return false;
  std::size_t sum = 0;
  // The checksum field itself counts as eight spaces, since the sum is made before it is filled
  // in. These alone add 8 * 32 = 256.
  for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : h[i];
  return sum == *stored;
}

std::string os_error(std::string_view prefix, int error) { return std::string(prefix) + ": " + sys::os_error(error); }

// The temporary file lies in the target's folder because rename() works only within one file
// system. On success the caller has to rename or delete it; on failure it is already gone.
std::expected<std::filesystem::path, std::string> write_beside(const std::filesystem::path& target,
                                                               const std::vector<std::uint8_t>& bytes) {
  std::string leaf = ".";  // built piecewise: GCC 12 warns falsely on "." + string here
  leaf += target.filename().string();
  leaf += ".update-XXXXXX";
  std::string name = (target.parent_path() / leaf).string();
  // mkstemp replaces the X characters inside name, which from then on holds the real path.
  const int fd = mkstemp(name.data());
  if (fd < 0) return std::unexpected(os_error("Failed to write the update", errno));
  const std::string_view data(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = posix_file::write_all(fd, data); !written) {
    ::close(fd);
    ::unlink(name.c_str());
    return std::unexpected("Failed to write the update: " + written.error().description());
  }
  // mkstemp creates the file readable and writable by its owner only, so the mode is widened to
  // 0755. fsync comes before any rename, so that the new name cannot refer to data not yet on
  // disk.
  if (fchmod(fd, 0755) != 0 || fsync(fd) != 0) {
    // Saved first, because close() and unlink() may overwrite errno.
    const int e = errno;
    ::close(fd);
    ::unlink(name.c_str());
    return std::unexpected(os_error("Failed to write the update", e));
  }
  if (::close(fd) != 0) {
    const int e = errno;
    ::unlink(name.c_str());
    return std::unexpected(os_error("Failed to write the update", e));
  }
  return std::filesystem::path(name);
}

}  // namespace

std::expected<Files, std::string> unpack(std::span<const std::uint8_t> package) {
  auto tar = gunzip(package);
  if (!tar) return std::unexpected(tar.error());
  std::optional<std::vector<std::uint8_t>> executable, library;
  std::size_t at = 0;
  bool ended = false;
  while (at + kBlock <= tar->size()) {
    const std::uint8_t* h = tar->data() + at;
    // A block of zeros marks the end of the archive; one is enough here.
    if (std::all_of(h, h + kBlock, [](std::uint8_t b) { return b == 0; })) {
      ended = true;
      break;
    }
    if (!checksum_ok(h)) return std::unexpected(std::string("The update package is not a valid tar archive"));
    std::string name = field(h, 100);
    // Five characters match both the POSIX and the GNU form of the magic. A prefix is joined in
    // front, so a file within a folder does not pass for a top-level one.
    if (field(h + 257, 5) == "ustar") {
      const std::string prefix = field(h + 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    while (name.starts_with("./")) name.erase(0, 2);
    const auto size = octal(h + 124, 12);
    if (!size) return std::unexpected(std::string("The update package is not a valid tar archive"));
    const char type = static_cast<char>(h[156]);
    const std::size_t data_at = at + kBlock;
    // octal() limits size to 512 MiB, so the sum cannot wrap.
    if (data_at + *size > tar->size()) return std::unexpected(std::string("The update package is truncated"));

    // A top folder stored as "./" has an empty name by now.
    if ((type == '5' && (name.empty() || name == "." || name == "/")) && *size == 0) {
      // The archive's own top folder.
    } else if ((type == '0' || type == '\0') && (name == kExecutable || name == kDesktopLibrary)) {
      auto& slot = name == kExecutable ? executable : library;
      // A second copy is refused rather than letting the later one win.
      if (slot) return std::unexpected("The update package holds " + name + " twice");
      slot.emplace(tar->begin() + static_cast<std::ptrdiff_t>(data_at),
                   tar->begin() + static_cast<std::ptrdiff_t>(data_at + *size));
    } else {
      return std::unexpected("The update package holds an unexpected entry: " + name);
    }
    // File data is padded to whole blocks: 1000 bytes advance by 1024, 512 by 512 and 0 by
    // nothing.
    at = data_at + (*size + kBlock - 1) / kBlock * kBlock;
  }
  // Running out of input without a zero block means that the end was cut off, even if both files
  // were found.
  if (!ended) return std::unexpected(std::string("The update package is truncated"));
  if (!executable) return std::unexpected("The update package lacks " + std::string(kExecutable));
  if (!library) return std::unexpected("The update package lacks " + std::string(kDesktopLibrary));
  return Files{std::move(*executable), std::move(*library)};
}

std::expected<void, std::string> install(const Files& files, const std::filesystem::path& executable) {
  const std::filesystem::path folder = executable.parent_path();
  const std::filesystem::path library = folder / kDesktopLibrary;
  const auto new_library = write_beside(library, files.library);
  if (!new_library) return std::unexpected(new_library.error());
  // Writing is the step likeliest to fail, for instance on a full disk, and up to here the
  // installed files are untouched.
  const auto new_executable = write_beside(executable, files.executable);
  if (!new_executable) {
    ::unlink(new_library->c_str());
    return std::unexpected(new_executable.error());
  }
  // Both files are complete on disk before either rename, and both renames stay in
  // one folder: a failure between them (rare once the first has worked) leaves the
  // new library beside the old executable, which the next update repairs.
  if (::rename(new_library->c_str(), library.c_str()) != 0) {
    const int e = errno;
    ::unlink(new_library->c_str());
    ::unlink(new_executable->c_str());
    return std::unexpected(os_error("Failed to install the update", e));
  }
  // The new library is already in place here, so only the executable's temporary file is left to
  // delete.
  if (::rename(new_executable->c_str(), executable.c_str()) != 0) {
    const int e = errno;
    ::unlink(new_executable->c_str());
    return std::unexpected(os_error("Failed to install the update", e));
  }
  // The renames themselves reach the disk with the folder.
  if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    const int rc = fsync(dir);
    const int e = errno;
    ::close(dir);
    // An error here is reported although both new files already bear their final names. A folder
    // that cannot be opened skips this step without an error.
    if (rc != 0) return std::unexpected(os_error("Failed to install the update", e));
  }
  return {};
}

}  // namespace shell::plugins::update_package
