#include "brinvalk/store/read/links.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../common/rows.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/read/listing_sql.hpp"
#include "url_texts.hpp"

namespace brinvalk::store {

using core::unexpected;

namespace read {

const std::string& link_select() {
  static const std::string sql =
      "SELECT f.url, t.url, l.kind, l.anchor, l.alt, l.nofollow, l.position, l.path_type, l.target, l.rel, "
      "l.rendered_only\n"
      "     FROM links l JOIN urls f ON f.id=l.from_id JOIN urls t ON t.id=l.to_id";
  return sql;
}

namespace {

// The columns of a link row after its two URLs.
core::Result<core::LinkView> read_link_rest(sqlite::RowReader& r, core::LinkView&& l) {
  l.kind = link_kind(r.int64());
  l.anchor = r.opt_text_view().value_or(std::string_view());
  l.alt = r.opt_text_view();
  l.nofollow = r.int64() != 0;
  auto position = static_cast<std::uint64_t>(r.int64());
  l.position = static_cast<core::LinkPosition>(position <= 5 ? position : 5);
  auto path_type = static_cast<std::uint64_t>(r.int64());
  l.path_type = static_cast<core::LinkPathType>(path_type <= 3 ? path_type : 3);
  l.target = r.opt_text_view();
  l.rel = r.opt_text_view();
  l.in_rendered_only = r.int64() != 0;
  if (!r.ok()) return unexpected(r.take_error());
  return std::move(l);
}

}  // namespace

core::Result<core::LinkView> read_link_view(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  core::LinkView l;
  l.from = r.text_view();
  l.to = r.text_view();
  return read_link_rest(r, std::move(l));
}

core::Result<core::LinkView> read_link_view_of(const sqlite::Row& row, std::string_view url) {
  sqlite::RowReader r(row);
  core::LinkView l;
  l.from = url;
  l.to = r.text_view();
  return read_link_rest(r, std::move(l));
}

core::Result<core::Link> read_link_row(const sqlite::Row& row) {
  auto v = read_link_view(row);
  if (!v) return unexpected(std::move(v.error()));
  return v->owned();
}

}  // namespace read

namespace {

core::Result<LinkOpportunity> read_opportunity(const sqlite::Row& row) {
  sqlite::RowReader r(row);
  LinkOpportunity o;
  o.source_url = r.text();
  o.target_url = r.text();
  o.keyword = r.text();
  o.anchor = r.text();
  o.context = r.text();
  o.via_redirect = r.int64() != 0;
  if (!r.ok()) return unexpected(r.take_error());
  return o;
}

}  // namespace

core::Result<LinksPage> CrawlStore::query_links(std::string_view url, LinkDirection direction, std::uint64_t offset,
                                                std::uint64_t limit) {
  auto lease = links_read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  LinksPage page;
  auto id = conn.query_value<std::int64_t>("SELECT id FROM urls WHERE url=?1", url);
  if (!id) return unexpected(std::move(id.error()));
  if (!*id) return page;
  const char* column = direction == LinkDirection::Inbound ? "to_id" : "from_id";
  {
    auto st = conn.cached(std::string("SELECT COUNT(*) FROM links WHERE ") + column + "=?1");
    if (!st) return unexpected(std::move(st.error()));
    if (auto b = st->bind(1, **id); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = *n;
  }
  // The offset is skipped in the index alone: skipped rows joined to both
  // URLs made each later page of a page's 100,000 inlinks slower.
  auto st = conn.cached(read::link_select() + " WHERE l.rowid IN (SELECT rowid FROM links WHERE " + column +
                        "=?1 ORDER BY rowid LIMIT ?2 OFFSET ?3) ORDER BY l.rowid");
  if (!st) return unexpected(std::move(st.error()));
  // Both capped at the largest signed value: 2^64-1 asks for everything.
  if (auto b = st->bind_all(**id, rows::capped(limit), rows::capped(offset)); !b)
    return unexpected(std::move(b.error()));
  auto links = rows::collect(*st, read::read_link_row);
  if (!links) return unexpected(std::move(links.error()));
  page.rows = std::move(*links);
  return page;
}

namespace {

// The links of `where` (a condition on l, or empty) in table order, each
// with the texts of its two URLs; a link whose end is not in the URL table
// is left out, as by a join. Millions of links name far fewer URLs: each text
// is read once and found by id, instead of two lookups into the URL table per
// link, which missed the cache on most links of a large crawl. Both reads see
// one state of the file.
// `keep_to`, when given, is asked once per target URL and leaves out the
// links to those it refuses before their other texts are read.
core::Status visit_links(sqlite::Connection& conn, std::string_view where, const Visitor<core::Link>& visit,
                         const std::function<bool(std::string_view to)>* keep_to = nullptr) {
  if (auto st = conn.exec("BEGIN"); !st) return st;
  struct End {
    sqlite::Connection& conn;
    ~End() { (void)conn.exec("COMMIT"); }
  } end{conn};
  auto texts = read::read_url_texts(conn);
  if (!texts) return unexpected(std::move(texts.error()));
  const std::string cond = where.empty() ? std::string() : " WHERE " + std::string(where);
  if (!*texts) {
    auto st = conn.prepare(read::link_select() + cond);
    if (!st) return unexpected(std::move(st.error()));
    if (!keep_to) return rows::visit(*st, read::read_link_row, visit);
    const Visitor<core::Link> kept = [&](const core::Link& l) { return !(*keep_to)(l.to) || visit(l); };
    return rows::visit(*st, read::read_link_row, kept);
  }
  // Per target id: 0 not asked yet, 1 kept, 2 left out.
  std::vector<std::uint8_t> target_kept;
  if (keep_to) target_kept.assign((*texts)->starts.size(), 0);
  auto links = conn.prepare(
      "SELECT l.from_id, l.to_id, l.kind, l.anchor, l.alt, l.nofollow, l.position, l.path_type, l.target, l.rel, "
      "l.rendered_only FROM links l" + cond);
  if (!links) return unexpected(std::move(links.error()));
  return links->each([&](const sqlite::Row& row) -> core::Result<bool> {
    sqlite::RowReader r(row);
    const auto from = (*texts)->find(r.int64());
    const std::int64_t to_id = r.int64();
    const auto to = (*texts)->find(to_id);
    if (!r.ok()) return unexpected(r.take_error());
    if (!from || !to) return true;
    if (keep_to) {
      // find() took the id: it indexes the table.
      auto& kept = target_kept[static_cast<std::size_t>(to_id)];
      if (kept == 0) kept = (*keep_to)(*to) ? 1 : 2;
      if (kept == 2) return true;
    }
    core::LinkView l;
    l.from = *from;
    l.to = *to;
    auto link = read::read_link_rest(r, std::move(l));
    if (!link) return unexpected(std::move(link.error()));
    return visit(link->owned());
  });
}

}  // namespace

core::Status CrawlStore::all_links(const Visitor<core::Link>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return visit_links(lease->conn(), "", visit);
}

core::Status CrawlStore::nofollow_links(const Visitor<core::Link>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return visit_links(lease->conn(), "l.nofollow<>0", visit);
}

core::Status CrawlStore::links_of_kinds(const std::vector<core::LinkKind>& kinds, const Visitor<core::Link>& visit) {
  if (kinds.empty()) return {};
  std::string where = "l.kind IN (";
  for (std::size_t i = 0; i < kinds.size(); ++i)
    where += (i ? "," : "") + std::to_string(static_cast<int>(kinds[i]));
  where += ")";
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return visit_links(lease->conn(), where, visit);
}

core::Status CrawlStore::links_to(const std::function<bool(std::string_view to)>& keep,
                                  const Visitor<core::Link>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return visit_links(lease->conn(), "", visit, &keep);
}

namespace {

// The rows of query_links without its count, read in place.
// `kinds`, when not empty, keeps the rows of those kinds only (filtered before
// the other end's text is read). With `texts`, the other end is named from
// the table, not joined: on a large crawl nearly every join missed the cache.
core::Status visit_first_links(ReaderLease& lease, std::string_view url, LinkDirection direction,
                               std::uint64_t limit, const Visitor<core::LinkView>& visit,
                               const std::vector<core::LinkKind>& kinds = {},
                               const read::UrlTexts* texts = nullptr) {
  auto& conn = lease.conn();
  auto id = conn.query_value<std::int64_t>("SELECT id FROM urls WHERE url=?1", url);
  if (!id) return unexpected(std::move(id.error()));
  if (!*id || limit == 0) return {};
  // The URL's own end of every row is the URL itself: only the other end is
  // joined (a page's links are read for every page a plugin walks).
  const bool inbound = direction == LinkDirection::Inbound;
  std::string of_kinds;
  for (auto k : kinds) of_kinds += (of_kinds.empty() ? " AND l.kind IN (" : ",") + std::to_string(static_cast<int>(k));
  if (!of_kinds.empty()) of_kinds += ")";
  const std::string rest =
      "l.kind, l.anchor, l.alt, l.nofollow, l.position, l.path_type, l.target, l.rel, l.rendered_only";
  const std::string own = inbound ? "l.to_id" : "l.from_id";
  const std::string other = inbound ? "l.from_id" : "l.to_id";
  const std::string order = " ORDER BY l.rowid LIMIT ?2";
  // Nor is it read back from each row: it is the URL asked for.
  const std::string where = " WHERE " + own + "=?1" + of_kinds + order;
  auto st = texts ? conn.cached("SELECT " + other + ", " + rest + " FROM links l" + where)
                  : conn.cached("SELECT o.url, " + rest + " FROM links l JOIN urls o ON o.id=" + other + where);
  if (!st) return unexpected(std::move(st.error()));
  if (auto b = st->bind_all(**id, rows::capped(limit)); !b) return unexpected(std::move(b.error()));
  auto deliver = [&](core::Result<core::LinkView> l) -> core::Result<bool> {
    if (!l) return unexpected(std::move(l.error()));
    if (inbound) std::swap(l->from, l->to);
    return visit(*l);
  };
  if (!texts) return st->each([&](const sqlite::Row& row) { return deliver(read::read_link_view_of(row, url)); });
  // A URL added since the table was read is looked up on its own; a link
  // whose end has no URL row is left out, as by the join.
  std::string added;
  return st->each([&](const sqlite::Row& row) -> core::Result<bool> {
    sqlite::RowReader r(row);
    const std::int64_t other_id = r.int64();
    if (!r.ok()) return unexpected(r.take_error());
    auto text = texts->find(other_id);
    if (!text) {
      auto found = conn.query_value<std::string>("SELECT url FROM urls WHERE id=?1", other_id);
      if (!found) return unexpected(std::move(found.error()));
      if (!*found) return true;
      added = std::move(**found);
      text = added;
    }
    core::LinkView l;
    l.from = url;
    l.to = *text;
    return deliver(read::read_link_rest(r, std::move(l)));
  });
}

core::Result<std::vector<core::Link>> first_links(ReaderLease& lease, std::string_view url, LinkDirection direction,
                                                  std::uint64_t limit) {
  std::vector<core::Link> out;
  auto st = visit_first_links(lease, url, direction, limit, [&](const core::LinkView& l) {
    out.push_back(l.owned());
    return true;
  });
  if (!st) return unexpected(std::move(st.error()));
  return out;
}

}  // namespace

core::Result<std::vector<core::Link>> CrawlStore::first_inlinks(std::string_view url, std::uint64_t limit) {
  auto lease = links_read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return first_links(*lease, url, LinkDirection::Inbound, limit);
}

core::Result<std::vector<core::Link>> CrawlStore::first_outlinks(std::string_view url, std::uint64_t limit) {
  auto lease = links_read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return first_links(*lease, url, LinkDirection::Outbound, limit);
}

std::shared_ptr<const void> CrawlStore::hold_url_texts() {
  std::lock_guard lock(url_texts_mu_);
  if (auto held = url_texts_.lock()) return held;
  auto lease = read_lease();
  if (!lease) return nullptr;
  // Without a table the links are read as they were, joined.
  auto texts = read::read_url_texts(lease->conn());
  // The pass over the URL table filled the connection's page cache, which
  // would stay taken beside the table.
  sqlite3_db_release_memory(lease->conn().handle());
  if (!texts || !*texts) return nullptr;
  auto held = std::make_shared<const read::UrlTexts>(std::move(**texts));
  url_texts_ = held;
  return held;
}

std::shared_ptr<const read::UrlTexts> CrawlStore::held_url_texts() const {
  std::lock_guard lock(url_texts_mu_);
  return url_texts_.lock();
}

core::Status CrawlStore::outlink_views(std::string_view url, const Visitor<core::LinkView>& visit) {
  auto lease = links_read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  const auto texts = held_url_texts();
  return visit_first_links(*lease, url, LinkDirection::Outbound, UINT64_MAX, visit, {}, texts.get());
}

core::Status CrawlStore::outlink_views_of_kinds(std::string_view url, const std::vector<core::LinkKind>& kinds,
                                                const Visitor<core::LinkView>& visit) {
  if (kinds.empty()) return {};
  auto lease = links_read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  const auto texts = held_url_texts();
  return visit_first_links(*lease, url, LinkDirection::Outbound, UINT64_MAX, visit, kinds, texts.get());
}

// A million links are read for the link graph: each URL once, then the links
// by id, without a join or a text per row. Both reads see one state of the file.
core::Status CrawlStore::all_link_ids(const Visitor<UrlId>& url, const Visitor<LinkIds>& link) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  if (auto st = conn.exec("BEGIN"); !st) return st;
  struct End {
    sqlite::Connection& conn;
    ~End() { (void)conn.exec("COMMIT"); }
  } end{conn};
  auto urls = conn.prepare("SELECT id, url FROM urls");
  if (!urls) return unexpected(std::move(urls.error()));
  bool go_on = true;
  auto st = urls->each([&](const sqlite::Row& row) -> core::Result<bool> {
    auto id = row.int64(0);
    if (!id) return unexpected(std::move(id.error()));
    auto text = row.text_view(1);
    if (!text) return unexpected(std::move(text.error()));
    return go_on = url(UrlId{*id, *text});
  });
  if (!st || !go_on) return st;
  auto links = conn.prepare("SELECT from_id, to_id, kind, nofollow, CASE WHEN kind=" +
                            std::to_string(static_cast<int>(core::LinkKind::Sitemap)) +
                            " THEN (SELECT url FROM urls WHERE id=from_id) END FROM links");
  if (!links) return unexpected(std::move(links.error()));
  return links->each([&](const sqlite::Row& row) -> core::Result<bool> {
    sqlite::RowReader r(row);
    LinkIds l;
    l.from = r.int64();
    l.to = r.int64();
    l.kind = read::link_kind(r.int64());
    l.nofollow = r.int64() != 0;
    if (!r.ok()) return unexpected(r.take_error());
    if (l.kind == core::LinkKind::Sitemap) {
      auto from = row.text_view(4);
      if (!from) return unexpected(std::move(from.error()));
      l.sitemap = *from;
    }
    return link(l);
  });
}

core::Result<std::vector<core::Link>> CrawlStore::inlinks_of(std::string_view url) {
  return first_inlinks(url, UINT64_MAX);
}

core::Result<std::vector<core::Link>> CrawlStore::outlinks_of(std::string_view url) {
  return first_outlinks(url, UINT64_MAX);
}

core::Result<LinkOpportunitiesPage> CrawlStore::query_link_opportunities(const LinkOpportunityQuery& query,
                                                                         std::uint64_t offset, std::uint64_t limit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  auto cond = read::link_opportunity_conditions(query.search);
  constexpr const char* kFrom =
      "FROM link_opportunities o JOIN urls s ON s.id=o.source_id JOIN urls t ON t.id=o.target_id "
      "LEFT JOIN pages ps ON ps.url=s.url";
  LinkOpportunitiesPage page;
  {
    auto st = conn.prepare(std::string("SELECT COUNT(*) ") + kFrom + " WHERE " + cond.sql);
    if (!st) return unexpected(std::move(st.error()));
    for (std::size_t i = 0; i < cond.params.size(); ++i)
      if (auto b = st->bind(static_cast<int>(i + 1), cond.params[i]); !b) return unexpected(std::move(b.error()));
    auto n = rows::single_int(*st);
    if (!n) return unexpected(std::move(n.error()));
    page.total = *n;
  }
  std::string order = "COALESCE(ps.link_score, 0) DESC, t.url, s.url";
  if (query.sort) {
    static constexpr const char* kColumns[] = {"s.url", "t.url", "o.keyword", "o.anchor"};
    order = std::string(kColumns[static_cast<int>(query.sort->key)]) + (query.sort->ascending ? " ASC" : " DESC") +
            ", t.url, s.url";
  }
  auto st = conn.prepare("SELECT s.url, t.url, o.keyword, o.anchor, o.context, o.via_redirect " + std::string(kFrom) +
                         " WHERE " + cond.sql + " ORDER BY " + order + " LIMIT ? OFFSET ?");
  if (!st) return unexpected(std::move(st.error()));
  int n = 0;
  for (const auto& p : cond.params)
    if (auto b = st->bind(++n, p); !b) return unexpected(std::move(b.error()));
  if (auto b = st->bind(++n, rows::capped(std::min(limit, kMaxListingRows))); !b)
    return unexpected(std::move(b.error()));
  if (auto b = st->bind(++n, rows::capped(offset)); !b) return unexpected(std::move(b.error()));
  auto got = rows::collect(*st, read_opportunity);
  if (!got) return unexpected(std::move(got.error()));
  page.rows = std::move(*got);
  return page;
}

core::Result<std::int64_t> CrawlStore::link_opportunity_count() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare("SELECT COUNT(*) FROM link_opportunities");
  if (!st) return unexpected(std::move(st.error()));
  return rows::single_int(*st);
}

core::Status CrawlStore::all_link_opportunities(const Visitor<LinkOpportunity>& visit) {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(
      "SELECT s.url, t.url, o.keyword, o.anchor, o.context, o.via_redirect\n"
      "                 FROM link_opportunities o JOIN urls s ON s.id=o.source_id JOIN urls t ON t.id=o.target_id "
      "ORDER BY t.url, s.url");
  if (!st) return unexpected(std::move(st.error()));
  return rows::visit(*st, read_opportunity, visit);
}

}  // namespace brinvalk::store
