/*
 * Splits HTML source into display lines, each with its indent, its text and the highlight spans
 * that fall on it. find_spans first walks the whole source and yields spans in source order,
 * without overlaps, as absolute byte offsets. source_view_lines then cuts at newlines, clips the
 * spans to each line and rebases them on its text. A line with an overlong unbroken run is rebuilt
 * with break points and its spans are shifted to match.
 */
#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/pretty.hpp"
#include "pretty/tag_scan.hpp"

namespace brinvalk::parse::pretty {

namespace {

constexpr std::size_t kLongestRun = 60;
constexpr std::string_view kZeroWidthSpace = "\xE2\x80\x8B";

std::vector<HighlightSpan> find_spans(std::string_view s) {
  // Positions found in this copy are used as positions in s, so lowering must not move any byte.
  std::string lowered = core::ascii_lowercase(s);
  TagEndFinder tag_end(s);
  std::vector<HighlightSpan> spans;
  std::size_t pos = 0, n = s.size();
  for (;;) {
    auto lt = s.find('<', pos);
    if (lt == std::string_view::npos) break;
    if (s.compare(lt, 4, "<!--") == 0) {
      const auto end = core::html_comment_end(s, lt);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      spans.push_back({lt, stop, HighlightKind::Comment});
      pos = stop;
      continue;
    }
    if (lt + 1 < n && (s[lt + 1] == '!' || s[lt + 1] == '?')) {
      auto end = s.find('>', lt);
      std::size_t stop = end == std::string_view::npos ? n : end + 1;
      spans.push_back({lt, stop, HighlightKind::Tag});
      pos = stop;
      continue;
    }
    // A "<" before anything but a letter or "/" is plain text, as in "a < b" or "<3".
    if (!(lt + 1 < n && (ascii_alpha(s[lt + 1]) || s[lt + 1] == '/'))) {
      pos = lt + 1;
      continue;
    }
    auto gt = tag_end(lt + 1);
    if (gt == std::string_view::npos) {
      pos = lt + 1;
      continue;
    }
    bool end_tag = s[lt + 1] == '/';
    std::size_t name_start = lt + (end_tag ? 2 : 1);
    std::string name = tag_name_at(s, name_start);
    std::size_t name_end = name_start + name.size();
    spans.push_back({lt, name_end, HighlightKind::Tag});
    // The last test keeps the slash of "</>" from counting twice: there name_end and gt are both
    // 2, and the slash at 1 belongs to the opening span. In "<br/>" the slash at 3 equals
    // name_end, so the closing span is [3, 5).
    bool self_closing = gt > lt && s[gt - 1] == '/' && gt - 1 >= name_end;
    std::size_t closing = self_closing ? gt - 1 : gt;
    // Attributes.
    std::size_t i = name_end;
    while (i < closing) {
      char c = s[i];
      if (html_ws(c)) {
        ++i;
        continue;
      }
      std::size_t start = i;
      while (i < closing && !html_ws(s[i]) && s[i] != '=') ++i;
      // A stray "=" gives an empty name and no span, but it is still stepped over below, so the
      // loop always advances.
      if (i > start) spans.push_back({start, i, HighlightKind::AttrName});
      if (i < closing && s[i] == '=') {
        ++i;
        if (i >= closing || html_ws(s[i])) continue;
        std::size_t v = i;
        if (s[i] == '"' || s[i] == '\'') {
          auto q = s.find(s[i], i + 1);
          i = (q == std::string_view::npos || q >= closing) ? closing : q + 1;
        } else {
          while (i < closing && !html_ws(s[i])) ++i;
        }
        spans.push_back({v, i, HighlightKind::AttrValue});
      }
    }
    spans.push_back({closing, gt + 1, HighlightKind::Tag});
    pos = gt + 1;
    // Script and style content is skipped, so "i<a.length" opens no tag. The scan resumes on the
    // end tag itself, which gets its own spans.
    if (!end_tag && !self_closing && (name == "script" || name == "style")) {
      auto close = find_end_tag_ci(lowered, pos, name);
      pos = close == std::string::npos ? n : close;
    }
  }
  return spans;
}

bool is_ws_cp(char32_t cp) { return core::is_unicode_whitespace(cp); }

// Longest run of characters without white space.
std::size_t longest_run(std::string_view t) {
  // Counts code points, not bytes.
  std::size_t best = 0, run = 0, i = 0;
  while (i < t.size()) {
    if (is_ws_cp(core::utf8_next(t, i))) {
      run = 0;
    } else {
      best = std::max(best, ++run);
    }
  }
  return best;
}

}  // namespace

std::vector<SourceLine> source_view_lines(std::string_view html) {
  auto spans = find_spans(html);
  std::vector<SourceLine> out;
  std::size_t cursor = 0;  // first span that may still touch a line
  std::size_t start = 0;
  for (;;) {
    auto nl = html.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? html.size() : nl;
    std::size_t line_end = end;
    if (line_end > start && html[line_end - 1] == '\r') --line_end;
    SourceLine line;
    std::size_t text_start = start;
    while (text_start < line_end && html[text_start] == ' ') ++text_start;
    line.indent = text_start - start;
    line.text = std::string(html.substr(text_start, line_end - text_start));
    while (cursor < spans.size() && spans[cursor].end <= text_start && spans[cursor].end < line_end) ++cursor;
    // Spans are sorted, so the first one starting past the line ends the search. The cursor stays
    // on a span reaching into later lines, such as a multi-line comment.
    for (std::size_t k = cursor; k < spans.size() && spans[k].start < line_end; ++k) {
      std::size_t b = std::max(spans[k].start, text_start), e = std::min(spans[k].end, line_end);
      if (e > b) line.spans.push_back({b - text_start, e - text_start, spans[k].kind});
    }
    if (longest_run(line.text) > kLongestRun) {
      // Rebuild with zero-width spaces; offsets move with their characters.
      std::string rebuilt;
      // One extra entry, because a span may end at the text's size.
      std::vector<std::size_t> moved(line.text.size() + 1);
      std::size_t i = 0, count = 0;
      while (i < line.text.size()) {
        std::size_t at = i;
        char32_t cp = core::utf8_next(line.text, i);
        if (is_ws_cp(cp)) {
          count = 0;
        } else {
          // A run of 130 characters gets a break before its 61st and 121st.
          if (count == kLongestRun) {
            rebuilt += kZeroWidthSpace;
            count = 0;
          }
          ++count;
        }
        // Measured after any break is added: in ASCII text offset 60 moves to 63, so spans that
        // met there still meet.
        for (std::size_t k = at; k < i; ++k) moved[k] = rebuilt.size() + (k - at);
        rebuilt.append(line.text, at, i - at);
      }
      moved[line.text.size()] = rebuilt.size();
      for (auto& sp : line.spans) {
        sp.start = moved[sp.start];
        sp.end = moved[sp.end];
      }
      line.text = std::move(rebuilt);
    }
    out.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

}  // namespace brinvalk::parse::pretty
