#pragma once
// The crawl file as the engine sees it: the store's writers and readers that
// a crawl uses, and the frontier and housekeeping operations of the engine.
// Every operation may be called from several threads at once; the ones that
// touch the database block and run on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/core/records/link.hpp"
#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::crawler {

using store::FrontierEntry;
using store::SitemapUrl;

class StoreSeam {
 public:
  virtual ~StoreSeam() = default;

  // Writes: rows go to the store's write buffer, which commits by its own rule.
  virtual core::Status queue_page(const core::PageRecord& record) = 0;
  virtual core::Status queue_links(const std::vector<core::Link>& links) = 0;
  virtual core::Status queue_issues(const std::vector<core::Issue>& issues) = 0;
  virtual core::Status set_site_facts(const core::SiteFacts& facts) = 0;

  // Writes the buffer, then answers the number of stored pages.
  virtual core::Result<std::uint64_t> flush_and_count() = 0;

  // Adds each URL that is neither in the frontier nor a stored page, waiting
  // at its depth; a known URL keeps its first depth. Answers the number added.
  virtual core::Result<std::uint64_t> enqueue_frontier(const std::vector<FrontierEntry>& entries) = 0;
  // Marks up to `max` waiting entries in flight, smallest depth first, then
  // the order in which the URLs were first recorded.
  virtual core::Result<std::vector<FrontierEntry>> claim_frontier_batch(std::uint64_t max) = 0;
  // In-flight entries whose page is stored become done, the others wait again.
  virtual core::Status reset_in_progress() = 0;
  // Waiting entries; never below 0, never fails, reads no database.
  virtual std::uint64_t pending_frontier_count() = 0;
  virtual core::Result<bool> is_known_url(std::string_view url) = 0;
  virtual core::Status mark_urls_done(const std::vector<std::string>& urls) = 0;
  // The crawl file and its write-ahead log, in bytes.
  virtual std::uint64_t crawl_file_size() = 0;
  // All rows in one transaction, or none.
  virtual core::Status write_sitemap_urls(const std::vector<SitemapUrl>& urls) = 0;
  virtual core::Status flush() = 0;
  // Flushes, optimises and truncates the write-ahead log.
  virtual core::Status close() = 0;
  virtual core::Status set_state(core::CrawlState state) = 0;
};

}  // namespace brinvalk::crawler
