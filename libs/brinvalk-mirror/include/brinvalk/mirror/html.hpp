#pragma once
// The HTML tag walker: one forward pass over a document's raw bytes that
// reports the byte spans of its links, its base href, its declared charset
// and its robots nofollow. No document tree, no copy of the document.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "brinvalk/parse/encoding.hpp"

namespace brinvalk::mirror::html {

// Tag names (trimmed, ASCII lower case) whose links are taken or never taken.
struct TagFilter {
  std::unordered_set<std::string> follow;  // empty: every tag
  std::unordered_set<std::string> ignore;
};

using Span = std::pair<std::size_t, std::size_t>;

struct LinkSpan {
  std::optional<Span> integrity;    // whole attribute, link and script tags only
  std::optional<Span> crossorigin;  // same rule
  std::size_t value_start = 0, value_end = 0;
  bool requisite = false;
  bool in_attribute = true;  // false only inside a style element
};

struct HtmlScan {
  std::optional<Span> base_href;
  std::vector<LinkSpan> links;
  std::optional<std::string> charset;
  bool nofollow = false;
};

HtmlScan scan_tags(std::string_view doc, const TagFilter& filter);

// The text of an occurrence: decoded, character references decoded inside
// attributes, trimmed of Unicode white space.
std::string link_text(std::string_view doc, const LinkSpan& span, parse::Encoding encoding);

// Decodes &lt; &gt; &amp; &quot; &apos; &nbsp; and numeric references.
std::string decode_entities(std::string_view text);

}  // namespace brinvalk::mirror::html

namespace brinvalk::mirror::css {

// url() and @import references of a CSS text, as byte spans in text order.
std::vector<std::pair<std::size_t, std::size_t>> find_css_urls(std::string_view css);

}  // namespace brinvalk::mirror::css
