#pragma once
// Re-laying HTML for reading (one element per line, two spaces per level),
// and the highlighted lines of the page-source view. Both work on the text
// alone and accept any input.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace brinvalk::parse::pretty {

// Input longer than 2,000,000 bytes comes back unchanged.
std::string pretty_print_html(std::string_view html);
// Appends one tag as one line, or broken at its attributes when the line
// would pass 100 bytes.
void push_tag_line(std::vector<std::string>& lines, std::string_view tag, std::size_t depth);

enum class HighlightKind : std::uint8_t { Tag, AttrName, AttrValue, Comment };

struct HighlightSpan {
  std::size_t start = 0;  // byte offsets into the line's text
  std::size_t end = 0;
  HighlightKind kind = HighlightKind::Tag;
  bool operator==(const HighlightSpan&) const = default;
};

struct SourceLine {
  std::string text;  // without the leading spaces; long runs get U+200B
  std::vector<HighlightSpan> spans;
  std::size_t indent = 0;
  bool operator==(const SourceLine&) const = default;
};

std::vector<SourceLine> source_view_lines(std::string_view html);

}  // namespace brinvalk::parse::pretty
