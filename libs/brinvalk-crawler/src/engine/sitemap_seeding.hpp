#pragma once
#include <span>
#include <string>
#include <vector>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

inline constexpr std::uint32_t kMaxSitemapNesting = 10;  // an index read at this depth is not followed
inline constexpr std::size_t kMaxSitemapRecords = 5000000;
inline constexpr std::size_t kSitemapLinkChunk = 5000;

struct SitemapSeeding {
  std::vector<SitemapUrl> records;  // in the order found
  std::vector<std::string> notes;
};

// Reads the sitemaps each start origin's robots.txt names and its
// /sitemap.xml, following indexes breadth-first. Never fails: problems
// become notes.
asio::awaitable<SitemapSeeding> seed_from_sitemaps(const std::vector<std::string>& start_urls, FetchSeam& fetch,
                                                   const UrlSeam& urls, const core::CrawlConfig& config);

// One link of kind sitemap from the sitemap to each listed URL.
std::vector<core::Link> sitemap_link_rows(std::span<const SitemapUrl> records);

// Stores the rows, then (with `links`) the sitemap links in chunks of 5000;
// the first store error ends it.
core::Status record_sitemap_urls(StoreSeam& store, const std::vector<SitemapUrl>& records, bool links);

}  // namespace brinvalk::crawler::engine
