/*
 * Reprints HTML with a line per tag or text run, indented by nesting. tokenize() cuts the input
 * into a flat list, without building a tree, and pretty_print_html() walks that list with a depth
 * counter that start tags raise and end tags lower. Long tags are split by push_tag_line(), script
 * and style bodies are shifted by push_raw_text(), and pre and textarea elements keep their text
 * as it is. Tokens hold views into the input, which has to stay alive until the lines are built.
 */
#include <optional>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/pretty.hpp"
#include "brinvalk/parse/text.hpp"
#include "pretty/tag_scan.hpp"
#include "util.hpp"

namespace brinvalk::parse::pretty {

namespace {

constexpr std::size_t kMaxInput = 2000000;
// Counted in bytes, the indent included.
constexpr std::size_t kLineBudget = 100;
constexpr std::size_t kMaxDepth = 40;

enum class Kind { Open, Close, Standalone, Text, RawText, Verbatim };

struct Token {
  Kind kind;
  std::string_view source;  // the slice of the input (Text: unused)
  std::string text;         // Text: the collapsed text
  std::string name;         // Open and Close
};

// Names are compared byte for byte, so the caller has to pass them in lower case.
bool is_void(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "base", "br", "col", "embed", "hr", "img",
                                               "input", "link", "meta", "param", "source", "track", "wbr"};
  for (auto v : kVoid)
    if (v == name) return true;
  return false;
}

std::vector<Token> tokenize(std::string_view s) {
  // Lower-casing ASCII letters moves no bytes, so positions found in lowered apply to s as well.
  std::string lowered = core::ascii_lowercase(s);
  TagEndFinder tag_end(s);
  std::vector<Token> out;
  std::size_t pos = 0, n = s.size();
  auto text_from = [&](std::size_t at) {
    // The search starts one past at, so a "<" that opened no tag is consumed as text and the
    // caller's loop advances. A "<" before a space, as in a < b, does not end the run.
    std::size_t end = at + 1;
    for (;; ++end) {
      end = s.find('<', end);
      if (end == std::string_view::npos || end + 1 >= n) {
        end = n;
        break;
      }
      char c = s[end + 1];
      if (ascii_alpha(c) || c == '!' || c == '/' || c == '?') break;
    }
    std::string t = collapse_whitespace(s.substr(at, end - at));
    if (!t.empty()) out.push_back({Kind::Text, {}, std::move(t), {}});
    return end;
  };
  while (pos < n) {
    // Comments are tested before the "<!" case below, which would stop at the first ">" inside
    // them.
    if (s.compare(pos, 4, "<!--") == 0) {
      const auto end = core::html_comment_end(s, pos);
      const std::size_t stop = end == std::string_view::npos ? n : end;
      out.push_back({Kind::Standalone, s.substr(pos, stop - pos), {}, {}});
      pos = stop;
      continue;
    }
    if (s[pos] == '<' && pos + 1 < n && (s[pos + 1] == '!' || s[pos + 1] == '?')) {
      auto end = s.find('>', pos);
      std::size_t stop = end == std::string_view::npos ? n : end + 1;
      out.push_back({Kind::Standalone, s.substr(pos, stop - pos), {}, {}});
      pos = stop;
      continue;
    }
    if (s[pos] == '<' && pos + 1 < n && (ascii_alpha(s[pos + 1]) || s[pos + 1] == '/')) {
      auto gt = tag_end(pos + 1);
      if (gt != std::string_view::npos) {
        std::string_view tag = s.substr(pos, gt + 1 - pos);
        if (s[pos + 1] == '/') {
          out.push_back({Kind::Close, tag, {}, tag_name_at(s, pos + 2)});
          pos = gt + 1;
          continue;
        }
        std::string name = tag_name_at(s, pos + 1);
        // Neither form opens a level: as Standalone the tag leaves the depth alone.
        if (tag.ends_with("/>") || is_void(name)) {
          out.push_back({Kind::Standalone, tag, {}, {}});
          pos = gt + 1;
          continue;
        }
        if (name == "script" || name == "style") {
          out.push_back({Kind::Open, tag, {}, name});
          std::size_t body = gt + 1;
          auto close = find_end_tag_ci(lowered, body, name);
          std::size_t body_end = close == std::string::npos ? n : close;
          // The body is one token, so a "<" in a script is not read as a tag. It is pushed even
          // when empty, and push_raw_text() then adds no line.
          out.push_back({Kind::RawText, s.substr(body, body_end - body), {}, {}});
          pos = body_end;
          if (close != std::string::npos) {
            auto close_gt = s.find('>', close);
            std::size_t stop = close_gt == std::string_view::npos ? n : close_gt + 1;
            out.push_back({Kind::Close, s.substr(close, stop - close), {}, name});
            pos = stop;
          }
          continue;
        }
        if (name == "pre" || name == "textarea") {
          // The element becomes one token from start tag to end tag, because white space inside it
          // is significant. With no end tag it takes the rest of the input.
          auto close = find_end_tag_ci(lowered, gt + 1, name);
          std::size_t stop = n;
          if (close != std::string::npos) {
            auto close_gt = s.find('>', close);
            if (close_gt != std::string_view::npos) stop = close_gt + 1;
          }
          out.push_back({Kind::Verbatim, s.substr(pos, stop - pos), {}, {}});
          pos = stop;
          continue;
        }
        out.push_back({Kind::Open, tag, {}, name});
        pos = gt + 1;
        continue;
      }
    }
    pos = text_from(pos);
  }
  return out;
}

std::string indent(std::size_t d) { return std::string(d * 2, ' '); }

// Returns line.size() for a blank line, which is how push_raw_text() detects one.
std::size_t leading_ws_bytes(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t j = i;
    if (!core::is_unicode_whitespace(core::utf8_next(line, j))) break;
    i = j;
  }
  return i;
}

