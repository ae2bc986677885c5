#pragma once
// Text widths without shaping, for sizing tab strips and labels every frame,
// and the shortened forms of long texts.
#include <string>
#include <string_view>

namespace brinvalk::desktop::ui {

// Helvetica's advance widths for printable ASCII, 1000 for wide East Asian
// characters, 600 for anything else; in pixels at the font size.
float estimate_text_width(std::string_view text, float font_size_px);
// The text, or its longest prefix that fits with "…" (trailing blanks cut).
std::string truncate_to_width(std::string_view text, float font_size_px, float max_width_px);
// Up to 9 characters unchanged, else the first 9 and "…".
std::string shorten_text(std::string_view text);

}  // namespace brinvalk::desktop::ui
