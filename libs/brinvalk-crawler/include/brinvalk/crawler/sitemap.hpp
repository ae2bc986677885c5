#pragma once
// XML sitemaps (plain or gzip-compressed) and the origin text a crawl's site
// files hang from. A robots.txt's Sitemap lines: core::robots::RobotsTxt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::crawler::sitemap {

enum class SitemapKind : std::uint8_t { UrlSet, SitemapIndex };

// One <url> of a URL set or one <sitemap> of an index; texts trimmed, as written.
struct SitemapEntry {
  std::string loc;  // never empty
  std::optional<std::string> lastmod;
  std::optional<std::string> changefreq;
  std::optional<double> priority;

  bool operator==(const SitemapEntry&) const = default;
};

struct SitemapDoc {
  SitemapKind kind = SitemapKind::UrlSet;
  std::vector<SitemapEntry> entries;
};

// Most bytes a compressed sitemap may inflate to; the rest is cut off.
inline constexpr std::size_t kMaxInflatedBytes = 209715200;

// Inflates input that starts with the gzip magic (and is at least 3 bytes);
// anything else comes back unchanged. Parse error "gzip: …".
core::Result<std::string> maybe_gunzip(std::string_view bytes);

// Parse errors: "gzip: …", "sitemap xml: …", "not a sitemap (no
// <urlset>/<sitemapindex>)". A document broken after at least one complete
// entry still yields the entries read so far. No DTD is loaded and no entity
// other than the five predefined ones and character references is expanded.
core::Result<SitemapDoc> parse_sitemap_xml(std::string_view bytes);

// "scheme://host[:port]" of an absolute URL with a host (the text is parsed
// as given, not trimmed); the port only when it is not the scheme's default.
std::optional<std::string> origin_of(std::string_view url);

}  // namespace brinvalk::crawler::sitemap
