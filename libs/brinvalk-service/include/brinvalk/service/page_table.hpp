#pragma once
// The URL table of an open crawl as the desktop program pages through it,
// and the counts of every tab and filter beside it. Both block: run them on
// the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/records/page_record.hpp"
#include "brinvalk/core/tab_id.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/store/read/page_row.hpp"

namespace brinvalk::service::queries {

// Rows per page at most; a limit of 0 is taken as 1.
inline constexpr std::uint64_t kMaxTableRows = 10000;

struct PageQuery {
  std::optional<std::string> filter;  // overview key, "<tab>.all", an issue id
  std::optional<std::string> search;
  std::optional<std::string> sort_by;  // a store sort key
  bool sort_desc = false;
  std::optional<core::TabId> tab;
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
  // The stored records rather than what the pages table holds. Rows of a
  // redirect chain, of a 3xx without a stored target or with robots
  // directives get theirs either way: the table keeps neither the chain's
  // first hop nor where a directive came from.
  bool full_records = false;
};

struct PageTable {
  std::vector<core::PageRecord> rows;
  std::uint64_t total = 0;
};

// Every row carries the header "x-brinvalk-crawled-at" with its crawl time
// in local time ("%Y-%m-%d %H:%M:%S"). An issue filter leaves out the URLs
// the crawl's exclusion patterns match. Full records are read in one
// statement per page; a row whose record is missing falls back to its
// table row.
Result<PageTable> query_pages(const Service& service, OpenCrawlHandle& crawl, const PageQuery& query);

// The URL of every page query_pages lists, in its order (paging aside).
Status for_each_listed_url(const Service& service, OpenCrawlHandle& crawl, const PageQuery& query,
                           const store::Visitor<std::string>& visit);

// A record from the pages-table row alone.
core::PageRecord page_record_from_row(const store::PageRow& row);

inline constexpr std::string_view kCrawledAtHeader = "x-brinvalk-crawled-at";
// Milliseconds since the epoch as local "%Y-%m-%d %H:%M:%S".
std::string local_time_text(std::int64_t millis);

}  // namespace brinvalk::service::queries
