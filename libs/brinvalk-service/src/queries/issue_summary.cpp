/*
 * Builds the ranked list of issues, the URL pages of one issue, the counts beside the tabs'
 * filters, and the cached health summary. Counts from issue_summary are joined with the catalogue,
 * the plugin definitions and, if a column is chosen, its imported sums. The issue and health
 * summaries share one cache entry, valid for one set of patterns and one file stamp and used only
 * while no run changes the crawl. Paging leaves a cursor per issue so that the following page need
 * not walk from the start. The descriptions at the end set the JSON names of the results.
 */
#include "brinvalk/service/issue_summary.hpp"

#include "brinvalk/crawler/crawler.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include "brinvalk/service/finding_share.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/query_caches.hpp"
#include "brinvalk/service/tab_keys.hpp"
#include "brinvalk/store/read/overview.hpp"
#include "brinvalk/store/read/url_query.hpp"

namespace brinvalk::service::queries {

namespace {

// Orders by kind upwards, then by impact and count downwards. The id settles ties, since std::sort
// may otherwise place equal issues differently.
bool comes_first(const FilterCount& a, const FilterCount& b) {
  if (a.kind != b.kind) return a.kind < b.kind;
  if (a.impact != b.impact) return a.impact > b.impact;
  if (a.count != b.count) return a.count > b.count;
  return a.id < b.id;
}

}  // namespace

// Tells whether answers may be cached: true when no run can be changing the findings. Callers ask
// again after a long computation, since the answer can change at once.
bool findings_settled(OpenCrawlHandle& crawl) {
  // Checked before the crawler, because a crawl that is just starting may not have one yet and
  // would pass as settled below.
  if (crawl.starting) return false;
  std::lock_guard lock(crawl.crawler_mu);
  if (!crawl.crawler) return true;
  auto s = crawler::engine::current_state(*crawl.crawler);
  // A paused run counts as unsettled, since it can go on, and so does the analysis that follows
  // the crawling.
  return s != core::CrawlState::Running && s != core::CrawlState::Paused && s != core::CrawlState::Analysing;
}

namespace {

// What a cached summary was made from: the exclusion patterns and the file
// as it was before the summary was read from it.
struct SummaryKey {
  std::vector<std::string> patterns;
  store::CrawlFileStamp stamp;
};

// Take the key before reading what it is to describe. A stamp taken afterwards could mark old data
// as matching a newer file; taken before, a write in between costs one more computation and not a
// stale answer.
SummaryKey summary_key(const OpenCrawlHandle& crawl, std::vector<std::string> patterns) {
  return {std::move(patterns), store::crawl_file_stamp(crawl.path.string())};
}

bool made_from(const OpenCrawlHandle::SummaryCache& c, const SummaryKey& key) {
  return c.patterns == key.patterns && c.stamp == key.stamp;
}

// The cache entry made from this key, if any.
std::optional<OpenCrawlHandle::SummaryCache> cached(OpenCrawlHandle& crawl, const SummaryKey& key) {
  if (!findings_settled(crawl)) return std::nullopt;
  std::lock_guard lock(crawl.summary_mu);
  // The returned copy shares the summaries through their pointers, so they stay valid if the entry
  // is replaced after the lock is gone.
  if (crawl.summary_cache && made_from(*crawl.summary_cache, key)) return crawl.summary_cache;
  return std::nullopt;
}

// Stores one half or both; a null pointer leaves its half alone.
void keep(OpenCrawlHandle& crawl, const SummaryKey& key, std::shared_ptr<const IssueSummary> issues,
          std::shared_ptr<const health::HealthSummary> health) {
  // Asked again here because a run may have begun while the summary was being computed.
  if (!findings_settled(crawl)) return;
  std::lock_guard lock(crawl.summary_mu);
  auto& c = crawl.summary_cache;
  // An entry with another key is replaced whole, so that issues and health in one entry come from
  // the same patterns and stamp. With the same key the other half is kept.
  if (!c || !made_from(*c, key)) c = OpenCrawlHandle::SummaryCache{key.patterns, key.stamp, nullptr, nullptr};
  if (issues) c->issues = std::move(issues);
  if (health) c->health = std::move(health);
}

Result<IssueSummary> compute_issue_summary(const Service& service, OpenCrawlHandle& crawl);

}  // namespace

Result<IssueSummary> summarize_issues(const Service& service, OpenCrawlHandle& crawl) {
  auto exclusions = issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  const auto key = summary_key(crawl, exclusions->patterns);
  // An entry with the right key may hold the health half alone, so the issues are tested too.
  if (auto c = cached(crawl, key); c && c->issues) return *c->issues;
  auto summary = compute_issue_summary(service, crawl);
  // An error is returned but not kept, so the next call tries again.
  if (summary) keep(crawl, key, std::make_shared<const IssueSummary>(*summary), nullptr);
  return summary;
}

namespace {

Result<IssueSummary> compute_issue_summary(const Service& service, OpenCrawlHandle& crawl) {
  // Comes before the counts because it flushes the plugins' buffered columns; plugin findings
  // still in the buffer would be missing from the counts.
  auto context = plugin_data::issue_defs_for_crawl(service, crawl);
  if (!context) return unexpected(context.error());
  auto counts = issue_summary(service, crawl);
  if (!counts) return unexpected(counts.error());
  auto& store = *crawl.store;
  auto overview = store.page_counts();
  if (!overview) return unexpected(error::from_store_error(overview.error()));
  auto priority = store.import_priority();
  if (!priority) return unexpected(error::from_store_error(priority.error()));

  IssueSummary out;
  std::map<std::string, std::uint64_t, std::less<>> bases;
  // A negative count would turn into a huge unsigned number, so it is raised to 0.
  for (const auto& c : *overview) bases[c.key] = static_cast<std::uint64_t>(std::max<std::int64_t>(c.count, 0));
  auto base_of = [&](std::string_view key) {
    auto it = bases.find(key);
    return it == bases.end() ? std::uint64_t{0} : it->second;
  };
  out.total_urls = base_of("internal.html");
  out.excluded_patterns = context->exclusions.patterns;
  // The chosen column's numbers, read once for every finding.
  std::optional<PriorityNumbers> numbers;
  if (*priority) {
    out.priority_source = (*priority)->source;
    out.priority_column = (*priority)->column;
    // Uses the same exclusions as the rest of the summary, so the sums leave out the URLs the
    // counts leave out.
    auto read = priority_numbers(crawl, **priority, context->exclusions);
    if (!read) return unexpected(read.error());
    numbers = std::move(*read);
  }

  for (const auto& c : *counts) {
    // An issue whose findings are all on excluded URLs arrives here with 0 and is not listed.
    if (c.count <= 0) continue;
    FilterCount f;
    f.id = c.issue_id;
    f.count = static_cast<std::uint64_t>(c.count);
    // The catalogue goes before a plugin definition of the same id. A catalogue view fails
    // is_issue and, unless a plugin defines its id, ends at the continue below.
    if (const auto* def = analysis::find_filter(c.issue_id); def && def->is_issue) {
      f.tab = std::string(analysis::tab_name(def->tab));
      f.tab_label = std::string(core::tab_label(def->tab));
      f.filter = std::string(def->label);
      f.kind = def->kind;
      f.impact = def->priority;
      f.description = std::string(def->description);
      f.fix = std::string(def->fix);
    } else if (auto it = context->plugin_issue_defs.find(c.issue_id); it != context->plugin_issue_defs.end()) {
      f.tab = "plugins";
      f.tab_label = "Plugins";
      f.filter = it->second.description;
      f.kind = it->second.kind;
      f.impact = it->second.priority;
      f.description = it->second.description;
      f.fix = it->second.fix;
      f.plugin_id = it->second.plugin_id;
    } else {
      continue;  // a finding this program no longer knows
    }
    // The number of pages the finding is measured against. A key the overview lacks gives 0, so
    // finding_share has to cope with a base of 0.
    f.base = base_of(finding_share_base(f.id));
    f.percent = finding_share(f.count, f.base);
    // One indexed lookup table serves the whole loop; priority_sum is set only when a column is
    // chosen.
    if (numbers) {
      auto total = issue_import_total(crawl, f.id, *numbers);
      if (!total) return unexpected(total.error());
      f.priority_sum = *total;
    }
    // Counts issues, not findings: an issue on 500 URLs adds 1.
    switch (f.kind) {
      case analysis::FilterKind::Error: ++out.error_count; break;
      case analysis::FilterKind::Notice: ++out.notice_count; break;
      case analysis::FilterKind::Improvement: ++out.improvement_count; break;
    }
    out.issues.push_back(std::move(f));
  }
  std::sort(out.issues.begin(), out.issues.end(), comes_first);
  return out;
}

}  // namespace

namespace {

// A view a page column (or a whole tab) selects has no finding rows.
bool selected_by_columns(std::string_view id) {
  // Issues are always read from their finding rows, even if the id would also pass one of the
  // tests below.
  if (is_issue_filter(id)) return false;
  // The size test asks for text before the ending: "images.all" is tried as the slug "images",
  // while ".all" alone is not. An unknown slug goes on to the overview filters.
  if (id.size() > 4 && id.ends_with(".all") && store::read::parse_tab_slug(id.substr(0, id.size() - 4))) return true;
  return store::read::find_overview_filter(id) != nullptr;
}

}  // namespace

Result<IssueUrlPage> issue_url_page(const Service& service, OpenCrawlHandle& crawl, const std::string& issue_id,
                                    std::uint64_t offset, std::uint64_t limit) {
  // Its pages are those the URL table lists for it: counted by no finding
  // row, the view would list none of them.
  if (selected_by_columns(issue_id)) {
    store::UrlQuery query;
    query.filter = issue_id;
    query.offset = offset;
    query.limit = limit;
    auto listed = query_urls(service, crawl, std::move(query));
    if (!listed) return unexpected(listed.error());
    IssueUrlPage page{issue_id, {}, listed->total, offset, limit};
    // A page column chose these URLs, so there is no finding detail to give.
    for (auto& row : listed->rows) page.hits.push_back(core::Issue{issue_id, std::move(row.url), std::nullopt});
    return page;
  }
  auto exclusions = issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  // The patterns hide findings; a plain filter is a view and lists its
  // excluded pages, as the URL table and the filter counts do.
  if (!is_issue_filter(issue_id)) *exclusions = ExclusionSet{};
  // This count is compared with the cursor's to tell whether rows were added or removed since the
  // previous page.
  auto stored = crawl.store->count_issue_rows(issue_id);
  if (!stored) return unexpected(error::from_store_error(stored.error()));
  const auto row_count = static_cast<std::uint64_t>(std::max<std::int64_t>(*stored, 0));
  IssueUrlPage page{issue_id, {}, 0, offset, limit};

  using Cursor = OpenCrawlHandle::IssueUrlCursor;
  std::optional<Cursor> cursor;
  {
    // The cursor is copied under the lock, so the store is read without holding it.
    std::lock_guard lock(crawl.issue_url_cursors_mu);
    if (auto it = crawl.issue_url_cursors.find(issue_id); it != crawl.issue_url_cursors.end()) {
      const Cursor& c = it->second;
      // A cursor serves just the request that starts where the last page ended. After offset 0
      // with limit 50 it stands at 50: a request for 50 uses it, one for 100 walks from the start.
      if (c.row_count == row_count && c.patterns == exclusions->patterns && c.next_offset == offset) cursor = c;
    }
  }
  auto keep = [&](store::KeyedIssue& row) {
    // The store keeps a missing detail as an empty text.
    if (row.issue.detail && row.issue.detail->empty()) row.issue.detail.reset();
    page.hits.push_back(std::move(row.issue));
  };
  // after follows the rows read, last_kept those put on the page. The next cursor must start from
  // last_kept, as the full walk reads on to the end and so leaves after far beyond the page.
  std::optional<store::IssueKey> after;
  std::optional<store::IssueKey> last_kept;
  if (cursor) {
    // Going on where the previous page ended: the total is known.
    page.total = cursor->total;
    after = cursor->after;
    while (page.hits.size() < limit) {
      // Asks for at least 64 rows, so a small limit does not lead to many tiny reads where rows
      // are excluded. With a limit of 10, rows read past the tenth kept one are dropped and read
      // again for the next page.
      auto rows = crawl.store->issue_urls_after(issue_id, after, std::max<std::uint64_t>(limit, 64));
      if (!rows) return unexpected(error::from_store_error(rows.error()));
      for (auto& row : *rows) {
        // Moves on before the exclusion test, so a batch made up of excluded rows still brings the
        // read forward.
        after = row.key;
        if (exclusions->is_excluded(row.issue.url)) continue;
        last_kept = row.key;
        keep(row);
        if (page.hits.size() == limit) break;
      }
      // A batch shorter than asked for means that the rows have run out, even if the page is not
      // full.
      if (rows->size() < std::max<std::uint64_t>(limit, 64)) break;
    }
  } else {
    // Counts the rows left after the exclusions. The walk goes on past a full page because the
    // total needs them all: with offset 100 and limit 50, rows 100 to 149, counted from 0, are
    // kept and the others merely counted.
    std::uint64_t seen = 0;
    for (;;) {
      auto rows = crawl.store->issue_urls_after(issue_id, after, kIssuePageRows);
      if (!rows) return unexpected(error::from_store_error(rows.error()));
      for (auto& row : *rows) {
        if (exclusions->is_excluded(row.issue.url)) continue;
        if (seen >= offset && page.hits.size() < limit) {
          last_kept = row.key;
          keep(row);
        }
        ++seen;
      }
      if (rows->size() < kIssuePageRows) break;
      after = rows->back().key;
    }
    page.total = seen;
  }
  std::uint64_t end = offset + page.hits.size();
  std::lock_guard lock(crawl.issue_url_cursors_mu);
  // A cursor is worth keeping only while rows remain. With a total of 120 and a limit of 50, the
  // page from 50 ends at 100 and leaves a cursor; the one from 100 ends at 120 and removes it.
  if (last_kept && end < page.total) {
    // Keeps the map small by emptying it at 16 issues. A lost cursor costs a full walk, not a
    // wrong page.
    if (crawl.issue_url_cursors.size() >= 16) crawl.issue_url_cursors.clear();
    crawl.issue_url_cursors[issue_id] = Cursor{row_count, exclusions->patterns, page.total, end, last_kept};
  } else {
    crawl.issue_url_cursors.erase(issue_id);
  }
  return page;
}

namespace {

// The overview key whose count is a tab's total.
std::string_view tab_total_key(core::TabId tab) {
  using core::TabId;
  // Tabs without a case take the HTML page count. Logs does too, until tab_filter_counts puts the
  // log table's total in its place.
  switch (tab) {
    case TabId::Internal:
    case TabId::Security:
    case TabId::Url: return "internal.all";
    case TabId::External: return "external.all";
    case TabId::ResponseCodes: return "response_codes.all";
    case TabId::Images: return "internal.images";
    case TabId::Sitemaps: return "sitemaps.in_sitemap";
    default: return "internal.html";
  }
}

}  // namespace

// A filter's count is the number of pages the URL table lists for it: a
// tab's whole view counts the tab, an issue its findings after the
// exclusions, an overview filter (an alias through the key it follows) its
// pages, any other view the pages its rows name.
Result<std::vector<TabCounts>> tab_filter_counts(const Service& service, OpenCrawlHandle& crawl) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto overview = crawl.store->page_counts();
  if (!overview) return unexpected(error::from_store_error(overview.error()));
  using Counts = std::map<std::string, std::uint64_t, std::less<>>;
  // pages holds the overview's counts, views the finding rows before the exclusions, issues those
  // after them; count_of picks one of the three for an id.
  Counts pages, views, issues;
  auto positive = [](std::int64_t n) { return static_cast<std::uint64_t>(std::max<std::int64_t>(n, 0)); };
  for (const auto& c : *overview) pages[c.key] = positive(c.count);
  std::string base;
  // An alias takes the count of the nearest non-alias before it, so the order of the table
  // matters: a key with 40 pages followed by two aliases gives both of them 40. An alias whose key
  // has no count is left as it was.
  for (const auto& f : store::read::overview_filters()) {
    if (!f.alias) base = f.key;
    else if (auto it = pages.find(base); it != pages.end()) pages[f.key] = it->second;
  }
  std::vector<store::IssueCount> rows;
  auto summary = issue_summary(service, crawl, &rows);
  if (!summary) return unexpected(summary.error());
  for (const auto& c : rows) views[c.issue_id] = positive(c.count);
  for (const auto& c : *summary) issues[c.issue_id] = positive(c.count);
  auto in = [](const Counts& counts, std::string_view key) -> std::uint64_t {
    auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
  };
  auto count_of = [&](std::string_view id) -> std::uint64_t {
    // Whole tabs are tried first, then issues, overview keys and plain rows, so an id that fits
    // several gets the first match. Logs is kept out here, as tab_total_key would give it the HTML
    // page count.
    if (id.size() > 4 && id.ends_with(".all"))
      if (auto tab = store::read::parse_tab_slug(id.substr(0, id.size() - 4)); tab && *tab != core::TabId::Logs)
        return in(pages, tab_total_key(*tab));
    if (is_issue_filter(id)) return in(issues, id);
    if (pages.contains(id)) return in(pages, id);
    return in(views, id);
  };
  std::vector<TabCounts> tabs;
  for (const auto& def : analysis::catalogue()) {
    auto name = std::string(analysis::tab_name(def.tab));
    // Tabs keep the order in which the catalogue first names them, and the filters of one tab need
    // not stand together there.
    auto it = std::find_if(tabs.begin(), tabs.end(), [&](const TabCounts& t) { return t.tab == name; });
    if (it == tabs.end()) {
      tabs.push_back(TabCounts{name, std::string(core::tab_label(def.tab)), in(pages, tab_total_key(def.tab)), {}});
      // push_back may have moved the elements, so the iterator is taken afresh.
      it = std::prev(tabs.end());
    }
    it->filters.push_back(TabFilterCount{std::string(def.id), std::string(def.label), count_of(def.id), def.is_issue});
  }
  // The Bot hits tab lists the URLs of the log import, not crawled pages:
  // its total is the rows of that table, as its badge and listing show.
  if (auto logs = std::find_if(tabs.begin(), tabs.end(), [](const TabCounts& t) { return t.tab == "logs"; });
      logs != tabs.end()) {
    auto bots = crawl.store->log_filter_counts();
    if (!bots) return unexpected(error::from_store_error(bots.error()));
    logs->total = bots->all;
  }
  auto defs = crawl.plugin_db->read_issue_defs();
  if (!defs) return unexpected(defs.error());
  // Without plugin definitions the tab is left out altogether.
  if (!defs->empty()) {
    TabCounts plugins{"plugins", "Plugins", 0, {}};
    for (const auto& d : *defs) {
      plugins.filters.push_back(TabFilterCount{d.id, d.description, count_of(d.id), true});
      // This total adds up the filters' counts, so a page named by two of these filters is counted
      // twice.
      plugins.total += plugins.filters.back().count;
    }
    tabs.push_back(std::move(plugins));
  }
  return tabs;
}

