#include "brinvalk/store/read/overview.hpp"

#include <algorithm>
#include <vector>

#include "../common/rows.hpp"
#include "brinvalk/core/async/side_by_side.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"

namespace brinvalk::store {

using core::unexpected;

namespace read {

namespace {

std::vector<OverviewFilter> build_filters() {
  std::vector<OverviewFilter> f;
  static constexpr std::pair<const char*, const char*> kTypes[] = {
      {"all", nullptr},
      {"html", "resource_type=0"},
      {"javascript", "resource_type=1"},
      {"css", "resource_type=2"},
      {"images", "resource_type=3"},
      {"pdf", "resource_type=4"},
      {"media", "resource_type=5"},
      {"fonts", "resource_type=6"},
      {"other", "resource_type NOT IN (0,1,2,3,4)"},
      {"unknown", "resource_type=8"},
  };
  for (int n : {1, 0}) {
    std::string scope = n ? "internal." : "external.";
    std::string base = "is_internal=" + std::to_string(n);
    for (const auto& [suffix, cond] : kTypes)
      f.push_back({scope + suffix, cond ? base + " AND " + cond : base, false});
  }
  auto add = [&](const char* key, std::string cond, bool alias = false) { f.push_back({key, std::move(cond), alias}); };
  add("response_codes.all", "1=1");
  add("response_codes.2xx", "status BETWEEN 200 AND 299");
  add("response_codes.success_2xx", "status BETWEEN 200 AND 299", true);
  add("response_codes.3xx", "status BETWEEN 300 AND 399");
  add("response_codes.redirection_3xx", "status BETWEEN 300 AND 399", true);
  add("response_codes.4xx", "status BETWEEN 400 AND 499");
  add("response_codes.client_error_4xx", "status BETWEEN 400 AND 499", true);
  add("response_codes.5xx", "status BETWEEN 500 AND 599");
  add("response_codes.server_error_5xx", "status BETWEEN 500 AND 599", true);
  add("response_codes.no_response", "status=0 AND blocked=0");
  add("response_codes.blocked_by_robots", "blocked=1");
  add("response_codes.blocked_by_robots_txt", "blocked=1", true);
  add("security.https", "is_internal=1 AND is_https=1");
  add("security.http", "is_internal=1 AND is_https=0");
  add("indexability.indexable", "is_internal=1 AND indexability=0");
  add("indexability.non_indexable", "is_internal=1 AND indexability=1");
  auto directive = [](int bit, const char* op) {
    return "is_internal=1 AND resource_type=0 AND (robots_flags & " + std::to_string(bit) + ") " + op + " 0";
  };
  add("directives.index", directive(1, "="));
  add("directives.noindex", directive(1, "!="));
  add("directives.follow", directive(2, "="));
  add("directives.nofollow", directive(2, "!="));
  add("directives.none", directive(4, "!="));
  add("directives.noarchive", directive(8, "!="));
  add("directives.nosnippet", directive(16, "!="));
  add("directives.noimageindex", directive(32, "!="));
  add("sitemaps.in_sitemap", "in_sitemap=1");
  return f;
}

}  // namespace

std::span<const OverviewFilter> overview_filters() {
  static const std::vector<OverviewFilter> filters = build_filters();
  return filters;
}

const OverviewFilter* find_overview_filter(std::string_view key) {
  for (const auto& f : overview_filters())
    if (f.key == key) return &f;
  return nullptr;
}

const std::string& overview_query() {
  static const std::string sql = [] {
    constexpr const char* kGroup = "is_internal,resource_type,status,indexability,robots_flags,blocked,is_https,in_sitemap";
    std::string s = "SELECT ";
    bool first = true;
    for (const auto& f : overview_filters()) {
      if (f.alias) continue;
      if (!first) s += ',';
      first = false;
      s += "SUM(CASE WHEN (" + f.condition + ") THEN c ELSE 0 END)";
    }
    s += std::string(" FROM (SELECT ") + kGroup + ", COUNT(*) AS c FROM pages GROUP BY " + kGroup + ")";
    return s;
  }();
  return sql;
}

}  // namespace read

namespace {

constexpr const char* kIssueSelect =
    "SELECT i.issue_id, u.url, i.detail FROM issues i JOIN urls u ON u.id=i.url_id\n                 ";

core::Result<core::Issue> read_issue(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::Issue i;
  i.issue_id = r.text();
  i.url = r.text();
  i.detail = r.text();
  if (!r.ok()) return unexpected(r.take_error());
  return i;
}

// "?,?,…" for n parameters.
std::string placeholders(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s;
}

}  // namespace

core::Result<std::vector<OverviewCount>> CrawlStore::overview_counts() {
  auto out = page_counts();
  if (!out) return out;
  auto issues = issue_counts();
  if (!issues) return unexpected(std::move(issues.error()));
  for (auto& i : *issues) out->push_back({std::move(i.issue_id), i.count});
  return out;
}

core::Result<std::vector<OverviewCount>> CrawlStore::page_counts() {
  std::vector<OverviewCount> out;
  {
    auto lease = read_lease();
    if (!lease) return unexpected(std::move(lease.error()));
    auto st = lease->conn().prepare(read::overview_query());
    if (!st) return unexpected(std::move(st.error()));
    auto more = st->step();
    if (!more) return unexpected(std::move(more.error()));
    int col = 0;
    for (const auto& f : read::overview_filters()) {
      if (f.alias) continue;
      std::int64_t n = 0;
      if (*more) {
        auto v = st->row().opt_int64(col);
        if (!v) return unexpected(std::move(v.error()));
        n = v->value_or(0);
      }
      out.push_back({f.key, n});
      ++col;
    }
  }
  return out;
}

namespace {

core::Result<IssueCount> read_issue_count(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  IssueCount c;
  c.issue_id = r.text();
  c.count = r.int64();
  if (!r.ok()) return unexpected(r.take_error());
  return c;
}

}  // namespace

// Findings counted one at a time, several at once on readers of their own:
// the grouped count is one walk over every row (30 million on a
// million-page crawl, some 4 s), where each finding's count walks its part
// of the key in order, and the parts go side by side.
core::Result<std::vector<IssueCount>> CrawlStore::issue_counts() {
  std::vector<IssueCount> out;
  {
    auto lease = read_lease();
    if (!lease) return unexpected(std::move(lease.error()));
    // Seeks from one finding's key to the next: as quick as their number.
    auto st = lease->conn().cached("SELECT DISTINCT issue_id FROM issues ORDER BY issue_id");
    if (!st) return unexpected(std::move(st.error()));
    auto ids = rows::collect(*st, [](const sqlite::Row& row) { return row.text(0); });
    if (!ids) return unexpected(std::move(ids.error()));
    for (auto& id : *ids) out.push_back({std::move(id), 0});
  }
  std::vector<core::Status> failed(out.size());
  auto count_one = [&](std::size_t i) {
    auto lease = take_reader();
    if (!lease) {
      failed[i] = unexpected(std::move(lease.error()));
      return;
    }
    auto st = lease->conn().cached("SELECT COUNT(DISTINCT url_id) FROM issues WHERE issue_id=?1");
    if (!st) {
      failed[i] = unexpected(std::move(st.error()));
      return;
    }
    if (auto b = st->bind(1, out[i].issue_id); !b) {
      failed[i] = std::move(b);
      return;
    }
    auto n = rows::single_int(*st);
    if (!n) failed[i] = unexpected(std::move(n.error()));
    else out[i].count = *n;
  };
  core::async::SideBySide counters(core::async::SideBySide::helpers_for(3));
  counters.run(out.size(), count_one);
  for (auto& st : failed)
    if (!st) return unexpected(std::move(st.error()));
  // A finding whose rows went between the two reads is no longer listed.
  std::erase_if(out, [](const IssueCount& c) { return c.count <= 0; });
  return out;
}

core::Result<std::vector<IssueCount>> CrawlStore::issue_counts_among(const std::vector<std::int64_t>& url_ids) {
  if (url_ids.empty()) return std::vector<IssueCount>{};
  const std::string list = rows::json_id_list(url_ids);
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT issue_id, COUNT(DISTINCT url_id) FROM issues WHERE url_id IN (SELECT value FROM json_each(?1)) "
      "GROUP BY issue_id ORDER BY issue_id");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, std::string_view(list)); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, read_issue_count);
}

