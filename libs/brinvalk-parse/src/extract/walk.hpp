#pragma once
// The element walk: one pass over a parsed page that fills most of its
// PageData, and the handlers it calls for images, meta and link elements,
// structured data and response headers.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include <boost/unordered/unordered_flat_map.hpp>
#include <xxhash.h>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/link_cap.hpp"
#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/parse/html.hpp"
#include "brinvalk/parse/links.hpp"
#include "brinvalk/parse/text.hpp"

namespace brinvalk::parse {

// The most bytes the URLs a page's links resolve to may add to their texts
// as written (see LinkCollector::may_hand_out): twice the HTML a page may
// bring.
inline constexpr std::uint64_t kMaxResolvedGrowth = 32 * 1024 * 1024;

struct WalkOutcome {
  std::optional<std::string> declared_charset;
  std::uint64_t links_cut = 0;  // links the per-page limit left out
  std::uint64_t links_too_long = 0;  // links whose URLs passed kMaxResolvedGrowth
  std::vector<std::string> frame_targets;  // of the links inside inlined frames
  bool texts_cut = false;                  // the walks below anchors and headings ran out of their WalkBudget
};

struct LinkCollector {
  LinkBase base;
  std::string page_url;
  core::LinkCap links;  // under max_links_per_page
  // A tree built with scripts off, and its source: where a browser running
  // them ends the head (html::scripted_head_end) is worked out the first time
  // an element outside the tree's head is asked about.
  const html::Document* unscripted = nullptr;
  std::string_view unscripted_source = {};
  bool head_end_known = false;
  std::optional<std::size_t> head_end = std::nullopt;
  std::optional<std::size_t> browser_head_end() {
    if (!head_end_known) {
      head_end_known = true;
      if (unscripted) head_end = html::scripted_head_end(*unscripted, unscripted_source);
    }
    return head_end;
  }

  // Resolved URLs and path types by raw text: pages repeat their links. In
  // an open-addressing map: no node per link text. A reference to an entry
  // holds until the next one is added.
  struct Resolved {
    std::optional<std::string> to;
    std::optional<core::LinkPathType> path_type;  // filled when first stored
    bool too_long = false;  // would have passed kMaxResolvedGrowth: `to` is not kept
  };
  struct TextHash {
    using is_transparent = void;
    using is_avalanching = void;  // XXH3: the map needs no mixing of its own
    std::size_t operator()(std::string_view s) const { return XXH3_64bits(s.data(), s.size()); }
  };
  boost::unordered_flat_map<std::string, Resolved, TextHash, std::equal_to<>> resolved = {};
  Resolved& resolve(std::string_view raw) {
    auto it = resolved.find(raw);
    if (it == resolved.end()) {
      Resolved r{base.resolve(raw), std::nullopt};
      if (r.to && !fits(raw, *r.to)) {
        r.to.reset();
        r.too_long = true;
      }
      it = resolved.emplace(std::string(raw), std::move(r)).first;
    }
    return it->second;
  }

  // Short relative links under a long base (a base element, or a final URL
  // reached through a redirect) each resolve to the whole base, and every
  // link, image and hreflang entry keeps a copy: 5,000 links under a base of
  // 200 KB took 2 GB. So the bytes the URLs handed out add to their texts
  // are counted, and a URL that would take them past kMaxResolvedGrowth is
  // not handed out (its text, bounded by the page, may still be kept).
  std::uint64_t grown = 0;
  std::uint64_t too_long = 0;  // URLs not handed out
  static std::uint64_t growth(std::string_view raw, const std::string& to) {
    return to.size() > raw.size() ? to.size() - raw.size() : 0;
  }
  bool fits(std::string_view raw, const std::string& to) const {
    return grown + growth(raw, to) <= kMaxResolvedGrowth;
  }
  bool may_hand_out(std::string_view raw, const std::string& to) {
    if (!fits(raw, to)) {
      ++too_long;
      return false;
    }
    grown += growth(raw, to);
    return true;
  }

  // The ancestors of the element the walk stands at, document node first,
  // each with its region once worked out: links of one list share them.
  struct Ancestor {
    html::Node node;
    html::NodeType type;
    html::Tag tag;
    bool html_template;  // an HTML template element
    bool inlined_frame;
    std::optional<core::LinkPosition> region;
    std::int8_t marked[3] = {-1, -1, -1};  // by Mark: the node or one above it has it; -1 not yet known
  };
  std::vector<Ancestor> ancestors = {};
  // Of the texts and searches below anchors and headings.
  WalkBudget budget = {};
  // Inside the frames a rendered snapshot inlined ("brinvalk-iframe"), and
  // the targets of the links found there.
  std::size_t frame_depth = 0;
  std::vector<std::string> frame_targets = {};
  // Whether an ancestor of the element is a head element, an element set as
  // code (code, kbd, samp, tt, var) or one hidden as the page text leaves it
  // out. Worked out once per ancestor: a page of links 3,000 levels deep
  // walked up from each of them (200,000 took 5.6 s).
  enum Mark : std::uint8_t { Head = 0, Code = 1, Hidden = 2 };
  static bool has_mark(html::Node n, Mark m);
  bool ancestor_has(html::Node element, Mark m) {
    if (ancestors.empty() || !(ancestors.back().node == element.parent())) {
      for (html::Node p = element.parent(); p; p = p.parent())
        if (has_mark(p, m)) return true;
      return false;
    }
    const std::size_t top = ancestors.size();
    std::size_t from = top;  // ancestors[from, top) take the answer
    bool found = false;
    while (from > 0) {
      auto& a = ancestors[--from];
      if (a.marked[m] >= 0) {
        found = a.marked[m] > 0;
        break;
      }
      if (has_mark(a.node, m)) {
        found = true;
        break;
      }
    }
    for (std::size_t i = from; i < top; ++i) ancestors[i].marked[m] = found;
    return found;
  }