namespace {

// Both callers hold health_mu and take the key beforehand. If a run has begun meanwhile, keep
// stores nothing, but the caller still gets the summary.
Result<std::shared_ptr<const health::HealthSummary>> computed_health_summary(const Service& service,
                                                                             OpenCrawlHandle& crawl,
                                                                             const SummaryKey& key) {
  auto health = health::compute_health_summary(service, crawl);
  if (!health) return unexpected(health.error());
  auto summary = std::make_shared<const health::HealthSummary>(std::move(*health));
  keep(crawl, key, nullptr, summary);
  return summary;
}

}  // namespace

Result<std::shared_ptr<const health::HealthSummary>> cached_health_summary(const Service& service,
                                                                           OpenCrawlHandle& crawl) {
  auto exclusions = issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  // This first look is made without health_mu, so a hit need not wait for a computation under way.
  if (auto c = cached(crawl, summary_key(crawl, exclusions->patterns)); c && c->health) return c->health;
  std::lock_guard lock(crawl.health_mu);
  // Another thread may have filled the cache while this one waited for the lock. Key and cache are
  // therefore read again; otherwise the waiting threads would compute the same summary one after
  // another.
  const auto key = summary_key(crawl, exclusions->patterns);
  if (auto c = cached(crawl, key); c && c->health) return c->health;
  return computed_health_summary(service, crawl, key);
}