core::Result<std::vector<std::int64_t>> CrawlStore::url_ids_where(const std::function<bool(std::string_view)>& keep) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT id, url FROM urls ORDER BY id");
  if (!st) return unexpected(std::move(st.error()));
  std::vector<std::int64_t> ids;
  auto walked = st->each([&](const sqlite::Row& row) -> core::Status {
    auto id = row.int64(0);
    if (!id) return unexpected(std::move(id.error()));
    auto url = row.text_view(1);
    if (!url) return unexpected(std::move(url.error()));
    if (keep(*url)) ids.push_back(*id);
    return {};
  });
  if (!walked) return unexpected(std::move(walked.error()));
  return ids;
}

core::Result<std::vector<core::Issue>> CrawlStore::issue_urls_page(std::string_view issue_id, std::uint64_t offset,
                                                                   std::uint64_t limit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().cached(std::string(kIssueSelect) +
                                 "WHERE i.issue_id=?1 ORDER BY i.url_id, i.detail LIMIT ?2 OFFSET ?3");
  if (!st) return unexpected(std::move(st.error()));
  // An offset beyond the signed range is capped, not wrapped to a negative number.
  if (auto b = st->bind_all(issue_id, rows::capped(limit), rows::capped(offset)); !b)
    return unexpected(std::move(b.error()));
  return rows::collect(*st, read_issue);
}

