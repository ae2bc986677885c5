/*
 * Answers the store's site-wide questions: which links lead to broken pages, how internal pages
 * spread over folders, and how response times spread over ranges. Each query takes a read lease,
 * prepares its SQL on the leased connection and decodes rows by position, so a SELECT's columns
 * and the reads after it must change together. Folder counts are built in memory from the
 * structure rows, while the other counts are grouped or summed in SQL. An error at any step ends
 * the call and is passed to the caller.
 */
#include "brinvalk/store/read/site_views.hpp"

#include <map>

#include "../common/rows.hpp"
#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::store {

using core::unexpected;

namespace read {

std::vector<std::string> url_folders(std::string_view url) {
  std::vector<std::string> out;
  auto scheme = url.find("://");
  if (scheme == std::string_view::npos) return out;
  auto slash = url.find('/', scheme + 3);
  std::string_view origin = url.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  // Cut first, so that a slash inside a query or fragment does not count as a folder. Without
  // either mark the search returns npos and the whole path stays.
  path = path.substr(0, path.find_first_of("?#"));
  out.push_back(std::string(origin) + "/");
  // Starts at 1 because the slash at 0 is the root, already added above.
  for (std::size_t i = 1; i < path.size(); ++i)
    if (path[i] == '/') out.push_back(std::string(origin) + std::string(path.substr(0, i + 1)));
  return out;
}

}  // namespace read

namespace {

constexpr const char* kBrokenJoin = "FROM pages p JOIN links l ON l.to_id=p.id";
// Status 0 counts as broken only when the page was not blocked. The text relies on the alias p,
// which the query using it must define.
constexpr const char* kBroken = "(p.status >= 400 OR (p.status = 0 AND p.blocked = 0))";

}  // namespace

// Runs two statements over the same join and conditions: one counts the matches for the total, the
// other fetches the requested slice. The total therefore ignores offset and limit.
core::Result<BrokenLinksPage> CrawlStore::query_broken_links(const BrokenLinkQuery& query, std::uint64_t offset,
                                                             std::uint64_t limit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto cond = read::broken_link_conditions(query.search, query.filter);
  BrokenLinksPage page;
  {
    auto st = conn.prepare(std::string("SELECT COUNT(*) ") + kBrokenJoin + " WHERE " + cond.sql);
    if (!st) return unexpected(std::move(st.error()));
    for (std::size_t i = 0; i < cond.params.size(); ++i)
      if (auto b = st->bind(static_cast<int>(i + 1), cond.params[i]); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = rows::count(*n);
  }
  // Ending on l.rowid makes the order complete, so rows with equal status and URLs keep their
  // places and slices at different offsets do not overlap on unchanged data.
  std::string order = "p.status, p.url, f.url, l.rowid";
  if (query.sort) {
    // Indexed by the numeric value of the sort column's enum, so this list must keep that enum's
    // order and length.
    static constexpr const char* kColumns[] = {"f.url",  "p.url",      "p.status",      "l.anchor",
                                               "l.kind", "l.position", "p.is_internal", "l.nofollow"};
    order = std::string(kColumns[static_cast<int>(query.sort->column)]) + (query.sort->ascending ? " ASC" : " DESC") +
            ", p.url, f.url, l.rowid";
  }
  auto st = conn.prepare(
      "SELECT f.url, p.url, p.status, p.status_text, p.error_kind, l.kind, l.anchor, l.alt, l.nofollow, l.position, "
      "p.is_internal\n"
      "             " +
      std::string(kBrokenJoin) + " JOIN urls f ON f.id=l.from_id WHERE " + cond.sql + " ORDER BY " + order +
      " LIMIT ? OFFSET ?");
  if (!st) return unexpected(std::move(st.error()));
  // Markers are numbered from left to right: the condition's parameters first, then LIMIT, then
  // OFFSET. With two parameters the limit is bound to 3 and the offset to 4.
  int n = 0;
  for (const auto& p : cond.params)
    if (auto b = st->bind(++n, p); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(++n, rows::capped(std::min(limit, kMaxListingRows))); !b)
    return unexpected(std::move(b.error()));
  if (auto b = st->bind(++n, rows::capped(offset)); !b) return unexpected(std::move(b.error()));
  auto got = rows::collect(*st, [](const sqlite::Row& row) -> core::Result<BrokenLinkRow> {
    sqlite::RowReader r(row);
    BrokenLinkRow b;
    b.source = r.text();
    b.target = r.text();
    b.status = static_cast<std::uint16_t>(std::clamp<std::int64_t>(r.int64(), 0, 65535));
    b.status_text = r.opt_text();
    b.error_kind = r.opt_text();
    b.kind = read::link_kind(r.int64());
    b.anchor = r.opt_text();
    b.alt = r.opt_text();
    b.nofollow = r.int64() != 0;
    // The unsigned cast turns a negative number into a huge one, so the single test below sends
    // both -1 and 9 to 5.
    auto position = static_cast<std::uint64_t>(r.int64());
    b.position = static_cast<core::LinkPosition>(position <= 5 ? position : 5);
    b.is_internal = r.int64() != 0;
    if (!r.ok()) return unexpected(r.take_error());
    return b;
  });
  if (!got) return unexpected(std::move(got.error()));
  page.rows = std::move(*got);
  return page;
}

// Counts links, not pages: three links to one 404 page add 3 to total and to client_error. The
// three status counts add up to the total, since the condition admits only status 0 or 400 and
// above. SUM over no rows is NULL, hence the COALESCE to 0.
core::Result<BrokenLinkCounts> CrawlStore::broken_link_counts() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  // The broken pages first, then one pass over the links: while a crawl
  // runs links has no index on to_id, and looking up each link's page took
  // seconds at 100,000 pages (the right panel's refresh waited on it).
  auto st = lease->conn().prepare(
      std::string("WITH p AS MATERIALIZED (SELECT p.id, p.is_internal, p.status FROM pages p WHERE ") + kBroken +
      ")\n"
      "             SELECT COUNT(*),\n"
      "                    COALESCE(SUM(p.is_internal != 0), 0), COALESCE(SUM(p.is_internal = 0), 0),\n"
      "                    COALESCE(SUM(p.status BETWEEN 400 AND 499), 0), COALESCE(SUM(p.status >= 500), 0),\n"
      "                    COALESCE(SUM(p.status = 0), 0)\n"
      "             FROM links l JOIN p ON l.to_id=p.id");
  if (!st) return unexpected(std::move(st.error()));
  auto more = st->step();
  if (!more) return unexpected(std::move(more.error()));
  BrokenLinkCounts c;
  if (*more) {
    auto row = st->row();
    sqlite::RowReader r(row);
    c.total = rows::count(r.int64());
    c.internal = rows::count(r.int64());
    c.external = rows::count(r.int64());
    c.client_error = rows::count(r.int64());
    c.server_error = rows::count(r.int64());
    c.no_response = rows::count(r.int64());
    if (!r.ok()) return unexpected(r.take_error());
  }
  return c;
}

