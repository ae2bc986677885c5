/*
 * Decodes the `_xHHHH_` escapes of OOXML text to UTF-8, and escapes text that would otherwise be
 * read as holding one. Both directions walk the bytes and share one test for an escape, so an
 * underscore is escaped exactly where decoding would act on it.
 */
#include "brinvalk/core/sheets/ooxml_text.hpp"

#include <algorithm>
#include <optional>

#include "brinvalk/core/text.hpp"

namespace brinvalk::core::sheets {

namespace {

// The code unit of an escape at `at`, none when there is none there.
std::optional<char32_t> escape_at(std::string_view text, std::size_t at) {
  // The length test comes first, as it keeps the indexes up to `at + 6` in range.
  if (at + 7 > text.size() || text[at] != '_' || text[at + 1] != 'x' || text[at + 6] != '_') return std::nullopt;
  char32_t unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const int d = hex_value(text[i]);
    if (d < 0) return std::nullopt;
    unit = unit * 16 + static_cast<char32_t>(d);
  }
  return unit;
}

bool is_high(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string decode_ooxml_escapes(std::string_view text) {
  if (text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto unit = escape_at(text, i);
    if (!unit) {
      out.push_back(text[i++]);
      continue;
    }
    i += 7;
    char32_t cp = *unit;
    if (is_high(cp)) {
      const auto low = escape_at(text, i);
      if (low && is_low(*low)) {
        // `_xD83D__xDE00_` gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, one character from two
        // escapes.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
        i += 7;
      } else {
        // Only the high half is consumed, so an escape after it is decoded in its own right on the
        // next round.
        cp = 0xFFFD;
      }
    } else if (is_low(cp)) {
      cp = 0xFFFD;
    }
    utf8_append(out, cp);
  }
  return out;
}

std::string escape_ooxml_text(std::string_view text, std::size_t max_chars) {
  // No text has more characters than bytes, so one this short needs no counting.
  if (text.size() <= max_chars && text.find("_x") == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(std::min(text.size(), 4 * max_chars));
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (byte >= 0xF0) len = 4;
    else if (byte >= 0xE0) len = 3;
    else if (byte >= 0xC0) len = 2;
    len = std::min(len, text.size() - i);
    const bool escape = escape_at(text, i).has_value();
    const std::size_t cost = escape ? 7 : 1;
    if (chars + cost > max_chars) break;
    // Only the underscore is replaced: `_x0041_` becomes `_x005F_x0041_`, and the rest follows as
    // plain characters.
    if (escape) out += "_x005F_";
    else out.append(text.substr(i, len));
    chars += cost;
    i += len;
  }
  return out;
}

}  // namespace brinvalk::core::sheets
