#pragma once
// The element walk: one pass over a parsed page that fills most of its
// PageData, and the handlers it calls for images, meta and link elements,
// structured data and response headers.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "brinvalk/core/config/crawl_config.hpp"
#include "brinvalk/core/records/fetch_result.hpp"
#include "brinvalk/core/records/page_data.hpp"
#include "brinvalk/parse/html.hpp"
#include "brinvalk/parse/links.hpp"

namespace brinvalk::parse {

struct WalkOutcome {
  std::optional<std::string> declared_charset;
  bool links_truncated = false;
};

struct LinkCollector {
  LinkBase base;
  std::string page_url;
  std::vector<core::Link> links;
  std::size_t max_links = 0;  // 0: no limit
  bool truncated = false;
  // Resolved URLs by raw text: pages repeat their links.
  std::unordered_map<std::string, std::optional<std::string>> resolved = {};
  const std::optional<std::string>& resolve(std::string_view raw) {
    auto it = resolved.find(std::string(raw));
    if (it == resolved.end()) it = resolved.emplace(std::string(raw), base.resolve(raw)).first;
    return it->second;
  }
  // Positions by parent element: links of one list share their ancestors.
  std::unordered_map<const void*, core::LinkPosition> positions = {};

  core::LinkPosition position_of(html::Node element) {
    html::Node parent = element.parent();
    auto [it, fresh] = positions.try_emplace(parent.id(), core::LinkPosition::Content);
    if (fresh) it->second = classify_link_position(element);
    return it->second;
  }
};

struct LinkArgs {
  std::string_view anchor;
  std::optional<std::string> alt;
  std::optional<std::string> rel;
  bool nofollow = false;
  std::optional<std::string> target;
};

// Resolves raw, stores a Link unless the page's list is full, and returns the
// resolved URL (also when the record was refused).
std::optional<std::string> push_link(LinkCollector& c, core::LinkKind kind, std::string_view raw,
                                     std::optional<html::Node> element, LinkArgs args);
inline std::optional<std::string> push_resource_link(LinkCollector& c, core::LinkKind kind, std::string_view raw,
                                                     html::Node element) {
  return push_link(c, kind, raw, element, {});
}

WalkOutcome walk_elements(const html::Document& doc, const core::FetchResult& fetch, const core::CrawlConfig& config,
                          const std::string& page_url, core::PageData& page);

// Handlers.
void extract_images(html::Node img, core::PageData& page, LinkCollector& c);
void extract_background_images(html::Node el, std::string_view style, core::PageData& page, LinkCollector& c);
std::vector<std::string_view> srcset_urls(std::string_view srcset);
std::string display_source(std::string_view raw);

void extract_meta_tags(html::Node meta, core::PageData& page, std::optional<std::string>& declared_charset);
void record_meta_refresh(std::string_view refresh, std::optional<html::Node> element, core::PageData& page,
                         LinkCollector& c);

void extract_link_tags(html::Node link, core::PageData& page, LinkCollector& c);
void apply_link_header(std::string_view value, core::PageData& page, LinkCollector& c);

void add_type_attribute(std::string_view value, bool rdfa, core::StructuredData& sd);
void add_json_ld_block(std::string_view text, int number, core::StructuredData& sd);

// Whether no ancestor of the element is a head element.
inline bool outside_head(html::Node el) { return !el.has_ancestor(html::Tag::Head); }

}  // namespace brinvalk::parse