// The statement has no ORDER BY, so callers must not rely on the order of the rows.
core::Result<std::vector<StructureRow>> CrawlStore::structure_rows() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT url, indexability FROM pages WHERE is_internal=1 AND resource_type=0");
  if (!st) return unexpected(std::move(st.error()));
  return rows::collect(*st, [](const sqlite::Row& row) -> core::Result<StructureRow> {
    sqlite::RowReader r(row);
    StructureRow s;
    s.url = r.text();
    s.indexability = r.int64() == 0 ? core::Indexability::Indexable : core::Indexability::NonIndexable;
    if (!r.ok()) return unexpected(r.take_error());
    return s;
  });
}

// Counts a page in every folder above it, so a page at /x/y/z adds 1 to the root, /x/ and /x/y/,
// and the folder counts sum to more than the number of pages. Byte order puts a parent before its
// subfolders, as its name is a prefix of theirs.
core::Result<std::vector<FolderIndexability>> CrawlStore::folder_indexability() {
  auto pages = structure_rows();
  if (!pages) return unexpected(std::move(pages.error()));
  std::map<std::string, FolderIndexability> folders;  // byte order
  for (const auto& p : *pages) {
    for (auto& folder : read::url_folders(p.url)) {
      auto& f = folders[folder];
      f.folder = folder;
      ++f.pages;
      if (p.indexability == core::Indexability::Indexable) ++f.indexable;
    }
  }
  std::vector<FolderIndexability> out;
  out.reserve(folders.size());
  for (auto& [_, f] : folders) out.push_back(std::move(f));
  return out;
}

// CASE takes the first bound that response_ms is below, so bounds must ascend. Bounds 100 and 500
// make buckets 0, 1 and 2: 99 falls in 0, exactly 100 in 1, and 500 or more in 2. Pages with
// status 0 are left out.
core::Result<std::vector<ResponseTimeBucket>> CrawlStore::response_time_buckets(
    const std::vector<std::uint64_t>& bounds) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  std::string cases = "CASE";
  for (std::size_t i = 0; i < bounds.size(); ++i)
    cases += " WHEN response_ms < " + std::to_string(bounds[i]) + " THEN " + std::to_string(i);
  cases += " ELSE " + std::to_string(bounds.size()) + " END";
  auto st = lease->conn().prepare("SELECT " + cases + " AS b, COUNT(*) FROM pages WHERE status>0 GROUP BY b");
  if (!st) return unexpected(std::move(st.error()));
  // GROUP BY returns no row for an empty bucket, so each count starts at 0; the extra slot is the
  // ELSE bucket.
  std::vector<std::uint64_t> counts(bounds.size() + 1, 0);
  auto done = st->each([&](const sqlite::Row& row) -> core::Status {
    sqlite::RowReader r(row);
    auto b = r.int64();
    auto n = r.int64();
    if (!r.ok()) return unexpected(r.take_error());
    if (b >= 0 && static_cast<std::size_t>(b) < counts.size()) counts[static_cast<std::size_t>(b)] = rows::count(n);
    return {};
  });
  if (!done) return unexpected(std::move(done.error()));
  return read::assemble_response_time_buckets(bounds, counts);
}

}  // namespace brinvalk::store
