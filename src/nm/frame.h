#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The browser's native messaging frame: a 32-bit length in the machine's byte
// order, then that many bytes of UTF-8 JSON. Same form in both directions.
namespace nm::frame {

inline constexpr std::uint32_t kMaxIncomingLength = 1'048'576;

// Where frames are read from: standard input in the host, memory in tests.
class Source {
 public:
  virtual ~Source() = default;
  // Fills `out` completely, or answers false (end of input or a read error).
  [[nodiscard]] virtual bool read_exact(char* out, std::size_t size) = 0;
};

class FdSource final : public Source {
 public:
  explicit FdSource(int fd) : fd_(fd) {}
  [[nodiscard]] bool read_exact(char* out, std::size_t size) override;

 private:
  int fd_;
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  [[nodiscard]] bool read_exact(char* out, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// The next message, or nothing when the input ends, fails, or declares a length
// of 0 or above the limit; the host stops on nothing.
[[nodiscard]] std::optional<std::string> read_frame(Source& in);

// Length prefix and message as one buffer, so a frame goes out in one piece.
[[nodiscard]] std::string encode(std::string_view message);

// Writes one frame to standard output; errors are dropped, the browser may be gone.
void write_frame(std::string_view message);

}  // namespace nm::frame
