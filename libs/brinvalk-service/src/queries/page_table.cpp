#include "brinvalk/service/page_table.hpp"

#include <algorithm>
#include <ctime>
#include <map>
#include <set>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/query_caches.hpp"
#include "brinvalk/store/read/overview.hpp"

namespace brinvalk::service::queries {

namespace {

std::vector<std::string> opt_list(const std::optional<std::string>& v) {
  if (!v || v->empty()) return {};
  return {*v};
}

// Robots-flag bits of the pages table, in their directive words.
constexpr std::pair<std::uint32_t, std::string_view> kRobotsBits[] = {
    {1, "noindex"}, {2, "nofollow"}, {4, "none"}, {8, "noarchive"}, {16, "nosnippet"}, {32, "noimageindex"},
};

// The row keeps only the last target of a redirect chain, and robots flags
// without telling a meta tag from an X-Robots-Tag header: such a row shows
// its stored record, so its cells read as every export of the page does.
// One hop to a stored target is all of a redirect the row can tell; a 3xx
// without one (a redirect back to itself, a Location not followed) would
// lose its hop.
bool row_needs_record(const store::PageRow& row) {
  const bool redirect = row.redirect_hops != 0 || (row.status >= 300 && row.status < 400);
  const bool one_stored_hop = row.redirect_hops == 1 && row.redirect_url;
  return (redirect && !one_stored_hop) || row.robots_flags != 0;
}

// What a table row without a stored status text shows: the phrases of the
// codes crawls meet most, and nothing for the others.
constexpr std::pair<std::uint16_t, std::string_view> kRowReasonPhrases[] = {
    {200, "OK"},
    {201, "Created"},
    {204, "No Content"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {408, "Request Timeout"},
    {410, "Gone"},
    {429, "Too Many Requests"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
};

std::string_view row_reason_phrase(std::uint16_t status) {
  for (auto [code, phrase] : kRowReasonPhrases)
    if (code == status) return phrase;
  return {};
}

store::UrlQuery url_query(const PageQuery& query) {
  store::UrlQuery q;
  q.filter = query.filter;
  q.search = query.search;
  q.sort = query.sort_by;
  q.descending = query.sort_desc;
  q.tab = query.tab;
  q.offset = query.offset;
  q.limit = std::clamp<std::uint64_t>(query.limit, 1, kMaxTableRows);
  return q;
}

}  // namespace

std::string local_time_text(std::int64_t millis) {
  std::time_t secs = static_cast<std::time_t>(millis / 1000);
  if (millis < 0 && millis % 1000 != 0) --secs;
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return {};
  char buf[32];
  auto n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  return std::string(buf, n);
}

core::PageRecord page_record_from_row(const store::PageRow& row) {
  core::PageRecord r;
  r.url = row.url;
  r.depth = row.depth;
  r.is_internal = row.is_internal;
  r.resource_type = row.resource_type;
  r.fetch.url = row.url;
  r.fetch.final_url = row.redirect_url.value_or(row.url);
  r.fetch.status = row.status;
  r.fetch.status_text =
      row.status_text && !row.status_text->empty() ? *row.status_text : std::string(row_reason_phrase(row.status));
  r.fetch.content_type = row.content_type;
  r.fetch.size_bytes = row.size;
  r.fetch.response_ms = row.response_ms;
  if (row.error_kind) r.fetch.error = std::pair(core::FetchErrorKind::Other, *row.error_kind);
  if (row.redirect_url) r.fetch.redirect_chain.push_back({row.url, row.status, *row.redirect_url});
  // A URL without a page was never crawled: it has no crawl time.
  if (!row.url_only) r.fetch.headers.emplace_back(std::string(kCrawledAtHeader), local_time_text(row.crawled_at));
  r.indexability = row.indexability;
  r.indexability_reason = row.indexability_reason;
  r.blocked_by_robots = row.blocked_by_robots;
  r.inlinks = row.inlinks;
  r.unique_inlinks = row.unique_inlinks;
  r.outlinks = row.outlinks;
  r.external_outlinks = row.external_outlinks;
  r.link_score = row.link_score;
  r.in_sitemap = row.in_sitemap;
  r.duplicate_of = row.duplicate_of;
  r.near_duplicate_of = row.near_duplicate_of;
  r.near_duplicate_similarity = row.near_duplicate_similarity;
  r.readability = row.readability;
  r.title_px = row.title_px;
  r.desc_px = row.desc_px;
  // A page that was never parsed (a file, no answer, an error page the
  // crawler kept unparsed) has no page data: its counts show empty, as in the
  // stored records, not as 0. The writer stores a word count with every page
  // data, so a row without one and without a title had none.
  if (!row.title && !row.word_count) return r;
  core::PageData d;
  d.titles = opt_list(row.title);
  d.meta_descriptions = opt_list(row.meta_desc);
  d.h1 = opt_list(row.h1);
  d.h2 = opt_list(row.h2);
  d.canonicals = opt_list(row.canonical);
  if (row.lang && !row.lang->empty()) d.lang = row.lang;
  d.word_count = row.word_count.value_or(0);
  d.content_hash = row.content_hash.value_or("");
  d.toc_links = row.toc_links.value_or(0);
  d.tables = row.tables.value_or(0);
  d.lists = row.lists.value_or(0);
  for (auto [bit, word] : kRobotsBits)
    if (row.robots_flags & bit) d.directives.meta_robots.emplace_back(word);
  d.directives.noindex = (row.robots_flags & 1) != 0;
  d.directives.nofollow = (row.robots_flags & 2) != 0;
  r.data = std::move(d);
  return r;
}

Status for_each_listed_url(const Service& service, OpenCrawlHandle& crawl, const PageQuery& query,
                           const store::Visitor<std::string>& visit) {
  auto q = url_query(query);
  if (auto ok = select_issue_filter(service, crawl, q); !ok) return unexpected(ok.error());
  if (auto walked = crawl.store->for_each_listed_url(q, visit); !walked)
    return unexpected(error::from_store_error(walked.error()));
  return {};
}

Result<PageTable> query_pages(const Service& service, OpenCrawlHandle& crawl, const PageQuery& query) {
  auto q = url_query(query);
  if (auto ok = select_issue_filter(service, crawl, q); !ok) return unexpected(ok.error());
  auto page = listed_pages(crawl, std::move(q));
  if (!page) return unexpected(page.error());
  PageTable out;
  out.total = page->total;
  out.rows.reserve(page->rows.size());
  std::map<std::int64_t, core::PageRecord> records;
  std::vector<std::int64_t> ids;
  for (const auto& row : page->rows)
    if (query.full_records || row_needs_record(row)) ids.push_back(row.id);
  if (!ids.empty()) {
    // An unreadable record falls back to the table rows.
    if (auto found = crawl.store->page_records_by_ids(ids))
      for (auto& [id, record] : *found) records.emplace(id, std::move(record));
  }
  for (const auto& row : page->rows) {
    auto it = records.find(row.id);
    if (it == records.end()) {
      out.rows.push_back(page_record_from_row(row));
      continue;
    }
    auto& record = it->second;
    record.fetch.headers.emplace_back(std::string(kCrawledAtHeader), local_time_text(row.crawled_at));
    out.rows.push_back(std::move(record));
  }
  return out;
}

}  // namespace brinvalk::service::queries
