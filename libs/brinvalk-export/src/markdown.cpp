#include "brinvalk/export/markdown.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <unordered_set>

#include "brinvalk/core/text.hpp"
#include "brinvalk/parse/parse.hpp"

namespace brinvalk::exports::markdown {

namespace html = parse::html;

namespace {

// Fallbacks no browser shows; the parser keeps their content as raw markup text.
// Raw-text fallbacks no browser shows, and a title (never drawn, also where
// a page puts one in the body).
bool is_never_shown(std::string_view name) { return name == "noframes" || name == "noembed" || name == "title"; }

struct ListLevel {
  bool ordered = false;
  unsigned next_number = 1;
};

// An open list item: where its marker starts in the output, and the marker.
struct OpenItem {
  std::size_t at = 0;
  std::string head;    // "- ", "10. "
  bool fresh = true;   // nothing but blank lines written after the marker yet
};

struct Writer {
  std::string out;
  std::vector<ListLevel> lists;
  std::vector<OpenItem> items;
  unsigned list_depth = 0;
  bool pending_space = false;
  std::size_t indent = 0;   // width of the open items' markers
  std::size_t settled = 0;  // output before this is indented
};

// Indents what was written since the last call to the open items' text, so
// that paragraphs, code blocks and nested lists stay inside their item for a
// Markdown reader; blank lines right after an item's marker are dropped. Called
// before the open items change, so each line gets the items open when it was
// written, in one pass over the output.
void settle(Writer& w) {
  std::string& out = w.out;
  w.settled = std::min(w.settled, out.size());  // trailing spaces may have gone
  if (!w.items.empty() && w.items.back().fresh) {
    OpenItem& item = w.items.back();
    const std::size_t body = item.at + item.head.size() - 1;  // the space after the marker
    const std::size_t first = out.find_first_not_of(" \n", std::min(body, out.size()));
    if (first == std::string::npos) {
      out.resize(std::min(body, out.size()));
      out += ' ';
      w.settled = out.size();
      return;
    }
    out.replace(body, first - body, " ");
    item.fresh = false;
    w.settled = body + 1;
  }
  if (w.indent == 0 || w.settled == out.size()) {
    w.settled = out.size();
    return;
  }
  std::string tail;
  tail.reserve(out.size() - w.settled + 16);
  bool line_start = w.settled > 0 && out[w.settled - 1] == '\n';
  for (std::size_t i = w.settled; i < out.size(); ++i) {
    const char c = out[i];
    if (line_start && c != '\n') tail.append(w.indent, ' ');
    line_start = c == '\n';
    tail += c;
  }
  out.replace(w.settled, std::string::npos, tail);
  w.settled = out.size();
}

bool ends_with(const std::string& s, std::string_view suffix) {
  return s.size() >= suffix.size() && std::string_view(s).substr(s.size() - suffix.size()) == suffix;
}

void ensure_newline(std::string& out) {
  if (!out.empty() && out.back() != '\n') out += '\n';
}

void write_inline(Writer& w, std::string_view text) {
  if (w.pending_space && !w.out.empty()) {
    char last = w.out.back();
    if (last != ' ' && last != '(' && last != '[' && last != '\n') w.out += ' ';
  }
  w.pending_space = false;
  w.out += text;
}

// Words of the text joined with single spaces.
std::string collapse_ws(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    char32_t c = core::utf8_next(text, i);
    if (core::is_unicode_whitespace(c)) {
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out.append(text.substr(start, i - start));
  }
  return out;
}

bool starts_with_ws(std::string_view t) {
  std::size_t i = 0;
  return !t.empty() && core::is_unicode_whitespace(core::utf8_next(t, i));
}

bool ends_with_ws(std::string_view t) {
  if (t.empty()) return false;
  std::size_t start = t.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(t[start]) & 0xC0) == 0x80) --start;
  std::size_t i = start;
  return core::is_unicode_whitespace(core::utf8_next(t, i));
}

bool is_html(html::Node n, std::string_view name) { return n.is_element() && n.name() == name; }

// Descendant elements of `root` with one of the names, in document order.
std::vector<html::Node> descendants_named(html::Node root, std::string_view a, std::string_view b = {}) {
  std::vector<html::Node> out;
  html::walk(
      root,
      [&](html::Node n) {
        if (n != root && n.is_element() && (n.name() == a || (!b.empty() && n.name() == b))) out.push_back(n);
        return true;
      },
      [](html::Node) {});
  return out;
}

