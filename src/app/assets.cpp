/*
 * Turns stored front-end files back into plain bytes and gathers the hashes for a page's policy. A
 * lookup finds the compressed bytes in the map and hands them to the decompressor, so a missing
 * key and a bad stream both come back as nothing. No result is cached.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

namespace assets {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> stored) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!state) return std::nullopt;

  constexpr std::size_t kBuffer = 4096;
  std::array<std::uint8_t, kBuffer> in_buf{};
  std::array<std::uint8_t, kBuffer> out_buf{};
  std::vector<std::uint8_t> out;
  std::size_t consumed = 0;
  std::size_t avail_in = 0;
  const std::uint8_t* next_in = in_buf.data();

  for (;;) {
    // Refills only once the decoder has used up the buffer, because it may stop for output space
    // with input left over. A 5000-byte file arrives as 4096 bytes, then 904.
    if (avail_in == 0 && consumed < stored.size()) {
      const std::size_t n = std::min(kBuffer, stored.size() - consumed);
      std::copy_n(stored.data() + consumed, n, in_buf.data());
      consumed += n;
      avail_in = n;
      next_in = in_buf.data();
    }
    std::size_t avail_out = kBuffer;
    std::uint8_t* next_out = out_buf.data();
    const auto result =
        BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // The decoder moves next_out past what it wrote, so this appends exactly the new bytes. On
    // failure the partial output is dropped with `out`.
    out.insert(out.end(), out_buf.data(), next_out);
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        // Bytes after the end of the stream make it something other than one stream.
        if (avail_in != 0 || consumed != stored.size()) return std::nullopt;
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        // The decoder wants more but nothing is left, so the stream was cut short. Empty input
        // ends here too.
        if (consumed == stored.size()) return std::nullopt;
        break;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        break;
      case BROTLI_DECODER_RESULT_ERROR:
        return std::nullopt;
    }
  }
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const auto* stored = files.find(key);
  if (stored == nullptr) return std::nullopt;
  return brotli_decompress(*stored);
}

std::vector<std::string_view> AssetTable::csp_hashes(std::string_view page_key) const {
  std::vector<std::string_view> out(script_hashes.begin(), script_hashes.end());
  // A page without an entry gets the script hashes alone. The result holds views, not copies of
  // the hash text.
  if (const auto* page = page_hashes.find(page_key)) out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  return out;
}

}  // namespace assets
