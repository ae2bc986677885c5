/*
 * Estimates how wide text is in pixels from a table of character widths, and shortens it to fit a
 * search result line. char_advance gives a width in thousandths of the font size, advance_sum adds
 * these up, and width_of scales the sum to a font. text_width_px rounds the result for reporting,
 * while truncate_to_pixels compares it unrounded with a limit. build_serp_preview applies both to
 * the title and the description and adds the breadcrumb form from display_url.
 */
#include "brinvalk/analysis/serp.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "brinvalk/core/segment.hpp"
#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::serp {
namespace {

// Characters sharing one width, in thousandths of the font size: 556 is 11.12 px in a 20 px font.
struct AdvanceGroup {
  std::uint16_t advance;
  std::string_view chars;
};

// Helvetica advance widths of printable ASCII.
constexpr AdvanceGroup kAsciiGroups[] = {
    {191, "'"},
    {222, "ijl"},
    {260, "|"},
    {278, " !,./:;I[\\]ft"},
    {333, "()-`r"},
    {334, "{}"},
    {355, "\""},
    {389, "*"},
    {469, "^"},
    {500, "Jcksvxyz"},
    {556, "#$0123456789?L_abdeghnopqu"},
    {584, "+<=>~"},
    {611, "FTZ"},
    {667, "&ABEKPSVXY"},
    {722, "CDHNRUw"},
    {778, "GOQ"},
    {833, "Mm"},
    {889, "%"},
    {944, "W"},
    {1015, "@"},
};

// Spreads the groups into a direct lookup at compile time. Control characters are in no group and
// stay 0; a character listed in two groups would take the later one's width.
constexpr auto kAscii = [] {
  std::array<std::uint16_t, 128> t{};
  for (const auto& g : kAsciiGroups)
    for (char c : g.chars) t[static_cast<unsigned char>(c)] = g.advance;
  return t;
}();

// A printable character left out of kAsciiGroups would measure as zero width, so the build stops
// instead.
constexpr bool every_printable_has_advance() {
  for (unsigned c = 32; c < 127; ++c)
    if (kAscii[c] == 0) return false;
  return true;
}
static_assert(every_printable_has_advance());

struct Range {
  char32_t first, last;
  std::uint16_t advance;
};

// Code points in decimal, both ends inclusive. The combining marks 768 to 879 add nothing, so a
// letter with a separate accent is as wide as the letter alone.
constexpr Range kListed[] = {
    {768, 879, 0},
    {8216, 8218, 222},
    {160, 160, 278}, {183, 183, 278}, {204, 207, 278}, {236, 239, 278},
    {161, 161, 333}, {8220, 8222, 333},
    {8226, 8226, 350},
    {176, 176, 400},
    {231, 231, 500}, {253, 253, 500}, {255, 255, 500},
    {162, 165, 556}, {171, 171, 556}, {187, 187, 556}, {224, 229, 556}, {232, 235, 556}, {241, 241, 556},
    {242, 246, 556}, {248, 248, 556}, {249, 252, 556}, {8211, 8211, 556}, {8364, 8364, 556},
    {223, 223, 611},
    {192, 197, 667}, {200, 203, 667}, {221, 221, 667}, {256, 261, 667}, {274, 283, 667},
    {199, 199, 722}, {209, 209, 722}, {217, 220, 722}, {262, 269, 722},
    {169, 169, 737}, {174, 174, 737},
    {210, 214, 778}, {216, 216, 778},
    {8212, 8212, 1000}, {8230, 8230, 1000}, {8482, 8482, 1000},
};

// Blocks counted as a full em, such as East Asian scripts and emoji. Fullwidth forms end at
// 0xFF60; the halfwidth ones after it get char_advance's default of 556.
constexpr Range kWide[] = {
    {0x1100, 0x11FF, 1000}, {0x2E80, 0xA4CF, 1000}, {0xAC00, 0xD7AF, 1000}, {0xF900, 0xFAFF, 1000},
    {0xFE30, 0xFE6F, 1000}, {0xFF00, 0xFF60, 1000}, {0xFFE0, 0xFFE6, 1000}, {0x1F000, 0x1FAFF, 1000},
};

// 64 bits: a title of some four million wide characters would wrap a 32-bit
// sum and read as narrow.
std::uint64_t advance_sum(std::string_view trimmed) {
  std::uint64_t sum = 0;
  std::size_t i = 0;
  while (i < trimmed.size()) sum += char_advance(core::utf8_next(trimmed, i));
  return sum;
}

float width_of(std::uint64_t advance_sum, float font_px) {
  return static_cast<float>(advance_sum) * font_px / 1000.0f;
}

std::uint32_t rounded_px(float w) {
  // Written as a negation so that NaN gives 0 too.
  if (!(w > 0.0f)) return 0;
  const float r = std::round(w);
  // The literal becomes 2^32 as a float, so every value that passes this test fits the cast below.
  if (r >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(r);
}

}  // namespace

std::uint32_t char_advance(char32_t cp) {
  if (cp < 128) return kAscii[cp];  // 0 for control characters
  for (const auto& r : kListed)
    if (cp >= r.first && cp <= r.last) return r.advance;
  for (const auto& r : kWide)
    if (cp >= r.first && cp <= r.last) return r.advance;
  return 556;
}

std::uint32_t text_width_px(std::string_view text, float font_px) {
  return rounded_px(width_of(advance_sum(core::trim_unicode_ws(text)), font_px));
}

Truncated truncate_to_pixels(std::string_view text, std::uint32_t limit_px, float font_px) {
  const std::string_view t = core::trim_unicode_ws(text);
  const float limit = static_cast<float>(limit_px);
  if (t.empty() || limit >= width_of(advance_sum(t), font_px)) return {std::string(t), false};
  float running = 0.0f;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < t.size();) {
    const std::size_t next_start = i;
    const char32_t cp = core::utf8_next(t, i);
    running += static_cast<float>(char_advance(cp)) * font_px / 1000.0f;
    // The ellipsis is 1000 units wide, exactly font_px, and its room is set aside here. With a
    // limit of 100 and a 20 px font, seven "a" (77.84 px) fit in the remaining 80 and an eighth
    // does not.
    if (font_px + running > limit) {
      kept = next_start;
      break;
    }
    kept = i;
  }
  // Never half a grapheme: a flag's first indicator, an emoji before its
  // joiner, a letter without its vowel sign.
  kept = core::grapheme_floor(t, kept);
  std::string_view cut = t.substr(0, kept);
  const std::size_t space = cut.rfind(' ');
  // Drops the last, possibly partial word only if that keeps more than half the bytes: "Hello wo"
  // becomes "Hello" (10 > 8), but "A bcdefgh" stays cut inside the word (2 < 9).
  if (space != std::string_view::npos && space * 2 > cut.size()) cut = cut.substr(0, space);
  const std::string_view before = core::trim_unicode_ws(cut);
  std::string out(cut.substr(0, before.empty() ? 0 : (before.data() - cut.data()) + before.size()));
  out += "\u2026";
  return {std::move(out), true};
}