void write_table(html::Node table, std::string& out, const MarkdownOptions& options) {
  std::vector<std::vector<std::string>> rows;
  std::size_t columns = 0;
  for (html::Node tr : descendants_named(table, "tr")) {
    std::vector<std::string> cells;
    for (html::Node cell : descendants_named(tr, "th", "td")) {
      std::string text = inline_text(cell, options);
      std::string escaped;
      for (char c : text) {
        if (c == '|') escaped += '\\';
        escaped += c;
      }
      cells.push_back(std::move(escaped));
    }
    if (cells.empty()) continue;
    columns = std::max(columns, cells.size());
    rows.push_back(std::move(cells));
  }
  if (rows.empty()) return;
  ensure_blank_line(out);
  auto write_row = [&](std::vector<std::string>& cells) {
    cells.resize(columns);
    out += "| ";
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (i) out += " | ";
      out += cells[i];
    }
    out += " |\n";
  };
  write_row(rows.front());
  out += '|';
  for (std::size_t i = 0; i < columns; ++i) {
    if (i) out += '|';
    out += " --- ";
  }
  out += "|\n";
  for (std::size_t r = 1; r < rows.size(); ++r) write_row(rows[r]);
  out += '\n';
}

std::string blockquote_lines(std::string_view inner) {
  std::string tidy = tidy_markdown(inner);
  std::string out;
  std::size_t start = 0;
  while (start < tidy.size()) {
    std::size_t end = tidy.find('\n', start);
    if (end == std::string::npos) end = tidy.size();
    std::string_view line(tidy.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out += "> ";
    out += line;
    out += '\n';
    start = end + 1;
  }
  out += '\n';
  return out;
}

// Inline code whose text holds backticks: a single backtick would end the
// span early, so the delimiter is one longer than the longest run inside,
// with a space on each side when the text starts or ends with one.
std::string code_span(const std::string& text) {
  std::size_t longest = 0, run = 0;
  for (char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  if (longest == 0) return "`" + text + "`";
  const std::string ticks(longest + 1, '`');
  const bool pad = text.front() == '`' || text.back() == '`';
  return pad ? ticks + " " + text + " " + ticks : ticks + text + ticks;
}

// A link target as Markdown reads it: one with a space, an angle bracket or
// unbalanced parentheses is no link at all in the plain form, so it goes
// between angle brackets. Tabs and line breaks are dropped, as URL parsing
// drops them.
std::string link_target(std::string_view target) {
  std::string t;
  int depth = 0;
  bool plain = true;
  for (char c : target) {
    if (c == '\n' || c == '\r' || c == '\t') continue;
    if (c == ' ' || c == '<' || c == '>') plain = false;
    if (c == '(') ++depth;
    if (c == ')' && --depth < 0) plain = false;
    t += c;
  }
  if (plain && depth == 0) return t;
  std::string out = "<";
  for (char c : t) {
    if (c == '<' || c == '>') out += '\\';
    out += c;
  }
  return out + ">";
}

bool is_chrome(std::string_view name) {
  return name == "nav" || name == "aside" || name == "header" || name == "footer";
}

// Elements that start and end a line. A definition list's terms and
// definitions are among them: written in place, a term ran into its
// definition ("termdefinition") when the page had no white space between.
bool is_line_block(std::string_view name) {
  return name == "div" || name == "section" || name == "article" || name == "main" || name == "form" ||
         name == "figure" || name == "figcaption" || name == "dl" || name == "dt" || name == "dd" || is_chrome(name);
}

class NodeWriter {
 public:
  NodeWriter(const MarkdownOptions& options, bool skip_chrome, std::unordered_set<const void*> excluded)
      : options_(options), skip_chrome_(skip_chrome), excluded_(std::move(excluded)) {
    writers_.emplace_back();
  }

  // Appends the Markdown of the children of `start`.
  std::string run(html::Node start) {
    html::walk(
        start, [&](html::Node n) { return n == start ? true : enter(n); },
        [&](html::Node n) {
          if (n != start) leave(n);
        });
    settle(writers_.front());
    return std::move(writers_.front().out);
  }

 private:
  Writer& w() { return writers_.back(); }

  bool enter(html::Node n) {
    settle(w());
    if (n.type() == html::NodeType::Text) {
      text(n.data());
      return false;
    }
    if (!n.is_element()) return false;
    std::string_view name = n.name();
    if (skip_chrome_ && is_chrome(name)) return false;
    if (excluded_.contains(n.id())) return false;
    std::string& out = w().out;
    if (name == "script" || name == "style" || name == "noscript" || name == "template" || name == "head" ||
        name == "svg" || is_never_shown(name))
      return false;
    if (name == "p") {
      ensure_blank_line(out);
      return true;
    }
    if (is_line_block(name)) {
      ensure_newline(out);
      return true;
    }
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      std::string t = inline_text(n, options_);
      if (t.empty()) return false;
      ensure_blank_line(out);
      out.append(static_cast<std::size_t>(name[1] - '0'), '#');
      out += ' ';
      out += t;
      out += "\n\n";
      return false;
    }
    if (name == "br") {
      out += "  \n";
      return false;
    }
    if (name == "hr") {
      ensure_blank_line(out);
      out += "---\n\n";
      return false;
    }
    if (name == "a") {
      std::string t = inline_text(n, options_);
      auto href = n.attr("href");
      if (!href || t.empty() || (!href->empty() && href->front() == '#')) {
        write_inline(w(), t);
      } else {
        write_inline(w(), "[" + t + "](" + link_target(resolve_link(*href, options_)) + ")");
      }
      return false;
    }
    if (name == "img") {
      auto src = n.attr("src");
      if (!src) return false;
      std::string alt = escape_text(n.attr("alt").value_or(""), options_.escape);
      write_inline(w(), "![" + alt + "](" + link_target(resolve_link(*src, options_)) + ")");
      return false;
    }
    if (name == "b" || name == "strong" || name == "i" || name == "em") {
      std::string marker = (name == "b" || name == "strong") ? "**" : "*";
      std::string t = inline_text(n, options_);
      if (!t.empty()) write_inline(w(), marker + t + marker);
      return false;
    }
    if (name == "code") {
      std::string t = inline_text(n, options_);
      if (!t.empty()) write_inline(w(), code_span(t));
      return false;
    }
    if (name == "pre") {
      std::string raw = html::element_text(n);
      std::string_view body = raw;
      while (!body.empty() && body.front() == '\n') body.remove_prefix(1);
      while (!body.empty() && body.back() == '\n') body.remove_suffix(1);
      // Code that shows a fence itself (Markdown docs do) would close a
      // fence of three: the fence is longer than any run of backticks in it.
      std::size_t longest = 0, run = 0;
      for (char c : body) {
        run = c == '`' ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      const std::string fence(std::max<std::size_t>(3, longest + 1), '`');
      ensure_blank_line(out);
      out += fence + "\n";
      out += body;
      out += "\n" + fence + "\n\n";
      return false;
    }
    if (name == "blockquote") {
      writers_.emplace_back();
      return true;
    }
    if (name == "ul" || name == "ol") {
      ensure_newline(out);
      if (w().list_depth == 0) ensure_blank_line(out);
      ++w().list_depth;
      w().lists.push_back(ListLevel{name == "ol", 1});
      return true;
    }
    if (name == "li") {
      ensure_newline(out);
      // Indented to the parent item's text when that item closes.
      auto& lists = w().lists;
      std::string marker = "-";
      if (!lists.empty() && lists.back().ordered) marker = std::to_string(lists.back().next_number++) + ".";
      out += marker;
      out += ' ';
      settle(w());  // the marker line belongs to the enclosing items
      w().items.push_back(OpenItem{out.size() - marker.size() - 1, marker + " "});
      w().indent += marker.size() + 1;
      return true;
    }
    if (name == "table") {
      write_table(n, out, options_);
      return false;
    }
    return true;
  }

  void leave(html::Node n) {
    settle(w());
    std::string_view name = n.name();
    std::string& out = w().out;
    if (name == "p") {
      ensure_blank_line(out);
    } else if (is_line_block(name)) {
      ensure_newline(out);
    } else if (name == "blockquote") {
      std::string inner = std::move(writers_.back().out);
      writers_.pop_back();
      ensure_blank_line(w().out);
      w().out += blockquote_lines(inner);
    } else if (name == "ul" || name == "ol") {
      w().lists.pop_back();
      if (--w().list_depth == 0) ensure_blank_line(out);
    } else if (name == "li") {
      if (!w().items.empty()) {
        w().indent -= w().items.back().head.size();
        w().items.pop_back();
      }
      ensure_newline(out);
    }
  }

  void text(std::string_view t) {
    if (t.empty()) return;
    if (starts_with_ws(t)) w().pending_space = true;
    std::string words = collapse_ws(escape_text(t, options_.escape));
    if (words.empty()) return;
    write_inline(w(), words);
    if (ends_with_ws(t)) w().pending_space = true;
  }

  const MarkdownOptions& options_;
  bool skip_chrome_;
  std::unordered_set<const void*> excluded_;
  std::vector<Writer> writers_;  // the last one receives output; block quotes push their own
};

bool is_descendant(html::Node n, html::Node ancestor) {
  for (html::Node p = n.parent(); p; p = p.parent()) {
    if (p == ancestor) return true;
  }
  return false;
}

std::vector<html::Selector> compile_selectors(const std::vector<std::string>& texts) {
  std::vector<html::Selector> out;
  for (const auto& t : texts) {
    auto s = html::Selector::parse(t);
    if (s) {
      out.push_back(std::move(*s));
    } else {
      spdlog::warn("invalid content selector {}: {}", t, s.error());
    }
  }
  return out;
}

}  // namespace

void ensure_blank_line(std::string& out) {
  if (out.empty()) return;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (ends_with(out, "\n\n")) return;
  out += (!out.empty() && out.back() == '\n') ? "\n" : "\n\n";
}

std::string escape_text(std::string_view text, bool escape) {
  if (!escape) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '*': case '<': case '>': case '[': case '\\': case ']': case '_': case '`': out += '\\'; break;
      default: break;
    }
    out += c;
  }
  return out;
}

