#include "brinvalk/parse/text.hpp"

#include <unordered_set>

#include "util.hpp"

namespace brinvalk::parse {

using html::Node;
using html::Tag;

std::string collapse_whitespace(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for_each_word(s, [&](std::string_view w) {
    if (!out.empty()) out.push_back(' ');
    out.append(w);
  });
  return out;
}

std::vector<html::Selector> build_content_selectors(const std::vector<std::string>& texts) {
  std::vector<html::Selector> out;
  for (const auto& t : texts) {
    auto sel = html::Selector::parse(t);
    if (sel)
      out.push_back(std::move(*sel));
    else
      log_warning("invalid content selector " + debug_quote(t) + ": " + sel.error());
  }
  return out;
}

namespace {

bool is_skipped(Tag t) {
  switch (t) {
    case Tag::Head: case Tag::Math: case Tag::Style: case Tag::Script: case Tag::Iframe:
    case Tag::Object: case Tag::Select: case Tag::Noscript: case Tag::Template: case Tag::Datalist:
    case Tag::Svg:
      return true;
    default: return false;
  }
}

bool is_block(Tag t) {
  switch (t) {
    case Tag::Address: case Tag::Article: case Tag::Aside: case Tag::Blockquote: case Tag::Body:
    case Tag::Br: case Tag::Dd: case Tag::Details: case Tag::Dialog: case Tag::Div: case Tag::Dl:
    case Tag::Dt: case Tag::Fieldset: case Tag::Figcaption: case Tag::Figure: case Tag::Footer:
    case Tag::Form: case Tag::H1: case Tag::H2: case Tag::H3: case Tag::H4: case Tag::H5:
    case Tag::H6: case Tag::Header: case Tag::Hr: case Tag::Li: case Tag::Main: case Tag::Nav:
    case Tag::Ol: case Tag::P: case Tag::Pre: case Tag::Section: case Tag::Summary: case Tag::Table:
    case Tag::Tr: case Tag::Ul: case Tag::Caption: case Tag::Thead: case Tag::Tbody: case Tag::Tfoot:
    case Tag::Textarea: case Tag::Legend:
      return true;
    default: return false;
  }
}

bool hides_by_style(std::string_view style) {
  std::string squeezed;
  squeezed.reserve(style.size());
  for_each_word(style, [&](std::string_view w) {
    for (char c : w) squeezed.push_back(core::ascii_lower(c));
  });
  return squeezed.find("display:none") != std::string::npos ||
         squeezed.find("visibility:hidden") != std::string::npos;
}

bool ends_with_sep(const std::string& b) { return !b.empty() && (b.back() == ' ' || b.back() == '\n'); }

// A text node's words, and whether white space leads or trails them.
struct TextPieces {
  std::vector<std::string_view> words;
  bool blank = false;  // not empty, but only white space
  bool lead = false;
  bool trail = false;
};

void split_text(std::string_view t, TextPieces& out) {
  out.words.clear();
  for_each_word(t, [&](std::string_view w) { out.words.push_back(w); });
  out.blank = !t.empty() && out.words.empty();
  out.lead = !out.words.empty() && out.words.front().data() != t.data();
  out.trail = !out.words.empty() && out.words.back().data() + out.words.back().size() != t.data() + t.size();
}

void append_pieces(std::string& b, const TextPieces& p) {
  if (p.words.empty()) {
    if (p.blank && !b.empty() && !ends_with_sep(b)) b.push_back(' ');
    return;
  }
  if (p.lead && !b.empty() && !ends_with_sep(b)) b.push_back(' ');
  for (std::size_t i = 0; i < p.words.size(); ++i) {
    if (i) b.push_back(' ');
    b.append(p.words[i]);
  }
  if (p.trail) b.push_back(' ');
}

[[maybe_unused]] void append_text(std::string& b, std::string_view t) {
  bool any = false;
  bool lead = starts_with_unicode_ws(t);
  for_each_word(t, [&](std::string_view w) {
    if (!any) {
      if (lead && !b.empty() && !ends_with_sep(b)) b.push_back(' ');
      any = true;
    } else {
      b.push_back(' ');
    }
    b.append(w);
  });
  if (!any) {
    if (!t.empty() && !b.empty() && !ends_with_sep(b)) b.push_back(' ');
    return;
  }
  if (ends_with_unicode_ws(t)) b.push_back(' ');
}

void line_break(std::string& b) {
  while (!b.empty() && b.back() == ' ') b.pop_back();
  if (!b.empty() && b.back() != '\n') b.push_back('\n');
}

void finish(std::string& b) {
  while (!b.empty() && (b.back() == ' ' || b.back() == '\n')) b.pop_back();
}

std::unordered_set<const void*> union_of(const html::Document& doc, const std::vector<html::Selector>& sels) {
  std::unordered_set<const void*> all;
  for (const auto& s : sels) {
    auto m = s.match_set(doc);
    all.insert(m.begin(), m.end());
  }
  return all;
}

}  // namespace

ExtractedText extract_text(const html::Document& doc, const std::vector<html::Selector>& include,
                           const std::vector<html::Selector>& exclude) {
  Node root;
  html::walk(
      doc.root(),
      [&](Node n) {
        if (root) return false;
        if (n.is_element() && n.tag() == Tag::Body && n.name() == "body") root = n;
        return !root;
      },
      [](Node) {});
  if (!root) root = doc.document_element();

  auto include_set = union_of(doc, include);
  auto exclude_set = union_of(doc, exclude);
  const bool has_include = !include.empty();

  ExtractedText out;
  std::string& content = out.content;
  std::string& body = out.body;
  Node excluded, included;  // the elements that set the marks
  TextPieces pieces;

  html::walk(
      root,
      [&](Node n) {
        switch (n.type()) {
          case html::NodeType::Text: {
            split_text(n.data(), pieces);
            append_pieces(body, pieces);
            if (!excluded && (!has_include || included)) append_pieces(content, pieces);
            return false;
          }
          case html::NodeType::Element: break;
          default: return n.type() == html::NodeType::Document;
        }
        Tag tag = n.tag();
        if (is_skipped(tag)) return false;
        bool hidden = false, styled = false;
        n.for_each_attr([&](std::string_view k, std::string_view v) {
          if (k == "hidden") {
            hidden = true;
          } else if (k == "style" && !styled) {
            styled = true;
            hidden = hidden || hides_by_style(v);
          }
        });
        if (hidden) return false;
        if (!excluded && !exclude_set.empty() && exclude_set.count(n.id())) excluded = n;
        if (has_include && !included && include_set.count(n.id())) included = n;
        if (is_block(tag)) {
          line_break(content);
          line_break(body);
        }
        return true;
      },
      [&](Node n) {
        if (!n.is_element()) return;
        if (is_block(n.tag())) {
          line_break(content);
          line_break(body);
        }
        if (excluded == n) excluded = Node();
        if (included == n) included = Node();
      });
  finish(content);
  finish(body);
  return out;
}

}  // namespace brinvalk::parse