std::string display_url(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    rest = url.substr(scheme + 3);
    if (const auto second = rest.find("://"); second != std::string_view::npos) rest = rest.substr(0, second);
  }
  rest = rest.substr(0, rest.find_first_of("?#"));
  std::string out;
  std::size_t start = 0;
  while (start <= rest.size()) {
    const std::size_t slash = rest.find('/', start);
    const std::string_view piece =
        rest.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // Empty pieces from a leading, doubled or final slash add no separator: "host/a//b/?q=1" gives
    // "host › a › b".
    if (!piece.empty()) {
      if (!out.empty()) out += " \u203A ";
      out += piece;
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return out;
}

SerpPreview build_serp_preview(std::string_view title, std::string_view description, std::string_view url,
                               const core::Thresholds& thresholds) {
  SerpPreview p;
  auto t = truncate_to_pixels(title, thresholds.title_max_px, kTitleFontPx);
  p.title = std::move(t.text);
  p.title_truncated = t.truncated;
  // Measured on the full title, not the shortened one. A title 580.4 px wide is cut at a limit of
  // 580 yet reported as 580.
  p.title_px = text_width_px(title, kTitleFontPx);
  auto d = truncate_to_pixels(description, thresholds.desc_max_px, kDescriptionFontPx);
  p.description = std::move(d.text);
  p.description_truncated = d.truncated;
  p.description_px = text_width_px(description, kDescriptionFontPx);
  p.display_url = display_url(url);
  return p;
}

}  // namespace brinvalk::analysis::serp