  core::LinkPosition position_of(html::Node element) {
    if (ancestors.empty() || !(ancestors.back().node == element.parent())) return classify_link_position(element);
    const std::size_t top = ancestors.size();
    std::size_t from = top;  // ancestors[from, top) take the region found
    core::LinkPosition found = core::LinkPosition::Content;
    while (from > 0) {
      auto& a = ancestors[--from];
      if (a.region) {
        found = *a.region;
        break;
      }
      if (auto p = own_link_position(a.node)) {
        found = *p;
        break;
      }
    }
    for (std::size_t i = from; i < top; ++i) ancestors[i].region = found;
    return found;
  }
};

struct LinkArgs {
  std::string anchor;
  // Copied into a stored link only, within the collector's budget: an image's
  // alt goes to the link of each of its srcset candidates (1 MB of alt over
  // 5,000 candidates took 4.8 GB), nested links share their image's.
  std::optional<std::string_view> alt;
  std::optional<std::string> rel;
  bool nofollow = false;
  std::optional<std::string> target;
  bool anchor_names_item = false;
};

// Resolves raw, stores a Link unless the page's limit leaves it out, and
// returns the resolved URL (also when the record was refused); it lives as
// long as c.
const std::optional<std::string>& push_link(LinkCollector& c, core::LinkKind kind, std::string_view raw,
                                            std::optional<html::Node> element, LinkArgs args);
inline const std::optional<std::string>& push_resource_link(LinkCollector& c, core::LinkKind kind,
                                                            std::string_view raw, html::Node element) {
  return push_link(c, kind, raw, element, {});
}

// base_tag: whether the source the tree was built from may hold a base
// element (SourceScan::base_tag). The page's text is collected in the same
// walk when `text` is given. The document's links resolve against
// `document_url` when given (where a rendered page's script moved it), else
// against the page URL, their queries written in the document's `encoding`.
// `unscripted_source`: the source of a tree built with scripts off, whose
// head a browser running them may end later (html::scripted_head_end).
WalkOutcome walk_elements(const html::Document& doc, bool base_tag, const core::FetchResult& fetch,
                          const core::CrawlConfig& config, const std::string& page_url, core::PageData& page,
                          TextCollector* text, const std::string* document_url = nullptr,
                          Encoding encoding = Encoding::Utf8,
                          std::optional<std::string_view> unscripted_source = std::nullopt);

// Handlers.
void extract_images(html::Node img, core::PageData& page, LinkCollector& c);
void extract_background_images(html::Node el, std::string_view style, core::PageData& page, LinkCollector& c);
std::vector<std::string_view> srcset_urls(std::string_view srcset);
std::string display_source(std::string_view raw);

// social_keys holds the keys already in the page's og and twitter maps, so
// that a page with thousands of such tags is read in linear time.
void extract_meta_tags(html::Node meta, core::PageData& page, std::optional<std::string>& declared_charset,
                       std::unordered_set<std::string>& social_keys, LinkCollector& c);
void record_meta_refresh(std::string_view refresh, std::optional<html::Node> element, core::PageData& page,
                         LinkCollector& c);

void extract_link_tags(html::Node link, core::PageData& page, LinkCollector& c);
void apply_link_header(std::string_view value, core::PageData& page, LinkCollector& c);

// The structured data of one walk. The type lists keep no two equal entries;
// the sets beside them keep that linear in the page's size, since a hostile
// page can name tens of thousands of types.
struct StructuredCollector {
  explicit StructuredCollector(core::StructuredData& data);
  void add_type_attribute(std::string_view value, bool rdfa);
  void add_json_ld_block(std::string_view text, int number);

 private:
  struct UniqueList {
    std::vector<std::string>& list;
    std::unordered_set<std::string> seen;
    void push(std::string_view text);
  };
  core::StructuredData& sd_;
  UniqueList microdata_, rdfa_, types_;
};

// Whether the element stands outside the head: no ancestor of it is a head
// element, and a browser running scripts did not read it in the head either.
inline bool outside_head(html::Node el, LinkCollector& c) {
  if (c.ancestor_has(el, LinkCollector::Head)) return false;
  const auto end = c.browser_head_end();
  if (!end) return true;
  const auto at = el.source_offset();
  return !at || *at >= *end;
}

}  // namespace brinvalk::parse
