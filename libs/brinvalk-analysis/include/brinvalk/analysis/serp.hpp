#pragma once
// Search-result snippet measures: advance widths of characters, widths in
// pixels, cutting a text to a pixel width, and the snippet preview.
#include <cstdint>
#include <string>
#include <string_view>

#include "brinvalk/core/config/crawl_config.hpp"

namespace brinvalk::analysis::serp {

inline constexpr float kTitleFontPx = 20.0f;
inline constexpr float kDescriptionFontPx = 13.0f;

// Advance width of one character in thousandths of an em (Helvetica metrics
// for Latin text; 1000 for wide and pictographic characters).
std::uint32_t char_advance(char32_t cp);

// Width in pixels of the trimmed text at a font size, rounded half away from
// zero and saturated to 32 bits.
std::uint32_t text_width_px(std::string_view text, float font_px);

struct Truncated {
  std::string text;
  bool truncated = false;
};
// The trimmed text, or its longest start that fits `limit_px` with room for
// "…" (cut between words when the last space is past the middle).
Truncated truncate_to_pixels(std::string_view text, std::uint32_t limit_px, float font_px);

// Host and path segments joined with " › ".
std::string display_url(std::string_view url);

struct SerpPreview {
  std::string title;
  bool title_truncated = false;
  std::uint32_t title_px = 0;
  std::string description;
  bool description_truncated = false;
  std::uint32_t description_px = 0;
  std::string display_url;

  bool operator==(const SerpPreview&) const = default;
};

// Limits from `title_max_px` and `desc_max_px`.
SerpPreview build_serp_preview(std::string_view title, std::string_view description, std::string_view url,
                               const core::Thresholds& thresholds);

}  // namespace brinvalk::analysis::serp
