#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The embedded front end: brotli-compressed files in a perfect-hash table keyed
// by absolute path, and the script hashes the page's policy lists.
namespace assets {

struct Entry {
  std::string_view key;
  std::span<const std::uint8_t> stored;  // one complete brotli stream
};

struct DisplacementPair {
  std::uint32_t d1;
  std::uint32_t d2;
};

// A perfect-hash map built at build time for exactly its keys: one hash, one
// pair, one key comparison, no probing.
template <typename Value>
struct PhfMap {
  std::uint64_t seed = 0;
  std::span<const DisplacementPair> disps;
  std::span<const std::pair<std::string_view, Value>> entries;  // slot order

  [[nodiscard]] const Value* find(std::string_view key) const noexcept;
};

struct PageHashes {
  std::span<const std::string_view> hashes;  // inline scripts and styles of one page
};

class AssetTable {
 public:
  PhfMap<std::span<const std::uint8_t>> files;
  std::span<const std::string_view> script_hashes;  // "'sha256-...'" per script
  PhfMap<PageHashes> page_hashes;

  // The plain bytes of the file at `key`, decompressed anew on every call.
  [[nodiscard]] std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;

  // The script hashes followed by the page's own entries.
  [[nodiscard]] std::vector<std::string_view> csp_hashes(std::string_view page_key) const;

  // Every (key, stored bytes) pair in slot order, still compressed.
  [[nodiscard]] std::span<const std::pair<std::string_view, std::span<const std::uint8_t>>> iter() const noexcept {
    return files.entries;
  }
};

// The table generated from the built front end.
[[nodiscard]] const AssetTable& embedded();

// Decompresses one brotli stream through 4 KiB buffers; nothing on a bad stream.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored);

}  // namespace assets

#include "app/assets_impl.h"
