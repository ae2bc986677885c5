#include "extract/walk.hpp"

#include <algorithm>

#include "brinvalk/parse/directives.hpp"
#include "brinvalk/parse/parse.hpp"
#include "brinvalk/parse/text.hpp"
#include "util.hpp"

namespace brinvalk::parse {

using core::LinkKind;
using html::Node;
using html::Tag;

namespace {

// The text, or as much of it as the budget still holds.
std::string kept_text(WalkBudget& budget, std::string_view text) {
  if (text.size() > budget.bytes) {
    budget.spent = true;
    text = text.substr(0, utf8_floor(text, budget.bytes));
  }
  budget.bytes -= text.size();
  return std::string(text);
}

}  // namespace

const std::optional<std::string>& push_link(LinkCollector& c, LinkKind kind, std::string_view raw,
                                            std::optional<Node> element, LinkArgs args) {
  static const std::optional<std::string> kNone;
  auto& resolved = c.resolve(raw);
  const auto& to = resolved.to;
  if (!to) {
    if (resolved.too_long) ++c.too_long;
    return to;
  }
  if (!c.may_hand_out(raw, *to)) return kNone;
  if (c.frame_depth > 0) c.frame_targets.push_back(*to);
  if (!c.links.admit(*to, kind)) return to;
  if (!resolved.path_type) resolved.path_type = classify_path_type(raw);
  core::Link link;
  link.from = c.page_url;
  link.to = *to;
  link.kind = kind;
  link.anchor = std::move(args.anchor);
  if (args.alt) link.alt = kept_text(c.budget, *args.alt);
  link.nofollow = args.nofollow;
  link.position = element ? c.position_of(*element) : core::LinkPosition::Unknown;
  link.path_type = *resolved.path_type;
  link.target = std::move(args.target);
  link.rel = std::move(args.rel);
  link.anchor_names_item = args.anchor_names_item;
  c.links.push(std::move(link));
  return to;
}

namespace {

std::optional<std::string> opt(std::optional<std::string_view> v) {
  return v ? std::optional<std::string>(std::string(*v)) : std::nullopt;
}

// The first of aria-label, aria-labelledby and title with a non-blank value.
bool has_label_attribute(Node el) {
  for (auto name : {"aria-label", "aria-labelledby", "title"}) {
    if (auto v = el.attr(name); v && !core::trim_unicode_ws(*v).empty()) return true;
  }
  return false;
}

// By tag, not name: asked for every ancestor of every anchor.
bool is_code_element(Node n) {
  if (!n.is_html_element()) return false;
  switch (n.tag()) {
    case Tag::Code: case Tag::Kbd: case Tag::Samp: case Tag::Tt: case Tag::Var: return true;
    default: return false;
  }
}

// Whether the element has text and every non-blank text of it is set as
// code, inside the element or around it (Javadoc's <code><a>read</a>(...)</code>,
// Sphinx's <a><code>continue</code></a>). Below the element, the code
// elements open on the way down are counted: no text climbs its ancestors.
bool text_is_code(Node el, LinkCollector& c) {
  if (c.ancestor_has(el, LinkCollector::Code)) return true;
  bool any = false, all = true;
  std::size_t open_code = 0;
  html::walk_until(
      el,
      [&](Node n) {
        if (!c.budget.visit()) return all = false;
        if (n.type() == html::NodeType::Text) {
          if (!core::trim_unicode_ws(n.data()).empty()) {
            any = true;
            all = open_code > 0;
          }
        } else if (is_code_element(n)) {
          ++open_code;
        }
        return true;
      },
      [&](Node n) {
        if (is_code_element(n)) --open_code;
      },
      [&] { return !all; });
  return any && all;
}

Node first_descendant(Node el, Tag tag, WalkBudget& budget) {
  Node found;
  html::walk_until(
      el,
      [&](Node n) {
        if (!budget.visit()) return false;
        if (n != el && n.is_element() && n.tag() == tag) found = n;
        return true;
      },
      [](Node) {}, [&] { return found || budget.spent; });
  return found;
}

bool hidden_here(Node n) {
  if (!n.is_element()) return false;
  if (n.has_attr("hidden")) return true;
  auto style = n.attr("style");
  return style && hides_by_style(*style);
}

// Whether the element or one of its ancestors is hidden as the page text
// leaves it out: such a link is never shown nor read out (Jekyll's minima
// theme puts an empty <a class="u-url" hidden> on every post), so it needs
// no name.
bool is_hidden(Node el, LinkCollector& c) { return hidden_here(el) || c.ancestor_has(el, LinkCollector::Hidden); }

// When the budget runs out before a name is found, the link counts as named:
// an unnamed link is a finding.
bool anchor_has_accessible_name(Node a, const std::string& anchor_text, WalkBudget& budget) {
  if (!anchor_text.empty() || has_label_attribute(a)) return true;
  bool named = false;
  html::walk_until(
      a,
      [&](Node n) {
        if (!budget.visit()) return named = true;
        if (n == a || !n.is_element()) return true;
        if (n.tag() == Tag::Title && !collapsed_text(n, budget).empty()) named = true;
        else if (n.tag() == Tag::Img && !core::trim_unicode_ws(n.attr("alt").value_or("")).empty()) named = true;
        else if (has_label_attribute(n)) named = true;
        return true;
      },
      [](Node) {}, [&] { return named; });
  return named;
}

std::string heading_text(Node h, WalkBudget& budget) {
  std::string text = collapsed_text(h, budget);
  if (!text.empty() || budget.spent) return text;  // a cut text is no image's
  if (Node img = first_descendant(h, Tag::Img, budget)) return collapse_whitespace(img.attr("alt").value_or(""));
  return text;
}

bool rel_has_nofollow(std::string_view rel) {
  bool found = false;
  std::size_t i = 0;
  while (i < rel.size()) {
    while (i < rel.size() && is_ascii_ws(rel[i])) ++i;
    std::size_t j = i;
    while (j < rel.size() && !is_ascii_ws(rel[j])) ++j;
    std::string tok = core::ascii_lowercase(rel.substr(i, j - i));
    if (tok == "nofollow" || tok == "ugc" || tok == "sponsored") found = true;
    i = j;
  }
  return found;
}

// The item an API reference's fragment names: the name after its kind
// (Haddock's "#t:Read", rustdoc's "#method.read", RDoc's "#method-c-read"
// with its punctuation written as "-3F") or before its parameters (javadoc's
// "#read(byte[])"). A plain section fragment ("#more") names none.
std::string_view fragment_item(std::string_view href) {
  const auto hash = href.find('#');
  if (hash == std::string_view::npos) return {};
  std::string_view id = href.substr(hash + 1);
  for (std::string_view rdoc : {"method-c-", "method-i-"})
    if (id.starts_with(rdoc)) return id.substr(rdoc.size(), id.find('-', rdoc.size()) - rdoc.size());
  const auto params = id.find('(');
  id = id.substr(0, params);
  if (const auto kind = id.find_last_of(":."); kind != std::string_view::npos) id.remove_prefix(kind + 1);
  else if (params == std::string_view::npos) return {};
  return id;
}

// Whether the anchor, without the punctuation around a method's name
// ("::read", "here?"), is the item the fragment of href names.
bool names_fragment_item(std::string_view anchor, std::string_view href) {
  const auto word = [](char c) {
    return static_cast<unsigned char>(c) >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z') || c == '_';
  };
  const auto strip = [&](std::string_view t) {
    while (!t.empty() && !word(t.front())) t.remove_prefix(1);
    while (!t.empty() && !word(t.back())) t.remove_suffix(1);
    return t;
  };
  const std::string_view name = strip(anchor);
  const std::string_view item = strip(fragment_item(href));
  if (!item.empty() && core::iequals_ascii(item, name)) return true;
  // Sphinx's program options: "#cmdoption-inspect-details" for inspect's
  // --details, "#cmdoption-X" for -X. Program and option may hold hyphens,
  // so the option is the end of the fragment.
  constexpr std::string_view kOption = "#cmdoption-";
  const auto at = href.find(kOption);
  if (at == std::string_view::npos || name.empty()) return false;
  const std::string_view option = href.substr(at + kOption.size());
  if (option.size() < name.size() || !core::iequals_ascii(option.substr(option.size() - name.size()), name))
    return false;
  return option.size() == name.size() || option[option.size() - name.size() - 1] == '-';
}

}  // namespace

bool LinkCollector::has_mark(Node n, Mark m) {
  switch (m) {
    case Head: return n.is_element() && n.tag() == Tag::Head;
    case Code: return is_code_element(n);
    case Hidden: return hidden_here(n);
  }
  return false;
}

namespace {

struct Walker {
  const core::CrawlConfig& config;
  core::PageData& page;
  LinkCollector& links;
  std::vector<std::string_view> ids;        // ids and anchor names
  std::vector<std::string_view> fragments;  // of "#…" hrefs, matched to ids after the walk
  std::optional<std::string> declared_charset;
  int json_ld_blocks = 0;
  std::unordered_set<std::string> social_keys;  // of og and twitter
  StructuredCollector structured{page.structured};
  std::optional<std::string> self;  // the page URL as its links resolve

