/*
 * Answers which exclusion patterns apply to a crawl, which URLs they hit, how many findings its
 * issues have and which pages a filter lists. Patterns from the settings and from the crawl form
 * one set, which is then taken out of the stored rows. Costly answers are cached on the crawl
 * handle and reused only while what they were made from compares equal: the file's stamp for some,
 * row or issue counts for others, with the patterns where these matter. The cache mutexes are held
 * to compare or replace an entry, not while the store is read.
 */
#include <algorithm>
#include <mutex>
#include <shared_mutex>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/page_table.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/query_caches.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "issue_rows.hpp"

namespace brinvalk::service::queries {

Result<ExclusionSet> issue_exclusions(const Service& service, OpenCrawlHandle& crawl) {
  std::vector<std::string> from_settings;
  {
    // Only the copy is made under the shared lock, so reading the crawl's configuration does not
    // hold up a change of the settings.
    std::shared_lock lock(service.settings_mu);
    from_settings = service.settings.issue_exclude_patterns;
  }
  auto config = crawl.store->config();
  return build_exclusion_set(gather_exclusion_patterns(from_settings, config.issue_exclude_url_patterns));
}

namespace {

// The file's stamp once what is buffered is written, when no run changes
// the crawl: answers cached with it hold while it stays the same.
Result<std::optional<store::CrawlFileStamp>> settled_stamp(OpenCrawlHandle& crawl) {
  // An unset stamp is no error: it tells the caller neither to use nor to fill its cache.
  if (!findings_settled(crawl)) return std::optional<store::CrawlFileStamp>();
  // What is still buffered would be missing from the stamped file.
  if (auto ok = crawl.store->flush(); !ok) return unexpected(error::from_store_error(ok.error()));
  return std::optional<store::CrawlFileStamp>(store::crawl_file_stamp(crawl.path.string()));
}

}  // namespace

// The ids come behind a shared pointer, so a hit copies no list and a caller's list stays valid
// after another call replaces the entry.
Result<std::shared_ptr<const std::vector<std::int64_t>>> excluded_url_ids(OpenCrawlHandle& crawl,
                                                                          const ExclusionSet& set) {
  if (set.empty()) return std::make_shared<const std::vector<std::int64_t>>();
  auto stamp = settled_stamp(crawl);
  if (!stamp) return unexpected(stamp.error());
  if (*stamp) {
    // The stamp alone is not enough: patterns from the settings can change while the crawl's file
    // stays the same.
    std::lock_guard lock(crawl.excluded_ids_mu);
    if (const auto& c = crawl.excluded_ids_cache; c && c->stamp == **stamp && c->patterns == set.patterns)
      return c->ids;
  }
  auto ids = crawl.store->url_ids_where([&](std::string_view url) { return set.is_excluded(url); });
  if (!ids) return unexpected(error::from_store_error(ids.error()));
  auto shared = std::make_shared<const std::vector<std::int64_t>>(std::move(*ids));
  // Kept under the stamp taken before the read. If the file changes meanwhile, the next stamp
  // differs and the ids are read again.
  if (*stamp) {
    std::lock_guard lock(crawl.excluded_ids_mu);
    crawl.excluded_ids_cache = OpenCrawlHandle::ExcludedIds{set.patterns, **stamp, shared};
  }
  return shared;
}

Result<std::vector<std::string>> excluded_issue_urls(const Service& service, OpenCrawlHandle& crawl,
                                                      std::string_view issue_id) {
  auto set = issue_exclusions(service, crawl);
  if (!set) return unexpected(set.error());
  if (set->empty()) return std::vector<std::string>{};
  auto rows = crawl.store->count_issue_rows(issue_id);
  if (!rows) return unexpected(error::from_store_error(rows.error()));
  // No stamp is used here, so the cache can also serve during a run: the number of the issue's
  // rows is compared instead, and rows that a run adds change it.
  auto row_count = static_cast<std::uint64_t>(std::max<std::int64_t>(*rows, 0));
  {
    std::lock_guard lock(crawl.excluded_urls_mu);
    const auto& c = crawl.excluded_urls_cache;
    if (c && c->issue_id == issue_id && c->row_count == row_count && c->patterns == set->patterns) return c->urls;
  }
  std::vector<std::string> urls;
  auto walked = walk_issue_rows(*crawl.store, issue_id, [&](const core::Issue& row) {
    // Rows come grouped by URL, so comparing with the last entry is enough to list a URL once. For
    // rows a, a, b with a excluded, the second a is skipped before the patterns are tested.
    if (!urls.empty() && urls.back() == row.url) return;
    if (set->is_excluded(row.url)) urls.push_back(row.url);
  });
  if (!walked) return unexpected(walked.error());
  std::lock_guard lock(crawl.excluded_urls_mu);
  crawl.excluded_urls_cache = OpenCrawlHandle::ExcludedUrls{std::string(issue_id), row_count, set->patterns, urls};
  return urls;
}

// Leaves the query as it is unless its filter names an issue. Must run before listed_pages, whose
// cache key includes both fields set here.
Status select_issue_filter(const Service& service, OpenCrawlHandle& crawl, store::UrlQuery& query) {
  if (!query.filter || !is_issue_filter(*query.filter)) return {};
  auto excluded = excluded_issue_urls(service, crawl, *query.filter);
  if (!excluded) return unexpected(excluded.error());
  query.finding = true;
  query.excluded_urls = std::move(*excluded);
  return {};
}

Result<store::UrlQueryPage> query_urls(const Service& service, OpenCrawlHandle& crawl, store::UrlQuery query) {
  // Plugin findings written by a running crawl must be visible to the filter.
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  // A limit of 0 becomes 1 and one above kMaxTableRows is cut to it; neither is an error.
  query.limit = std::clamp<std::uint64_t>(query.limit, 1, kMaxTableRows);
  // Must come before the logs check, so that an empty filter on that tab is refused just as a
  // missing one is.
  if (query.filter && query.filter->empty()) query.filter.reset();
  if (query.tab == core::TabId::Logs && (!query.filter || *query.filter == "logs.all"))
    return unexpected(ServiceError::invalid_input(
        "the logs tab is the Bot hits table of the log import, not a list of crawled pages: read it with `logs "
        "summary` or export it with `export --tab logs` (MCP: export {tab: \"logs\"})"));
  if (auto ok = select_issue_filter(service, crawl, query); !ok) return unexpected(ok.error());
  return listed_pages(crawl, std::move(query));
}

namespace {

// What chooses a listing's pages, each part with its length before it.
std::string page_selection(const store::UrlQuery& q) {
  // Offset and limit are left out, because the total is the same for all pages of a listing. A
  // filter "ab" with nothing else set gives "3:fab1:00:0:"; the lengths keep texts from running
  // into one another.
  std::string key;
  auto part = [&](std::string_view text) { key.append(std::to_string(text.size())).append(":").append(text); };
  // The leading letter, here and for the search, tells a set but empty text ("1:f") from an unset
  // one ("0:").
  part(q.filter ? "f" + *q.filter : "");
  part(q.finding ? "1" : "0");
  part(q.search ? "s" + *q.search : "");
  part(q.tab ? std::to_string(static_cast<int>(*q.tab)) : "");
  for (const auto& url : q.excluded_urls) part(url);
  return key;
}

}  // namespace

Result<store::UrlQueryPage> listed_pages(OpenCrawlHandle& crawl, store::UrlQuery query) {
  auto stamp = settled_stamp(crawl);
  if (!stamp) return unexpected(stamp.error());
  std::string selection;
  // The selection serves the cache alone, so it is not built while a run changes the crawl.
  if (*stamp) {
    selection = page_selection(query);
    std::lock_guard lock(crawl.page_total_mu);
    if (const auto& c = crawl.page_total_cache; c && c->stamp == **stamp && c->selection == selection)
      query.known_total = c->total;
  }
  auto page = crawl.store->query_pages(query);
  if (!page) return unexpected(error::from_store_error(page.error()));
  // A total that came from the cache is not stored again.
  if (*stamp && !query.known_total) {
    std::lock_guard lock(crawl.page_total_mu);
    crawl.page_total_cache = OpenCrawlHandle::PageTotal{std::move(selection), **stamp, page->total};
  }
  return std::move(*page);
}

namespace {

// Counting every finding takes a second or more on a large crawl, and the
// desktop asks at each change of its right panel's tab: a crawl no run
// changes is counted again only once its file has changed.
Result<std::vector<store::IssueCount>> stored_issue_counts(OpenCrawlHandle& crawl) {
  auto stamp = settled_stamp(crawl);
  if (!stamp) return unexpected(stamp.error());
  // The patterns are not part of this check, since these counts are taken before any exclusion.
  if (*stamp) {
    std::lock_guard lock(crawl.issue_summary_mu);
    if (const auto& c = crawl.stored_issue_counts_cache; c && c->stamp == **stamp) return c->counts;
  }
  auto counts = crawl.store->issue_counts();
  if (!counts) return unexpected(error::from_store_error(counts.error()));
  if (*stamp) {
    std::lock_guard lock(crawl.issue_summary_mu);
    crawl.stored_issue_counts_cache = OpenCrawlHandle::StoredIssueCounts{**stamp, *counts};
  }
  return std::move(*counts);
}

}  // namespace

// Gives the counts per issue less the findings on excluded URLs. The optional stored receives the
// counts before that step, so tab_filter_counts gets both from one call.
Result<std::vector<store::IssueCount>> issue_summary(const Service& service, OpenCrawlHandle& crawl,
                                                    std::vector<store::IssueCount>* stored) {
  auto counts = stored_issue_counts(crawl);
  if (!counts) return unexpected(counts.error());
  if (stored) *stored = *counts;
  auto set = issue_exclusions(service, crawl);
  if (!set) return unexpected(set.error());
  if (set->empty() || counts->empty()) return std::move(*counts);
  if (auto ok = crawl.store->flush(); !ok) return unexpected(error::from_store_error(ok.error()));
  auto pages = crawl.store->page_count();
  {
    // The entry carries the unfiltered counts it was made from. Comparing them, the page count and
    // the patterns takes the place of a stamp, so a hit is possible during a run too.
    std::lock_guard lock(crawl.issue_summary_mu);
    const auto& c = crawl.issue_summary_cache;
    if (c && c->pages == pages && c->counts == *counts && c->patterns == set->patterns) return c->filtered;
  }
  // The URLs the patterns exclude, found once: each issue's count drops by
  // those of them it names (most sites have none).
  auto excluded = excluded_url_ids(crawl, *set);
  if (!excluded) return unexpected(excluded.error());
  auto dropped = crawl.store->issue_counts_among(**excluded);
  if (!dropped) return unexpected(error::from_store_error(dropped.error()));
  std::vector<store::IssueCount> filtered = *counts;
  // The binary search needs dropped to be in order of issue_id. An issue with 12 findings, 5 of
  // them on excluded URLs, goes down to 7; one that loses all of them stays in the list with 0.
  for (auto& entry : filtered) {
    auto it = std::lower_bound(dropped->begin(), dropped->end(), entry.issue_id,
                               [](const store::IssueCount& c, const std::string& id) { return c.issue_id < id; });
    if (it != dropped->end() && it->issue_id == entry.issue_id) entry.count -= it->count;
  }
  std::lock_guard lock(crawl.issue_summary_mu);
  crawl.issue_summary_cache = OpenCrawlHandle::IssueSummary{pages, std::move(*counts), set->patterns, filtered};
  return filtered;
}

}  // namespace brinvalk::service::queries