core::Result<std::vector<KeyedIssue>> CrawlStore::issue_urls_after(std::string_view issue_id,
                                                                   const std::optional<IssueKey>& after,
                                                                   std::uint64_t limit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // The key seeks into the primary key (issue_id, url_id, detail) instead of skipping rows.
  constexpr const char* kSelect =
      "SELECT i.issue_id, u.url, i.detail, i.url_id FROM issues i JOIN urls u ON u.id=i.url_id\n"
      "                 WHERE i.issue_id=?1 ";
  auto st = after ? lease->conn().cached(std::string(kSelect) +
                                         "AND (i.url_id, i.detail) > (?2, ?3) ORDER BY i.url_id, i.detail LIMIT ?4")
                  : lease->conn().cached(std::string(kSelect) + "ORDER BY i.url_id, i.detail LIMIT ?2");
  if (!st) return unexpected(std::move(st.error()));
  core::Status b = after ? st->bind_all(issue_id, after->url_id, after->detail, rows::capped(limit))
                         : st->bind_all(issue_id, rows::capped(limit));
  if (!b) return unexpected(std::move(b.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<KeyedIssue> {
    auto issue = read_issue(row);
    if (!issue) return unexpected(std::move(issue.error()));
    auto id = row.int64(3);
    if (!id) return unexpected(std::move(id.error()));
    IssueKey key{*id, *issue->detail};
    return KeyedIssue{std::move(*issue), std::move(key)};
  });
}

core::Result<std::vector<core::Issue>> CrawlStore::issues_for_url(std::string_view url) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // One seek into the primary key per finding id, found one after the other
  // (a few hundred at most): a crawl file an earlier version left mid-crawl
  // has no index of the findings by URL, and is read as it is.
  auto st = lease->conn().cached(
      "WITH RECURSIVE ids(id) AS (SELECT (SELECT MIN(issue_id) FROM issues) UNION ALL\n"
      "  SELECT (SELECT MIN(issue_id) FROM issues WHERE issue_id > ids.id) FROM ids WHERE ids.id IS NOT NULL)\n"
      "SELECT i.issue_id, u.url, i.detail FROM issues i JOIN urls u ON u.id=i.url_id\n"
      "  WHERE i.issue_id IN ids AND i.url_id=(SELECT id FROM urls WHERE url=?1) ORDER BY i.issue_id");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  return rows::collect(*st, read_issue);
}

namespace {
constexpr const char* kAllIssues = "SELECT i.issue_id, u.url, i.detail FROM issues i JOIN urls u ON u.id=i.url_id";
}

core::Result<std::vector<core::Issue>> CrawlStore::all_issues() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(kAllIssues);
  if (!st) return unexpected(std::move(st.error()));
  return rows::collect(*st, read_issue);
}

core::Status CrawlStore::for_each_issue(const Visitor<core::Issue>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(kAllIssues);
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, read_issue, visit);
}

// Millions of rows for a change summary: the texts are read in place and
// the detail not at all.
core::Status CrawlStore::for_each_issue_pair(const Visitor<IssuePair>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT i.issue_id, u.url FROM issues i JOIN urls u ON u.id=i.url_id");
  if (!st) return unexpected(std::move(st.error()));
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto id = row.text_view(0);
    if (!id) return unexpected(std::move(id.error()));
    auto url = row.text_view(1);
    if (!url) return unexpected(std::move(url.error()));
    return visit(IssuePair{*id, *url});
  });
}

core::Status CrawlStore::for_each_issue_with_prefix(std::string_view prefix, const Visitor<core::Issue>& visit) {
  // Every text that starts with the prefix sorts at or after it and before
  // the prefix with its last byte raised (bytes of 0xFF dropped first).
  std::string upper(prefix);
  while (!upper.empty() && static_cast<unsigned char>(upper.back()) == 0xFF) upper.pop_back();
  if (upper.empty()) return StoreReadSeam::for_each_issue_with_prefix(prefix, visit);
  upper.back() = static_cast<char>(static_cast<unsigned char>(upper.back()) + 1);
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kAllIssues) + " WHERE i.issue_id>=?1 AND i.issue_id<?2");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind_all(prefix, std::string_view(upper)); !b) return unexpected(std::move(b.error()));
  return rows::visit(*st, read_issue, visit);
}

core::Result<std::uint64_t> CrawlStore::error_page_count() {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  return stored_error_page_count();
}

core::Result<std::uint64_t> CrawlStore::stored_error_page_count() {
  auto lease = take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT COUNT(*) FROM pages WHERE status>=400 OR error_kind IS NOT NULL");
  if (!st) return unexpected(std::move(st.error()));
  auto n = rows::single_int(*st);
  if (!n) return unexpected(std::move(n.error()));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
}

