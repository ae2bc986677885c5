/*
 * Turns link elements and Link response headers into collected links and page-level facts such as
 * canonicals, hreflang entries and the AMP URL. Both paths split rel into lowercase tokens and
 * test for each relation separately, so one element or header entry can count under several kinds.
 * walk_elements applies the headers after the elements, so a header's AMP URL fills only a slot
 * that the document left empty.
 */
#include "extract/walk.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using core::LinkKind;
using html::Node;

namespace {

std::vector<std::string> rel_tokens(std::string_view rel) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && is_ascii_ws(rel[i])) ++i;
    std::size_t j = i;
    while (j < rel.size() && !is_ascii_ws(rel[j])) ++j;
    // When only white space is left, j equals i, and this check keeps an empty token out. "
    // Canonical  NEXT " gives "canonical" and "next".
    if (j > i) out.push_back(core::ascii_lowercase(rel.substr(i, j - i)));
    i = j;
  }
  return out;
}

bool has(const std::vector<std::string>& toks, std::string_view t) {
  for (const auto& x : toks)
    if (x == t) return true;
  return false;
}

}  // namespace

void extract_link_tags(Node el, core::PageData& page, LinkCollector& c) {
  auto toks = rel_tokens(el.attr("rel").value_or(""));
  std::string rel(el.attr("rel").value_or(""));
  auto href_attr = el.attr("href");
  if (!href_attr) return;
  auto href = core::trim_unicode_ws(*href_attr);
  if (href.empty()) return;
  bool noted = false;
  // The lambda returns a copy of the optional, not push_link's reference into the resolved links,
  // so a result stays valid through later pushes.
  auto push = [&](LinkKind kind) { return push_link(c, kind, href, el, {{}, {}, rel, false, {}}); };
  // In a frame the rendered snapshot inlined only the resources count: its
  // canonical, hreflang, AMP and pagination links are its own document's.
  const bool own = c.frame_depth == 0;

  if (own && has(toks, "canonical")) {
    if (is_relative_url(href)) page.canonical_relative = true;
    auto to = push(LinkKind::Canonical);
    // An href that does not resolve, or may not be handed out, is still listed, in its trimmed
    // written form.
    page.canonicals.push_back(to ? *to : std::string(href));
    // Stores an index into page.canonicals, so it must follow the push_back: for the second
    // canonical it is 1.
    if (outside_head(el, c)) page.canonicals_outside_head.push_back(page.canonicals.size() - 1);
    noted = true;
  }
  if (own && has(toks, "alternate")) {
    auto hreflang = core::trim_unicode_ws(el.attr("hreflang").value_or(""));
    if (!hreflang.empty()) {
      if (auto to = push(LinkKind::Hreflang))
        page.hreflang.push_back({std::string(hreflang), *to, core::HreflangSource::Html});
      // Set even when the target gave no entry, so a misplaced element is still reported below.
      noted = true;
    } else if (auto media = el.attr("media")) {
      auto m = core::ascii_lowercase(*media);
      if (m.find("handheld") != std::string::npos || m.find("max-width") != std::string::npos) {
        push(LinkKind::MobileAlt);
        noted = true;
      }
    }
  }
  if (own && has(toks, "amphtml")) {
    auto to = push(LinkKind::Amp);
    if (to && !page.amp_html_url) page.amp_html_url = *to;
    noted = true;
  }
  if (own && has(toks, "next")) {
    push(LinkKind::Next);
    noted = true;
  }
  if (own && (has(toks, "prev") || has(toks, "previous"))) {
    push(LinkKind::Prev);
    noted = true;
  }
  // From here on frames count too, and noted stays unset: a stylesheet, icon or preload in the
  // body is not reported as misplaced.
  if (has(toks, "stylesheet")) push(LinkKind::Css);
  if (has(toks, "icon") || has(toks, "apple-touch-icon") || has(toks, "apple-touch-icon-precomposed"))
    push(LinkKind::Image);
  if (has(toks, "preload") || has(toks, "modulepreload")) {
    std::string as = core::ascii_lowercase(el.attr("as").value_or(""));
    // modulepreload means a script whatever "as" says; a plain preload with another value, such as
    // "font", adds no link.
    if (as == "script" || has(toks, "modulepreload")) push(LinkKind::Js);
    else if (as == "style") push(LinkKind::Css);
    else if (as == "image") push(LinkKind::Image);
  }
  if (noted && outside_head(el, c)) {
    std::string joined;
    for (const auto& t : toks) {
      if (!joined.empty()) joined += ' ';
      joined += t;
    }
    page.elements_outside_head.push_back("link[rel=" + joined + "]");
  }
}

void apply_link_header(std::string_view value, core::PageData& page, LinkCollector& c) {
  for (const auto& entry : parse_link_header(value)) {
    std::optional<std::string> rel;
    std::optional<std::string> hreflang;
    for (const auto& [name, v] : entry.params) {
      // The first of repeated parameters wins, as with attributes.
      if (name == "rel" && !rel) rel = v;
      if (name == "hreflang" && !hreflang) hreflang = v;
    }
    auto toks = rel_tokens(rel.value_or(""));
    auto push = [&](LinkKind kind) { return push_link(c, kind, entry.url, std::nullopt, {{}, {}, rel, false, {}}); };
    if (has(toks, "canonical")) {
      if (is_relative_url(entry.url)) page.canonical_relative = true;
      auto to = push(LinkKind::Canonical);
      std::string text = to ? *to : entry.url;
      bool seen = false;
      // The document's canonicals are already in the list, so a header repeating one adds no
      // second entry. The link itself has been pushed by then.
      for (const auto& x : page.canonicals) seen = seen || x == text;
      if (!seen) page.canonicals.push_back(std::move(text));
    }
    if (has(toks, "alternate") && hreflang && !hreflang->empty()) {
      if (auto to = push(LinkKind::Hreflang)) page.hreflang.push_back({*hreflang, *to, core::HreflangSource::Header});
    }
    if (has(toks, "next")) push(LinkKind::Next);
    if (has(toks, "prev") || has(toks, "previous")) push(LinkKind::Prev);
    if (has(toks, "amphtml")) {
      auto to = push(LinkKind::Amp);
      if (to && !page.amp_html_url) page.amp_html_url = *to;
    }
  }
}

}  // namespace brinvalk::parse
