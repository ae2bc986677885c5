#pragma once
// Records that cross the store's interface besides the page record: frontier
// entries, stored HTML, sitemap URLs and link opportunities.
#include <cstdint>
#include <optional>
#include <string>

namespace brinvalk::store {

struct FrontierEntry {
  std::string url;
  std::uint32_t depth = 0;
  bool operator==(const FrontierEntry&) const = default;
};

struct PageHtml {
  std::string body;                     // as fetched, any encoding; empty when not kept
  std::optional<std::string> rendered;  // UTF-8
  bool operator==(const PageHtml&) const = default;
};

// One page URL listed by a sitemap.
struct SitemapUrl {
  std::string url;
  std::string sitemap;  // the sitemap's own URL
  std::optional<std::string> lastmod;
  std::optional<std::string> changefreq;
  std::optional<double> priority;
  bool operator==(const SitemapUrl&) const = default;
};

// An internal link the post-crawl analysis suggests adding.
struct LinkOpportunity {
  std::string source_url;
  std::string target_url;
  std::string keyword;
  std::string anchor;
  std::string context;
  bool via_redirect = false;
  bool operator==(const LinkOpportunity&) const = default;
};

}  // namespace brinvalk::store