// Shifts the body to depth while keeping its inner indentation: the smallest indent m of the
// non-blank lines is cut from each line. At depth 1, lines with 4 and 6 leading spaces give m = 4
// and come out with 2 and 4.
void push_raw_text(std::vector<std::string>& lines, std::string_view body, std::size_t depth) {
  while (!body.empty() && (body.front() == '\n' || body.front() == '\r')) body.remove_prefix(1);
  while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.remove_suffix(1);
  std::vector<std::string_view> raw;
  std::size_t start = 0;
  for (;;) {
    auto nl = body.find('\n', start);
    std::string_view line = body.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    raw.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::optional<std::size_t> m;
  for (auto line : raw) {
    std::size_t lead = leading_ws_bytes(line);
    // A blank line would pull m down to its own few spaces.
    if (lead == line.size()) continue;
    m = m ? std::min(*m, lead) : lead;
  }
  if (!m) return;
  bool started = false;
  for (auto line : raw) {
    std::size_t lead = leading_ws_bytes(line);
    bool blank = lead == line.size();
    if (!started) {
      if (blank) continue;
      started = true;
    }
    if (blank) {
      lines.emplace_back();
      continue;
    }
    // Drop whole characters of leading white space, at most m bytes.
    std::size_t cut = 0;
    while (cut < line.size()) {
      std::size_t j = cut;
      if (!core::is_unicode_whitespace(core::utf8_next(line, j)) || j > *m) break;
      cut = j;
    }
    lines.push_back(indent(depth) + std::string(line.substr(cut)));
  }
}

}  // namespace