  void anchor(Node el, bool is_area) {
    // Its attributes in one pass, the first of repeated ones as attr() gives.
    std::optional<std::string_view> name, href, rel, target;
    auto first = [](std::optional<std::string_view>& slot, std::string_view v) {
      if (!slot) slot = v;
    };
    el.for_each_attr([&](std::string_view k, std::string_view v) {
      if (k == "href") first(href, v);
      else if (k == "name") first(name, v);
      else if (k == "rel") first(rel, v);
      else if (k == "target") first(target, v);
    });
    if (!is_area && name) ids.push_back(*name);
    if (!href) return;
    auto trimmed = core::trim_unicode_ws(*href);
    if (trimmed.size() >= 2 && trimmed[0] == '#') fragments.push_back(trimmed.substr(1));
    bool nofollow = rel && rel_has_nofollow(*rel);
    std::string anchor_text;
    std::optional<std::string_view> alt;
    bool unnamed, code = false;
    if (!is_area) {
      anchor_text = collapsed_text(el, links.budget);
      if (Node img = first_descendant(el, Tag::Img, links.budget))
        if (auto a = img.attr("alt")) alt = core::trim_unicode_ws(*a);
      unnamed = !anchor_has_accessible_name(el, anchor_text, links.budget);
      code = !anchor_text.empty() && (text_is_code(el, links) || names_fragment_item(anchor_text, trimmed));
    } else {
      if (auto a = el.attr("alt")) alt = core::trim_unicode_ws(*a);
      unnamed = (!alt || alt->empty()) && !has_label_attribute(el);
    }
    // "page.html#part" written on page.html jumps within the page as "#part" does.
    const auto hash = trimmed.find('#');
    const bool names_part = hash != 0 && hash != std::string_view::npos && hash + 1 < trimmed.size();
    // Before the link: resolving the page's own URL may move the resolved
    // links, one of which `to` refers to.
    const std::string* page_url = names_part ? &self_url() : nullptr;
    const auto& to = push_link(links, LinkKind::Hyperlink, *href, el,
                               {std::move(anchor_text), alt, opt(rel), nofollow, opt(target), code});
    if (to && unnamed && !is_hidden(el, links)) ++*page.unnamed_links;
    if (page_url && to && *to == *page_url) fragments.push_back(trimmed.substr(hash + 1));
  }

