/*
 * Collects a page's images from image elements and from the url() values of inline styles. Each
 * address goes through push_link, which records it with the collector and may give back a resolved
 * form; the results are gathered into ImageRef entries appended to page.images. A main source or
 * background that does not resolve is still listed, in the shortened form display_source makes,
 * while an unresolved srcset candidate is dropped.
 */
#include "brinvalk/parse/css.hpp"
#include "extract/walk.hpp"
#include "patterns.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using html::Node;

// The views returned point into s, which must outlive them. "a.png 1x, b.png 2x" gives a.png and
// b.png. A comma inside an address stays part of it, since only whitespace ends one.
std::vector<std::string_view> srcset_urls(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  for (;;) {
    while (i < s.size() && (is_ascii_ws(s[i]) || s[i] == ',')) ++i;
    if (i >= s.size()) break;
    std::size_t start = i;
    while (i < s.size() && !is_ascii_ws(s[i])) ++i;
    std::string_view url = s.substr(start, i - start);
    // A comma stuck to the end of the address closes a candidate without descriptors, so nothing
    // is left to skip.
    if (!url.empty() && url.back() == ',') {
      while (!url.empty() && url.back() == ',') url.remove_suffix(1);
      if (url.empty()) continue;
    } else {
      // Skip the descriptors up to a comma outside parentheses.
      int depth = 0;
      while (i < s.size()) {
        char c = s[i];
        if (c == '(') ++depth;
        else if (c == ')') --depth;
        else if (c == ',' && depth <= 0) break;
        ++i;
      }
    }
    out.push_back(url);
  }
  return out;
}

std::string display_source(std::string_view raw) {
  auto t = core::trim_unicode_ws(raw);
  if (t.size() > 100 && core::istarts_with_ascii(t, "data:")) {
    // Steps back from byte 64 while it is a UTF-8 continuation byte, so the cut never splits a
    // character.
    std::size_t cut = 64;
    while (cut > 0 && (static_cast<unsigned char>(t[cut]) & 0xC0) == 0x80) --cut;
    return std::string(t.substr(0, cut));
  }
  return std::string(t);
}

void extract_images(Node img, core::PageData& page, LinkCollector& c) {
  std::string_view source;
  for (auto name : {"src", "data-src", "data-lazy-src"}) {
    if (auto v = img.attr(name)) {
      source = core::trim_unicode_ws(*v);
      break;
    }
  }
  // A lazy loader's inline placeholder ("data:image/gif;...") stands in src
  // until the image scrolls into view: the image is the one its lazy
  // attribute names, which would otherwise never be linked or checked.
  if (core::istarts_with_ascii(source, "data:"))
    for (auto name : {"data-src", "data-lazy-src"})
      if (auto v = img.attr(name); v && !core::trim_unicode_ws(*v).empty()) {
        source = core::trim_unicode_ws(*v);
        break;
      }
  // A missing alt stays empty as an optional, while alt="" is kept as an empty string.
  std::optional<std::string> alt;
  if (auto a = img.attr("alt")) alt = std::string(*a);
  auto candidates = img.attr("srcset");
  if (!candidates) candidates = img.attr("data-srcset");

  // This is a view of alt's own text, so alt may be moved into ref only after the last push_link
  // call.
  const auto link_alt = alt ? std::optional<std::string_view>(*alt) : std::nullopt;
  std::optional<std::string> resolved;
  if (!source.empty()) resolved = push_link(c, core::LinkKind::Image, source, img, {{}, link_alt, {}, false, {}});
  std::vector<std::string> srcset;
  if (candidates) {
    for (auto url : srcset_urls(*candidates))
      if (auto r = push_link(c, core::LinkKind::Image, url, img, {{}, link_alt, {}, false, {}}))
        srcset.push_back(std::move(*r));
  }
  // An image with only srcset candidates is kept if at least one resolved; its src is then empty.
  if (source.empty() && srcset.empty()) return;
  core::ImageRef ref;
  ref.src = resolved ? std::move(*resolved) : display_source(source);
  ref.srcset = std::move(srcset);
  ref.alt = std::move(alt);
  if (auto t = img.attr("title")) ref.title = std::string(*t);
  if (auto w = img.attr("width")) ref.width = std::string(core::trim_unicode_ws(*w));
  if (auto h = img.attr("height")) ref.height = std::string(core::trim_unicode_ws(*h));
  page.images.push_back(std::move(ref));
}

void extract_background_images(Node el, std::string_view style, core::PageData& page, LinkCollector& c) {
  if (style.find("url(") == std::string_view::npos && style.find("URL(") == std::string_view::npos) return;
  static const re2::RE2& re = static_regex("(?i)url\\(" WS "*(?:\"([^\"]*)\"|'([^']*)'|([^)" WS_CHARS "'\"]+))" WS "*\\)");
  // Declared outside the block because style is pointed at it and the loop below reads from it.
  std::string uncommented;
  if (style.find("/*") != std::string_view::npos) {
    uncommented = std::string(style);
    blank_css_comments(uncommented);
    style = uncommented;
  }
  re2::StringPiece input(style.data(), style.size());
  re2::StringPiece g1, g2, g3;
  while (re2::RE2::FindAndConsume(&input, re, &g1, &g2, &g3)) {
    // A group that took no part in the match has null data, while an empty quoted one does not, so
    // url("") yields an empty capture that is skipped below.
    re2::StringPiece g = g1.data() ? g1 : g2.data() ? g2 : g3;
    std::string_view capture(g.data(), g.size());
    // url(#id) names an element of this page (an SVG filter, mask or
    // gradient), and url(" ") nothing: neither is an image, as in a
    // stylesheet.
    const auto reference = core::trim_unicode_ws(capture);
    if (reference.empty() || reference.starts_with('#')) continue;
    auto resolved = push_link(c, core::LinkKind::Image, capture, el, {});
    core::ImageRef ref;
    ref.src = resolved ? std::move(*resolved) : display_source(capture);
    ref.is_background = true;
    page.images.push_back(std::move(ref));
  }
}

}  // namespace brinvalk::parse