// A tag over the budget is split into its name and one line per attribute piece, the closing
// bracket staying on the last. Declarations and comments are not split.
void push_tag_line(std::vector<std::string>& lines, std::string_view t, std::size_t depth) {
  std::string ind = indent(depth);
  if (t.starts_with("<!") || t.starts_with("<?") || ind.size() + t.size() <= kLineBudget) {
    lines.push_back(ind + std::string(t));
    return;
  }
  std::string_view closing = t.ends_with("/>") ? "/>" : ">";
  std::string_view inner = t.substr(1, t.size() - 1 - closing.size());
  std::size_t name_end = 0;
  while (name_end < inner.size()) {
    std::size_t j = name_end;
    if (core::is_unicode_whitespace(core::utf8_next(inner, j))) break;
    name_end = j;
  }
  std::string_view name = inner.substr(0, name_end);
  std::string_view rest = inner.substr(name_end);

  std::vector<std::string_view> pieces;
  std::size_t i = 0, piece_start = std::string_view::npos;
  char last = 0;
  while (i < rest.size()) {
    char c = rest[i];
    // A quote opens a value only after an equals sign, and white space inside the value does not
    // split it. last ignores white space, so in a = "x y" the value is still seen as quoted,
    // though it becomes a piece of its own.
    if ((c == '"' || c == '\'') && last == '=') {
      if (piece_start == std::string_view::npos) piece_start = i;
      auto close = rest.find(c, i + 1);
      i = close == std::string_view::npos ? rest.size() : close + 1;
      last = c;
      continue;
    }
    std::size_t j = i;
    bool ws = core::is_unicode_whitespace(core::utf8_next(rest, j));
    if (ws) {
      if (piece_start != std::string_view::npos) pieces.push_back(rest.substr(piece_start, i - piece_start));
      piece_start = std::string_view::npos;
    } else {
      if (piece_start == std::string_view::npos) piece_start = i;
      last = c;
    }
    i = j;
  }
  if (piece_start != std::string_view::npos) pieces.push_back(rest.substr(piece_start));
  if (pieces.empty()) {
    lines.push_back(ind + std::string(t));
    return;
  }
  lines.push_back(ind + "<" + std::string(name));
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string line = ind + "  " + std::string(pieces[k]);
    if (k + 1 == pieces.size()) line += closing;
    lines.push_back(std::move(line));
  }
}

std::string pretty_print_html(std::string_view html) {
  if (html.size() > kMaxInput) return std::string(html);
  auto tokens = tokenize(html);
  std::vector<std::string> lines;
  std::size_t depth = 0;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const Token& t = tokens[k];
    switch (t.kind) {
      case Kind::Open: {
        // An element holding only text goes on one line if it fits; k += 2 then skips the text and
        // the end tag.
        if (k + 2 < tokens.size() && tokens[k + 1].kind == Kind::Text && tokens[k + 2].kind == Kind::Close &&
            tokens[k + 2].name == t.name) {
          std::string line = indent(depth) + std::string(t.source) + tokens[k + 1].text + std::string(tokens[k + 2].source);
          if (line.size() <= kLineBudget) {
            lines.push_back(std::move(line));
            k += 2;
            break;
          }
        }
        push_tag_line(lines, t.source, depth);
        depth = std::min(depth + 1, kMaxDepth);
        break;
      }
      case Kind::Close:
        // Lowering before printing puts an end tag level with its start tag while depth is below
        // kMaxDepth. The test keeps a stray end tag from wrapping the unsigned counter.
        if (depth > 0) --depth;
        lines.push_back(indent(depth) + std::string(t.source));
        break;
      case Kind::Standalone: push_tag_line(lines, t.source, depth); break;
      case Kind::Text: lines.push_back(indent(depth) + t.text); break;
      case Kind::RawText: push_raw_text(lines, t.source, depth); break;
      // Only the first line is indented, as spaces added further in would alter the content.
      case Kind::Verbatim: lines.push_back(indent(depth) + std::string(t.source)); break;
    }
  }
  std::string out;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // Newlines go between lines, so none is added after the last.
    if (k) out.push_back('\n');
    out += lines[k];
  }
  return out;
}

}  // namespace brinvalk::parse::pretty