core::Result<std::uint64_t> CrawlStore::flush_and_count_limited() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return count_limited_pages(lease->conn());
}

core::Result<bool> CrawlStore::url_limit_reached(std::optional<std::uint64_t> max_urls) {
  if (!max_urls) return false;
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  // Only the pages at the limit need counting: every one counts at most once.
  if (page_count() < *max_urls) return false;
  auto limited = flush_and_count_limited();
  if (!limited) return unexpected(std::move(limited.error()));
  return *limited >= *max_urls;
}

core::Result<std::uint64_t> CrawlStore::network_failure_count() {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // Nearly every page is internal: led by that index, the count read every
  // row of a finished crawl (a second on a 300,000-page file not in the
  // cache, at each open and each return to the crawl screen); the "+" leaves
  // the planner the status index, which finds the few unanswered pages.
  // A connection reset or closed without an answer is of kind other: a
  // server that went down mid-crawl loses its pages that way.
  auto st = lease->conn().prepare(
      "SELECT COUNT(*) FROM pages WHERE +is_internal=1 AND status=0 AND "
      "error_kind IN ('dns','timeout','connection_refused','other')");
  if (!st) return unexpected(std::move(st.error()));
  auto n = rows::single_int(*st);
  if (!n) return unexpected(std::move(n.error()));
  return static_cast<std::uint64_t>(std::max<std::int64_t>(*n, 0));
}

core::Result<std::int64_t> CrawlStore::count_issue_rows(std::string_view issue_id) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT COUNT(*) FROM issues WHERE issue_id=?1");
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind(1, issue_id); !b) return unexpected(std::move(b.error()));
  return rows::single_int(*st);
}

// Findings first, by their key, then their pages: only the rows of the
// given findings are read. Starting from the pages probed every page for
// every finding (most pages have none of a group's), which made a crawl's
// health score take a second on ten thousand pages.
core::Result<std::int64_t> CrawlStore::count_urls_with_issues(const std::vector<std::string>& issue_ids) {
  if (issue_ids.empty()) return std::int64_t{0};
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT COUNT(DISTINCT i.url_id) FROM issues i CROSS JOIN pages p ON p.id=i.url_id\n"
      "             WHERE p.is_internal=1 AND p.resource_type=0 AND i.issue_id IN (" +
      placeholders(issue_ids.size()) + ")");
  if (!st) return unexpected(std::move(st.error()));
  for (std::size_t i = 0; i < issue_ids.size(); ++i)
    if (auto b = st->bind(static_cast<int>(i + 1), issue_ids[i]); !b) return unexpected(std::move(b.error()));
  return rows::single_int(*st);
}

namespace {

// The internal HTML pages carrying any of the issues, one row per `select`
// (`select` is "DISTINCT ..." for rows of their own). The issues drive the
// join: driven by the pages, every page would probe the index once per listed id.
core::Status each_issue_page(sqlite::Connection& conn, std::string_view select, const std::vector<std::string>& issue_ids,
                             const std::function<core::Status(const sqlite::Row&)>& visit) {
  auto st = conn.prepare("SELECT " + std::string(select) +
                         " FROM issues i CROSS JOIN pages p ON p.id=i.url_id CROSS JOIN urls u ON u.id=i.url_id\n"
                         "             WHERE p.is_internal=1 AND p.resource_type=0 AND i.issue_id IN (" +
                         placeholders(issue_ids.size()) + ")");
  if (!st) return unexpected(std::move(st.error()));
  for (std::size_t i = 0; i < issue_ids.size(); ++i)
    if (auto b = st->bind(static_cast<int>(i + 1), issue_ids[i]); !b) return b;
  return st->each(visit);
}

}  // namespace

core::Status CrawlStore::urls_with_issues(const std::vector<std::string>& issue_ids,
                                          const std::function<void(const std::string&)>& visit) {
  if (issue_ids.empty()) return {};
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return each_issue_page(lease->conn(), "DISTINCT u.url", issue_ids, [&](const sqlite::Row& row) -> core::Status {
    auto url = row.text(0);
    if (!url) return unexpected(std::move(url.error()));
    visit(*url);
    return {};
  });
}

core::Status CrawlStore::url_ids_with_issues(const std::vector<std::string>& issue_ids,
                                             const std::function<void(std::int64_t url_id)>& visit) {
  if (issue_ids.empty()) return {};
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return each_issue_page(lease->conn(), "i.url_id", issue_ids, [&](const sqlite::Row& row) -> core::Status {
    auto url_id = row.int64(0);
    if (!url_id) return unexpected(std::move(url_id.error()));
    visit(*url_id);
    return {};
  });
}

}  // namespace brinvalk::store
