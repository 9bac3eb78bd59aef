/*
 * Splits a byte stream into length-prefixed messages and builds such frames for sending.
 * read_frame() asks its Source first for the four prefix bytes, then for the body, and needs each
 * in full, so a cut-off frame is never handed on.
 */
#include "nm/frame.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace nm::frame {

bool FdSource::read_exact(char* out, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd_, out, size);
    // A read may deliver fewer bytes than asked, as pipes often do, hence the loop; 0 means end of
    // input, even in mid-frame.
    if (n == 0) return false;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool MemorySource::read_exact(char* out, std::size_t size) {
  if (bytes_.size() < size) {
    // Uses up the remainder, as a descriptor that ran dry would, so later non-empty reads fail
    // too.
    bytes_ = {};
    return false;
  }
  std::memcpy(out, bytes_.data(), size);
  bytes_.remove_prefix(size);
  return true;
}

std::optional<std::string> read_frame(Source& in) {
  char prefix[4];
  if (!in.read_exact(prefix, sizeof prefix)) return std::nullopt;
  std::uint32_t length = 0;
  std::memcpy(&length, prefix, sizeof length);  // native byte order, as the browser writes it
  // Checked before the allocation, so the declared length cannot demand more than the limit.
  if (length == 0 || length > kMaxIncomingLength) return std::nullopt;
  std::string message(length, '\0');
  if (!in.read_exact(message.data(), message.size())) return std::nullopt;
  return message;
}

std::string encode(std::string_view message) {
  const auto length = static_cast<std::uint32_t>(message.size());
  std::string out(sizeof length + message.size(), '\0');
  std::memcpy(out.data(), &length, sizeof length);
  std::memcpy(out.data() + sizeof length, message.data(), message.size());
  return out;
}

}  // namespace nm::frame