// Passes the cache by on the way in but still fills it, so later calls of cached_health_summary
// can reuse the result.
Result<std::shared_ptr<const health::HealthSummary>> fresh_health_summary(const Service& service,
                                                                          OpenCrawlHandle& crawl) {
  auto exclusions = issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  std::lock_guard lock(crawl.health_mu);
  return computed_health_summary(service, crawl, summary_key(crawl, exclusions->patterns));
}

}  // namespace brinvalk::service::queries

namespace json = brinvalk::core::json;
using json::field;

// The member pointers tie the fields to the struct, so a renamed member fails to compile, while a
// changed JSON name shows up only in its readers. base is not written; readers get the count and
// the percent worked out from it.
BRINVALK_JSON_DESCRIBE(brinvalk::service::queries::FilterCount) {
  using T = brinvalk::service::queries::FilterCount;
  return json::record<T>("FilterCount", {
                                            field<&T::id>("id"),
                                            field<&T::tab>("tab"),
                                            field<&T::tab_label>("tab_label"),
                                            field<&T::filter>("filter"),
                                            field<&T::kind>("kind"),
                                            field<&T::impact>("impact"),
                                            field<&T::description>("description"),
                                            field<&T::fix>("fix"),
                                            field<&T::count>("count"),
                                            field<&T::percent>("percent"),
                                            field<&T::plugin_id>("plugin_id"),
                                            field<&T::priority_sum>("priority_sum"),
                                        });
}

// The issues are FilterCount records, which summarize_issues delivers in the order of comes_first.
BRINVALK_JSON_DESCRIBE(brinvalk::service::queries::IssueSummary) {
  using T = brinvalk::service::queries::IssueSummary;
  return json::record<T>("IssueSummary", {
                                             field<&T::total_urls>("total_urls"),
                                             field<&T::issues>("issues"),
                                             field<&T::error_count>("error_count"),
                                             field<&T::notice_count>("notice_count"),
                                             field<&T::improvement_count>("improvement_count"),
                                             field<&T::excluded_patterns>("excluded_patterns"),
                                             field<&T::priority_source>("priority_source"),
                                             field<&T::priority_column>("priority_column"),
                                         });
}
