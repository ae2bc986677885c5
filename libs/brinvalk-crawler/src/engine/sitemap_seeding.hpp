#pragma once
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/state.hpp"

namespace brinvalk::crawler::engine {

inline constexpr std::uint32_t kMaxSitemapNesting = 10;  // an index read at this depth is not followed
inline constexpr std::size_t kMaxSitemapRecords = 5000000;
// The text the records hold at most (their page and sitemap URLs and dates):
// as the count does at 200 bytes a record. Relative entries of a sitemap at a
// long address each hold the whole of it twice: 50,000 under a sitemap URL of
// 50 KB took 15 GB.
inline constexpr std::uint64_t kMaxSitemapRecordBytes = std::uint64_t(kMaxSitemapRecords) * 200;
inline constexpr std::size_t kSitemapLinkChunk = 5000;
// Sitemaps one run reads at most: as many as one index may list. With
// max_urls, no more than that many: a site whose indexes each list new
// indexes is read no further than the crawl could use.
inline constexpr std::size_t kMaxSitemapFetches = 50000;

// Where the reading hands what it finds, as it finds it.
struct SitemapSink {
  // The records of one URL set, in document order; false ends the reading.
  std::function<asio::awaitable<bool>(std::vector<SitemapUrl>)> listed;
  std::function<void(std::string)> note;
  // Before each sitemap fetch (which may take long); false ends the reading.
  std::function<asio::awaitable<bool>()> fetching;
};

// Sitemaps read at most for a crawl with this configuration.
std::size_t sitemap_fetch_budget(const core::CrawlConfig& config);

// Reads the sitemaps each start origin's robots.txt names and its
// /sitemap.xml, following indexes breadth-first, at most
// sitemap_fetch_budget of them; sitemaps beyond that are neither queued
// nor fetched. Never fails: problems become notes. A pause holds it before
// its next fetch; a stop request ends it at once, abandoning the fetch under
// way.
enum class SitemapReadEnd {
  Stopped,     // ended before it read all it would
  Whole,       // every robots.txt and sitemap answered (404 and errors included)
  Unanswered,  // read through, but some gave no answer at all: a site that
               // was down has its sitemaps still to read
};
asio::awaitable<SitemapReadEnd> seed_from_sitemaps(StatePtr c, const std::vector<std::string>& start_urls,
                                                   SitemapSink sink);

// One link of kind sitemap from the sitemap to each listed URL.
std::vector<core::Link> sitemap_link_rows(std::span<const SitemapUrl> records);

// Stores the rows with their sitemap links, in chunks of 5000 (a row already
// in the crawl file gets no second link); the first store error ends it.
core::Status record_sitemap_urls(StoreSeam& store, const std::vector<SitemapUrl>& records);

}  // namespace brinvalk::crawler::engine
