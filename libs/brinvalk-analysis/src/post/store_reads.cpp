/*
 * Reads stored pages, links and findings back out of the crawl store for the analyses. Each read
 * flushes the store first, because rows still in its buffer would be missing from the answer; the
 * SQL reads then take a reader, prepare a statement on its connection and decode rows inside the
 * callback handed to `each`. The two link reads share one column list and one row decoder. An
 * error ends the read and goes back to the caller, and a vector filled so far is dropped with it.
 */
#include "store_reads.hpp"

namespace brinvalk::analysis::post {

using core::unexpected;

namespace {

// The column order is the contract with read_link, which reads by position 0 to 4. The trailing
// space lets callers append their WHERE or ORDER BY. Both joins are inner, so a link whose id has
// no row in urls is left out.
constexpr std::string_view kLinkColumns =
    "SELECT f.url, t.url, l.kind, l.nofollow, l.anchor FROM links l "
    "JOIN urls f ON f.id = l.from_id JOIN urls t ON t.id = l.to_id ";

// Decodes and checks the whole row before touching `link`, so a row that fails leaves the caller's
// record as it was.
core::Result<bool> read_link(const store::sqlite::Row& row, core::Link& link) {
  auto from = row.text_view(0);
  if (!from) return unexpected(std::move(from.error()));
  auto to = row.text_view(1);
  if (!to) return unexpected(std::move(to.error()));
  auto kind = row.int64(2);
  if (!kind) return unexpected(std::move(kind.error()));
  auto nofollow = row.int64(3);
  if (!nofollow) return unexpected(std::move(nofollow.error()));
  auto anchor = row.opt_text(4);
  if (!anchor) return unexpected(std::move(anchor.error()));
  // Checked while still a 64-bit number, before the cast to the enum: -1 gives a storage error.
  // Redirect serves as the highest kind, so a kind numbered above it would be refused here.
  if (*kind < 0 || *kind > static_cast<std::int64_t>(core::LinkKind::Redirect))
    return unexpected(core::CoreError::storage("link kind " + std::to_string(*kind) + " is out of range"));
  link.from.assign(*from);
  link.to.assign(*to);
  link.kind = static_cast<core::LinkKind>(*kind);
  link.nofollow = *nofollow != 0;
  // A null anchor becomes an empty string, which also clears the previous row's anchor when the
  // record is reused.
  link.anchor = anchor->value_or(std::string());
  return true;
}

}  // namespace

core::Result<std::uint64_t> flush_and_count(store::CrawlStore& store) {
  if (auto st = store.flush(); !st) return unexpected(std::move(st.error()));
  return store.page_count();
}

core::Status all_links(store::CrawlStore& store, const std::function<bool(const core::Link&)>& visit) {
  if (auto st = store.flush(); !st) return st;
  auto lease = store.take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kLinkColumns) + "ORDER BY l.rowid");
  if (!st) return unexpected(std::move(st.error()));
  // One record serves the whole stream and is overwritten row by row, so a visitor that wants to
  // keep a link must copy it.
  core::Link link;
  return st->each([&](const store::sqlite::Row& row) -> core::Result<bool> {
    if (auto ok = read_link(row, link); !ok) return ok;
    return visit(link);
  });
}

core::Result<std::vector<core::Link>> outlinks_of(store::CrawlStore& store, std::string_view url) {
  if (auto st = store.flush(); !st) return unexpected(std::move(st.error()));
  auto lease = store.take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  auto st = lease->conn().prepare(std::string(kLinkColumns) + "WHERE f.url = ?1 ORDER BY l.rowid");
  if (!st) return unexpected(std::move(st.error()));
  // Bound as a parameter, so quotes in a URL cannot change the statement. A URL that matches no
  // source gives an empty vector, not an error.
  if (auto b = st->bind(1, url); !b) return unexpected(std::move(b.error()));
  std::vector<core::Link> out;
  auto done = st->each([&](const store::sqlite::Row& row) -> core::Result<bool> {
    core::Link link;
    if (auto ok = read_link(row, link); !ok) return ok;
    out.push_back(std::move(link));
    return true;
  });
  if (!done) return unexpected(std::move(done.error()));
  return out;
}

core::Result<std::vector<core::Issue>> all_issues(store::CrawlStore& store) {
  if (auto st = store.flush(); !st) return unexpected(std::move(st.error()));
  auto lease = store.take_reader();
  if (!lease) return unexpected(std::move(lease.error()));
  // There is no ORDER BY, so callers cannot count on any order of the findings.
  auto st = lease->conn().prepare("SELECT i.issue_id, u.url, i.detail FROM issues i JOIN urls u ON u.id = i.url_id");
  if (!st) return unexpected(std::move(st.error()));
  std::vector<core::Issue> out;
  auto done = st->each([&](const store::sqlite::Row& row) -> core::Result<bool> {
    auto id = row.text(0);
    if (!id) return unexpected(std::move(id.error()));
    auto url = row.text(1);
    if (!url) return unexpected(std::move(url.error()));
    auto detail = row.opt_text(2);
    if (!detail) return unexpected(std::move(detail.error()));
    core::Issue issue{std::move(*id), std::move(*url), std::nullopt};
    if (*detail && !(*detail)->empty()) issue.detail = std::move(**detail);
    out.push_back(std::move(issue));
    return true;
  });
  if (!done) return unexpected(std::move(done.error()));
  return out;
}

}  // namespace brinvalk::analysis::post