std::string resolve_link(std::string_view href, const MarkdownOptions& options) {
  if (options.base_url) {
    if (auto u = core::Url::parse(href, &*options.base_url)) return std::string(u->href());
  }
  return std::string(href);
}

std::string inline_text(html::Node element, const MarkdownOptions& options) {
  std::string buf;
  html::walk(
      element,
      [&](html::Node n) {
        if (n == element) return true;
        if (n.type() == html::NodeType::Text) {
          buf += escape_text(n.data(), options.escape);
          return false;
        }
        if (!n.is_element()) return false;
        std::string_view name = n.name();
        if (name == "style" || name == "script" || name == "noscript" || is_never_shown(name)) return false;
        if (name == "img") {
          if (auto alt = n.attr("alt")) buf += escape_text(*alt, options.escape);
          return false;
        }
        if (name == "br") {
          buf += ' ';
          return false;
        }
        return true;
      },
      [](html::Node) {});
  return collapse_ws(buf);
}

std::string tidy_markdown(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  unsigned empty_run = 0;
  std::size_t fence = 0;  // backticks of the open code fence; its lines are code, kept as they are
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    bool last = end == std::string_view::npos;
    if (last) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!last && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t indent = std::min(line.find_first_not_of(' '), line.size());
    const std::size_t ticks = std::min(line.find_first_not_of('`', indent), line.size()) - indent;
    if (fence > 0) {
      if (ticks >= fence && core::trim_unicode_ws(line.substr(indent + ticks)).empty()) {
        fence = 0;
      } else {
        out += line;
        out += '\n';
        empty_run = 0;
        start = end + 1;
        continue;
      }
    } else if (ticks >= 3) {
      fence = ticks;
    }
    // Trailing white space off.
    while (!line.empty() && ends_with_ws(line)) {
      std::size_t cut = line.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
      line = line.substr(0, cut);
    }
    if (line.empty()) {
      if (++empty_run == 1) out += '\n';
    } else {
      out += line;
      out += '\n';
      empty_run = 0;
    }
    start = end + 1;
  }
  std::string result(core::trim_unicode_ws(out));
  result += '\n';
  return result;
}

