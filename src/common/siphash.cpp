/*
 * Hashes a byte span into two 64-bit words by folding it, eight bytes at a time, into a four-word
 * state. The keys seed that state, a closing word carries the leftover bytes and the length, and
 * the finalisation then runs twice on the same state, once per output word.
 */
#include "common/siphash.h"

#include <bit>
#include <cstring>

namespace siphash {
namespace {

struct State {
  std::uint64_t v0, v1, v2, v3;

  void round() noexcept {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m) noexcept {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }

  std::uint64_t finish_rounds() noexcept {
    round();  // three finalisation rounds
    round();
    round();
    return v0 ^ v1 ^ v2 ^ v3;
  }
};

std::uint64_t load_le(const std::uint8_t* p, std::size_t n) noexcept {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(p[i]) << (8 * i);
  return v;
}

}  // namespace

Hash128 siphash13_128(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) noexcept {
  State s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL ^ 0xee, k0 ^ 0x6c7967656e657261ULL,
          k1 ^ 0x7465646279746573ULL};
  const std::size_t full = data.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(data.data() + i, 8));
  // The top byte holds the length modulo 256, the low bytes the 0 to 7 left over: 10 input bytes
  // give full = 8, bytes 8 and 9 in the low 16 bits and 0x0A on top.
  const std::uint64_t last =
      (static_cast<std::uint64_t>(data.size() & 0xff) << 56) | load_le(data.data() + full, data.size() - full);
  s.compress(last);
  s.v2 ^= 0xee;
  const std::uint64_t h1 = s.finish_rounds();
  // Continues from the state that h1 left behind, so the order of the two halves matters.
  s.v1 ^= 0xdd;
  const std::uint64_t h2 = s.finish_rounds();
  return {h1, h2};
}

}  // namespace siphash
