/*
 * Estimates text widths from a fixed table of character widths, without loading a font, and
 * shortens texts with an ellipsis. Everything walks UTF-8 text through one decoder that advances a
 * byte offset, so cuts fall between decoded characters. Widths are summed as integers in 1/1000 em
 * and scaled to pixels once at the end; kerning is not considered.
 */
#include "labels/text_width.hpp"

#include <array>
#include <cstdint>


namespace brinvalk::desktop::ui {

namespace {

// U+0020..U+007E in 1/1000 em, generated from NimbusSans-Regular.afm
// (fonts-urw-base35), whose widths are Helvetica's.
constexpr std::array<std::uint16_t, 95> kAsciiWidths = {
    278, 278, 355, 556, 556, 889, 667, 222, 333, 333, 389, 584, 278, 333, 278, 278,
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,
    222, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,
};

// Inclusive ranges of characters, mostly East Asian, that count as a full em wide.
constexpr std::pair<char32_t, char32_t> kWide[] = {
    {0x1100, 0x115F}, {0x2E80, 0x303E}, {0x3041, 0x33FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xA960, 0xA97F},
    {0xAC00, 0xD7A3}, {0xF900, 0xFAFF}, {0xFE30, 0xFE4F}, {0xFF00, 0xFF60}, {0xFFE0, 0xFFE6},
};

// "A" is at index 33 and gives 667, or about 9.3 px at 14 px. Characters in neither table,
// accented letters among them, count as 600.
int char_width(char32_t c) {
  if (c >= 0x20 && c <= 0x7E) return kAsciiWidths[c - 0x20];
  for (auto [lo, hi] : kWide)
    if (c >= lo && c <= hi) return 1000;
  return 600;
}

// Decodes one code point at `at` (invalid bytes count as one character).
char32_t next_char(std::string_view s, std::size_t& at) {
  auto b = static_cast<unsigned char>(s[at]);
  // The lead byte gives the length; a sequence cut off by the end of the text is read as a single
  // byte, so no read goes past the end. For the bytes C3 A9, length 2 masks the lead to 3, and (3
  // << 6) | 0x29 gives U+00E9.
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (at + len > s.size()) len = 1;
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t i = 1; i < len; ++i) c = (c << 6) | (static_cast<unsigned char>(s[at + i]) & 0x3F);
  at += len;
  return c;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr std::string_view kEllipsis = "\u2026";

}  // namespace

float estimate_text_width(std::string_view text, float font_size_px) {
  std::int64_t sum = 0;
  for (std::size_t at = 0; at < text.size();) sum += char_width(next_char(text, at));
  return font_size_px * static_cast<float>(sum) / 1000.0f;
}

std::string truncate_to_width(std::string_view text, float font_size_px, float max_width_px) {
  if (estimate_text_width(text, font_size_px) <= max_width_px) return std::string(text);
  std::string prefix;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t start = at;
    next_char(text, at);
    // The ellipsis is measured along with each candidate so that the final text fits. If not even
    // one character fits beside it, the ellipsis is returned alone, whatever its width.
    std::string candidate = prefix;
    candidate.append(text.substr(start, at - start)).append(kEllipsis);
    if (estimate_text_width(candidate, font_size_px) > max_width_px) break;
    prefix.append(text.substr(start, at - start));
  }
  // Drop trailing white space, one code point at a time.
  while (!prefix.empty()) {
    // Steps back over continuation bytes to the start of the last character. At 10 px with a limit
    // of 32, "Hello world" is first cut to "Hello " and ends as "Hello…".
    std::size_t last = prefix.size() - 1;
    while (last > 0 && (static_cast<unsigned char>(prefix[last]) & 0xC0) == 0x80) --last;
    std::size_t at = last;
    if (!is_white_space(next_char(prefix, at))) break;
    prefix.resize(last);
  }
  return prefix + std::string(kEllipsis);
}

// Keeps nine characters whatever their width; a text of nine or fewer is returned whole, and
// "abcdefghij" becomes "abcdefghi…".
std::string shorten_text(std::string_view text) {
  std::size_t at = 0;
  for (int n = 0; n < 9 && at < text.size(); ++n) next_char(text, at);
  if (at >= text.size()) return std::string(text);
  return std::string(text.substr(0, at)) + std::string(kEllipsis);
}

}  // namespace brinvalk::desktop::ui