std::string html_to_markdown(std::string_view html_text, const MarkdownOptions& options) {
  // Cut pathological nesting as the page parser does: the tree builder slows
  // down with depth, and nested lists would indent the output quadratically.
  std::size_t lts = 0;
  for (char c : html_text) lts += c == '<';
  if (lts > parse::kNestingScanThreshold) {
    if (auto cut = parse::nesting_cut(html_text); cut != std::string::npos) html_text = html_text.substr(0, cut);
  }
  auto doc = html::Document::parse(html_text);
  html::Node root = doc.document_element();
  if (!root) return "\n";
  html::Node start = root;
  html::walk(
      root,
      [&](html::Node n) {
        if (start != root) return false;
        if (n != root && is_html(n, "body")) {
          start = n;
          return false;
        }
        return true;
      },
      [](html::Node) {});

  html::Node picked;
  if (options.main_content) {
    auto first_match = [&](const html::Selector& s) -> html::Node {
      for (html::Node n : s.select(doc)) {
        if (is_descendant(n, start)) return n;
      }
      return {};
    };
    for (const auto& s : options.include_selectors) {
      if ((picked = first_match(s))) break;
    }
    for (std::string_view text : {"main", "article", "[role=main]"}) {
      if (picked) break;
      if (auto s = html::Selector::parse(text)) picked = first_match(*s);
    }
  }
  std::unordered_set<const void*> excluded;
  for (const auto& s : options.exclude_selectors) excluded.merge(s.match_set(doc));
  NodeWriter writer(options, options.main_content && !picked, std::move(excluded));
  return tidy_markdown(writer.run(picked ? picked : start));
}

std::string page_html_to_markdown(std::string_view html_text, std::string_view base_url,
                                  const std::vector<std::string>& content_selectors,
                                  const std::vector<std::string>& exclude_selectors) {
  MarkdownOptions options;
  if (auto base = core::Url::parse(base_url)) options.base_url = std::move(*base);
  options.include_selectors = compile_selectors(content_selectors);
  options.exclude_selectors = compile_selectors(exclude_selectors);
  options.escape = true;
  options.main_content = true;
  return html_to_markdown(html_text, options);
}

}  // namespace brinvalk::exports::markdown
