#pragma once
// The cached query answers an open crawl keeps, dropped after a change of
// its stored findings (an acceptance, an import, a run's state change).
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::queries {

// No run is changing the crawl's findings: answers cached with the file's
// stamp hold while it stays the same.
bool findings_settled(OpenCrawlHandle& crawl);

// The store's listing, its count taken from the last listing of the same
// selection while the file is unchanged.
Result<store::UrlQueryPage> listed_pages(OpenCrawlHandle& crawl, store::UrlQuery query);

inline void drop_query_caches(OpenCrawlHandle& crawl) {
  {
    std::lock_guard lock(crawl.issue_summary_mu);
    crawl.issue_summary_cache.reset();
    crawl.stored_issue_counts_cache.reset();
  }
  {
    std::lock_guard lock(crawl.summary_mu);
    crawl.summary_cache.reset();
  }
  {
    std::lock_guard lock(crawl.error_pages_mu);
    crawl.error_pages_cache.reset();
  }
  {
    std::lock_guard lock(crawl.page_total_mu);
    crawl.page_total_cache.reset();
  }
  {
    std::lock_guard lock(crawl.issue_url_cursors_mu);
    crawl.issue_url_cursors.clear();
  }
  {
    std::lock_guard lock(crawl.excluded_ids_mu);
    crawl.excluded_ids_cache.reset();
  }
  std::lock_guard lock(crawl.excluded_urls_mu);
  crawl.excluded_urls_cache.reset();
}

}  // namespace brinvalk::service::queries
