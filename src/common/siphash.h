#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace siphash {

struct Hash128 {
  std::uint64_t h1;
  std::uint64_t h2;
};

// SipHash-1-3 with its 128-bit output, keyed with (k0, k1).
[[nodiscard]] Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) noexcept;

// The three 32-bit parts of a perfect-hash key: `g` picks the displacement pair,
// `f1` and `f2` place the key with it.
struct PhfHashes {
  std::uint32_t g;
  std::uint32_t f1;
  std::uint32_t f2;
};

[[nodiscard]] inline PhfHashes phf_hash(std::uint64_t seed, std::string_view key) noexcept {
  const auto h = siphash13_128(0, seed, {reinterpret_cast<const std::uint8_t*>(key.data()), key.size()});
  return {static_cast<std::uint32_t>(h.h1 >> 32), static_cast<std::uint32_t>(h.h1), static_cast<std::uint32_t>(h.h2)};
}

[[nodiscard]] constexpr std::uint32_t phf_displace(std::uint32_t f1, std::uint32_t f2, std::uint32_t d1,
                                                   std::uint32_t d2) noexcept {
  return d2 + f1 * d1 + f2;  // wraps on purpose
}

}  // namespace siphash