  // A copy, never a reference into the resolved links: adding one there may
  // move the others.
  const std::string& self_url() {
    if (!self) {
      std::optional<std::string> to = links.resolve(links.page_url).to;
      self = to ? std::move(*to) : std::string();
    }
    return *self;
  }

  void resource(Node el, LinkKind kind, const char* attr) {
    if (auto v = el.attr(attr)) push_resource_link(links, kind, *v, el);
  }

  void element(Node el, Tag tag) {
    switch (tag) {
      case Tag::A: anchor(el, false); break;
      case Tag::Area: anchor(el, true); break;
      case Tag::Img: extract_images(el, page, links); break;
      case Tag::Link: extract_link_tags(el, page, links); break;
      // A frame's metadata (robots, description, refresh, title, canonical,
      // structured data) describes its own document, not this page.
      case Tag::Meta: {
        if (links.frame_depth > 0) break;
        extract_meta_tags(el, page, declared_charset, social_keys, links);
        auto equiv = el.attr("http-equiv");
        auto content = el.attr("content");
        if (equiv && content && core::iequals_ascii(core::trim_unicode_ws(*equiv), "refresh"))
          record_meta_refresh(*content, el, page, links);
        break;
      }
      case Tag::Script:
        if (el.has_attr("src")) {
          resource(el, LinkKind::Js, "src");
        } else if (auto type = el.attr("type");
                   links.frame_depth == 0 && type && core::ascii_lowercase(*type).find("ld+json") != std::string::npos) {
          structured.add_json_ld_block(html::element_text(el), ++json_ld_blocks);
        }
        break;
      case Tag::Iframe:
      case Tag::Frame: resource(el, LinkKind::Iframe, "src"); break;
      case Tag::Video:
      case Tag::Audio:
      case Tag::Embed:
      case Tag::Track:
        resource(el, LinkKind::Media, "src");
        resource(el, LinkKind::Image, "poster");
        break;
      case Tag::Source: {
        Node parent = el.parent();
        if (!parent || !parent.is_element()) break;
        if (parent.tag() == Tag::Video || parent.tag() == Tag::Audio) {
          resource(el, LinkKind::Media, "src");
        } else if (parent.tag() == Tag::Picture) {
          if (auto srcset = el.attr("srcset"))
            for (auto url : srcset_urls(*srcset)) push_resource_link(links, LinkKind::Image, url, el);
        }
        break;
      }
      case Tag::Object: resource(el, LinkKind::Media, "data"); break;
      case Tag::Input:
        if (auto type = el.attr("type"); type && core::iequals_ascii(*type, "image")) resource(el, LinkKind::Image, "src");
        break;
      case Tag::Form: {
        core::FormInfo form;
        if (auto action = el.attr("action")) {
          auto t = core::trim_unicode_ws(*action);
          if (!t.empty()) {
            auto to = links.base.resolve(t);
            form.action = to && links.may_hand_out(t, *to) ? std::move(*to) : std::string(t);
          }
        }
        if (auto method = el.attr("method")) {
          auto t = core::ascii_lowercase(core::trim_unicode_ws(*method));
          if (!t.empty()) form.method = t;
        }
        page.forms.push_back(std::move(form));
        break;
      }
      case Tag::Html: {
        auto lang = el.attr("lang");
        if (!lang) lang = el.attr("xml:lang");
        auto t = lang ? core::trim_unicode_ws(*lang) : std::string_view();
        page.lang = t.empty() ? std::nullopt : std::optional<std::string>(std::string(t));
        if (el.has_attr("amp") || el.has_attr("\xE2\x9A\xA1") || el.has_attr("amp4ads")) page.is_amp = true;
        break;
      }
      case Tag::Title:
        if (links.frame_depth > 0) break;
        page.titles.push_back(collapsed_text(el, links.budget));
        if (outside_head(el, links)) page.elements_outside_head.push_back("title");
        break;
      // A frame's headings are its document's, as its words are.
      case Tag::H1:
        if (links.frame_depth == 0) page.h1.push_back(heading_text(el, links.budget));
        break;
      case Tag::H2:
        if (links.frame_depth == 0) page.h2.push_back(heading_text(el, links.budget));
        break;
      case Tag::Ul:
      case Tag::Ol: ++page.lists; break;
      case Tag::Table: ++page.tables; break;
      default: break;
    }
  }
};

}  // namespace

WalkOutcome walk_elements(const html::Document& doc, bool base_tag, const core::FetchResult& fetch,
                          const core::CrawlConfig& config, const std::string& page_url, core::PageData& page,
                          TextCollector* text, const std::string* document_url, Encoding encoding,
                          std::optional<std::string_view> unscripted_source) {
  const bool moved = document_url && *document_url != page_url;
  LinkCollector links{LinkBase(moved ? *document_url : page_url, config, encoding), page_url,
                      core::LinkCap(config.max_links_per_page)};
  if (unscripted_source) {
    links.unscripted = &doc;
    links.unscripted_source = *unscripted_source;
  }

  // The first base element with a usable href sets the base for every link,
  // also those before it: found before the walk (most pages have none, and
  // the source says so without walking the tree).
  page.unnamed_links = 0;
  Walker w{config, page, links, {}, {}, std::nullopt, 0};
  std::optional<std::string_view> base_href;
  if (base_tag) html::walk(
      doc.root(),
      [&](Node n) {
        if (base_href) return false;
        if (html::is_template(n)) return false;  // inert, as its links
        if (n.is_element() && n.is_inlined_frame()) return false;  // a frame's base is its own
        if (n.is_element() && n.tag() == Tag::Base && n.name() == "base") {
          auto href = n.attr("href");
          if (href && !core::trim_unicode_ws(*href).empty()) base_href = href;
        }
        return !base_href;
      },
      [](Node) {});
  if (base_href) links.base.apply_base_href(*base_href);

  auto element = [&](Node n, Tag tag) {
    std::optional<std::string_view> style, itemtype, type_of, id;
    n.for_each_attr([&](std::string_view k, std::string_view v) {
      if (k == "style" && !style) style = v;
      else if (k == "itemtype" && !itemtype) itemtype = v;
      else if (k == "typeof" && !type_of) type_of = v;
      else if (k == "id" && !id) id = v;
    });
    if (id) w.ids.push_back(*id);
    if (style) extract_background_images(n, *style, page, links);
    if (links.frame_depth == 0) {
      if (itemtype) w.structured.add_type_attribute(*itemtype, false);
      if (type_of) w.structured.add_type_attribute(*type_of, true);
    }
    w.element(n, tag);
  };
  // What a template holds is inert markup for scripts to copy: no browser
  // shows it, loads its images or follows its links, so its titles, headings,
  // images and links are not the page's.
  std::size_t template_depth = 0;
  html::walk(
      doc.root(),
      [&](Node n) {
        const html::NodeType type = n.type();
        const Tag tag = type == html::NodeType::Element ? n.tag() : Tag::Other;
        const bool html_element = type == html::NodeType::Element && n.ns() == html::Namespace::Html;
        if (text) text->enter(n, type, tag);
        const bool html_template = html_element && tag == Tag::Template;
        if (html_template) ++template_depth;
        else if (html_element && template_depth == 0) element(n, tag);
        const bool frame = html_element && html::is_inlined_frame(n, tag);
        if (frame) ++links.frame_depth;
        links.ancestors.push_back({n, type, tag, html_template, frame, std::nullopt});
        return true;
      },
      [&](Node n) {
        const auto a = links.ancestors.back();
        links.ancestors.pop_back();
        if (a.html_template) --template_depth;
        if (a.inlined_frame) --links.frame_depth;
        if (text) text->leave(n, a.type, a.tag);
      });
  // Links to a place on the page: "#name" where an element has that id, or
  // an anchor that name.
  std::sort(w.ids.begin(), w.ids.end());
  for (auto f : w.fragments) page.toc_links += std::binary_search(w.ids.begin(), w.ids.end(), f);

  // Header URLs belong to the response, not to the document: neither a base
  // element, a script's move nor the document's encoding changes them.
  if (base_href || moved || encoding != Encoding::Utf8) {
    links.base = LinkBase(page_url, config);
    links.resolved.clear();
  }
  for (const auto& [name, value] : fetch.headers) {
    if (core::iequals_ascii(name, "link")) apply_link_header(value, page, links);
    else if (core::iequals_ascii(name, "refresh")) record_meta_refresh(value, std::nullopt, page, links);
    else if (core::iequals_ascii(name, "x-robots-tag")) parse_directives(page.directives, value, config.robots_user_agent);
  }

  const std::uint64_t cut = links.links.dropped();
  page.links = std::move(links.links).take();
  return {std::move(w.declared_charset), cut, links.too_long, std::move(links.frame_targets), links.budget.spent};
}

}  // namespace brinvalk::parse
