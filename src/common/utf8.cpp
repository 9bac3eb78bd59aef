/*
 * Checks, repairs and trims UTF-8 by decoding one sequence at a time. decode() holds the rules of
 * well-formedness, and the other functions advance by the length it reports, with 0 meaning that
 * no valid sequence starts there. Only the two repair functions build new strings; trimming
 * returns a view into the caller's text.
 */
#include "common/utf8.h"

namespace utf8 {
namespace {

// `text` must not be empty, since the lead byte is read unchecked. On a result of 0, `out` may be
// unset or hold a rejected value.
std::size_t decode(std::string_view text, char32_t& out) noexcept {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const auto cont = [&](std::size_t i) { return i < text.size() && (b(i) & 0xC0) == 0x80; };
  const unsigned char lead = b(0);
  if (lead < 0x80) {
    out = lead;
    return 1;
  }
  // Leads 0xC0 and 0xC1 are left out because they could only spell values below 0x80, which one
  // byte already covers.
  if (lead >= 0xC2 && lead <= 0xDF && cont(1)) {
    out = (char32_t(lead & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (lead >= 0xE0 && lead <= 0xEF && cont(1) && cont(2)) {
    out = (char32_t(lead & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    // Refuses overlong forms and surrogates: E0 80 80 would decode to 0, ED A0 80 to 0xD800.
    if (out < 0x800 || (out >= 0xD800 && out <= 0xDFFF)) return 0;
    return 3;
  }
  if (lead >= 0xF0 && lead <= 0xF4 && cont(1) && cont(2) && cont(3)) {
    out = (char32_t(lead & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) | (char32_t(b(2) & 0x3F) << 6) |
          (b(3) & 0x3F);
    // Lead 0xF4 can still overshoot: F4 90 80 80 gives 0x110000, one past the last code point.
    if (out < 0x10000 || out > 0x10FFFF) return 0;
    return 4;
  }
  return 0;
}

bool is_white_space(char32_t c) noexcept {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::size_t sequence_length(std::string_view text) noexcept {
  char32_t c;
  return text.empty() ? 0 : decode(text, c);
}

bool is_valid(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    // Long runs of ASCII are the common case of a log.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = sequence_length(text.substr(i));
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string lossy(std::string_view text) {
  std::string out;
  // Only a first estimate: each ill-formed byte grows to three.
  out.reserve(text.size());
  for_each_lossy(text, [&](std::string_view piece, bool) { out += piece; });
  return out;
}

std::string lossy_collapsed(std::string_view text) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    if (const std::size_t n = sequence_length(text); n > 0) {
      out += text.substr(0, n);
      text.remove_prefix(n);
      continue;
    }
    out += kReplacement;
    // The bytes E2 82 41 become one U+FFFD and "A" here, where lossy() would give two U+FFFD
    // before the "A".
    text.remove_prefix(1);
    while (!text.empty() && (static_cast<unsigned char>(text.front()) & 0xC0) == 0x80) text.remove_prefix(1);
  }
  return out;
}

std::string_view trim_white_space(std::string_view text) noexcept {
  for (;;) {
    char32_t c;
    const std::size_t n = text.empty() ? 0 : decode(text, c);
    if (n == 0 || !is_white_space(c)) break;
    text.remove_prefix(n);
  }
  while (!text.empty()) {
    // Step back to the start of the last character.
    std::size_t start = text.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && text.size() - start < 4) --start;
    char32_t c;
    const std::size_t n = decode(text.substr(start), c);
    // The sequence must reach exactly to the end, or the tail is ill-formed and trimming stops.
    // For 61 C2 A0, start moves back to C2, two bytes decode to U+00A0, and "a" remains.
    if (n != text.size() - start || !is_white_space(c)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace utf8
