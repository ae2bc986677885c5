/*
 * Keeps the list of accepted findings and holds the issues and issues_shelved tables in step with
 * it. An acceptance is a rule with either one URL's id or url_id 0, which covers the rule on every
 * URL. Accepting or importing writes the acceptance rows first and then moves the issues they
 * cover to the shelf; removing one deletes its row first and then moves back what no other
 * acceptance covers. The writes go through edit_write on the writer connection, the listings
 * through a read lease.
 */
#include "brinvalk/store/accepted/accepted.hpp"

#include <unordered_map>

#include "brinvalk/store/crawl_store.hpp"

namespace brinvalk::store {

using core::CoreError;
using core::unexpected;

namespace accepted {

// A missing table is the answer false; only a failed query is an error.
core::Result<bool> has_table(sqlite::Connection& conn, std::string_view name) {
  auto n = conn.query_value<std::int64_t>("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name=?1", name);
  if (!n) return unexpected(std::move(n.error()));
  return n->value_or(0) != 0;
}

core::Result<std::vector<AcceptedFinding>> query_accepted_rows(sqlite::Connection& conn) {
  std::vector<AcceptedFinding> out;
  // A file from before acceptances, read where it cannot be given the
  // tables, has accepted nothing.
  auto table = has_table(conn, "accepted");
  if (!table) return unexpected(std::move(table.error()));
  if (!*table) return out;
  auto shelf = has_table(conn, "issues_shelved");
  if (!shelf) return unexpected(std::move(shelf.error()));
  // url_id 0 joins no urls row, so a rule-wide acceptance has a null URL and counts the shelved
  // URLs of its whole rule. With shelf rows for URLs 7, 7 and 9 under one rule, it counts 2, and
  // an acceptance of URL 7 alone counts 1.
  auto st = conn.prepare(
      std::string("SELECT a.rule, u.url, a.note, a.at,\n") +
      (*shelf ? "(SELECT COUNT(DISTINCT s.url_id) FROM issues_shelved s WHERE s.issue_id=a.rule AND (a.url_id=0 OR "
                "s.url_id=a.url_id))\n"
              : "0\n") +
      "FROM accepted a LEFT JOIN urls u ON u.id=a.url_id AND a.url_id<>0 ORDER BY a.rule, a.url_id");
  if (!st) return unexpected(std::move(st.error()));
  auto done = st->each([&](const sqlite::Row& row) -> core::Status {
    sqlite::RowReader r(row);
    AcceptedFinding f;
    f.rule = r.text();
    f.url = r.opt_text();
    f.note = r.text();
    f.at = r.int64();
    f.urls = r.int64();
    if (!r.ok()) return unexpected(r.take_error());
    out.push_back(std::move(f));
    return {};
  });
  if (!done) return unexpected(std::move(done.error()));
  return out;
}

core::Status sync_shelved_issues(sqlite::Connection& conn) {
  auto any = conn.query_value<std::int64_t>("SELECT EXISTS(SELECT 1 FROM accepted)");
  if (!any) return unexpected(std::move(any.error()));
  if (!any->value_or(0)) return {};
  // The copy must come before the delete, which leaves nothing to copy. An issue covered both
  // rule-wide and by its own URL is joined twice; OR IGNORE drops the repeat.
  if (auto st = conn.execute(
          "INSERT OR IGNORE INTO issues_shelved(issue_id,url_id,detail)\n"
          "SELECT i.issue_id,i.url_id,i.detail FROM accepted a JOIN issues i ON i.issue_id=a.rule AND "
          "(a.url_id=0 OR i.url_id=a.url_id)");
      !st)
    return st;
  // EXISTS repeats the join's test, so only copied rows go. The IN test alone would also take the
  // rule's issues on URLs that were not accepted.
  return conn.execute(
      "DELETE FROM issues WHERE issue_id IN (SELECT rule FROM accepted)\n"
      "AND EXISTS (SELECT 1 FROM accepted a WHERE a.rule=issues.issue_id AND (a.url_id=0 OR a.url_id=issues.url_id))");
}

// Expects the removed acceptance to be gone from the table already. If a rule was accepted
// rule-wide and for URL 7, removing the rule-wide row brings back the issues of its other URLs,
// while those of URL 7 stay shelved.
core::Status restore_shelved_issues(sqlite::Connection& conn) {
  if (auto st = conn.execute(
          "INSERT OR IGNORE INTO issues(issue_id,url_id,detail)\n"
          "SELECT s.issue_id,s.url_id,s.detail FROM issues_shelved s\n"
          "WHERE NOT EXISTS (SELECT 1 FROM accepted a WHERE a.rule=s.issue_id AND (a.url_id=0 OR a.url_id=s.url_id))");
      !st)
    return st;
  return conn.execute(
      "DELETE FROM issues_shelved WHERE NOT EXISTS\n"
      "(SELECT 1 FROM accepted a WHERE a.rule=issues_shelved.issue_id AND (a.url_id=0 OR "
      "a.url_id=issues_shelved.url_id))");
}

}  // namespace accepted

namespace {
constexpr const char* kInsertAccepted = "INSERT OR REPLACE INTO accepted(rule,url_id,note,at) VALUES(?1,?2,?3,?4)";
}

core::Status CrawlStore::accept_finding(std::string_view rule, const std::optional<std::string>& url,
                                        std::string_view note) {
  return edit_write([&]() -> core::Status {
    std::int64_t url_id = 0;
    if (url) {
      auto id = writer_.query_value<std::int64_t>("SELECT id FROM urls WHERE url=?1", *url);
      if (!id) return unexpected(std::move(id.error()));
      // A URL without an id is refused here, whereas import_accepted_findings interns it and so
      // can accept findings on URLs this crawl has not met.
      if (!*id) return unexpected(CoreError::storage(*url + " is not in this crawl"));
      url_id = **id;
    }
    std::int64_t at = core::DateTime::now().secs;
    if (auto st = writer_.execute(kInsertAccepted, rule, url_id, note, at); !st) return st;
    return accepted::sync_shelved_issues(writer_);
  });
}

core::Status CrawlStore::import_accepted_findings(const std::vector<AcceptedFinding>& findings) {
  if (findings.empty()) return {};
  return edit_write([&]() -> core::Status {
    for (const auto& f : findings) {
      std::int64_t url_id = 0;
      if (f.url) {
        auto id = intern_url_id(*f.url);
        if (!id) return unexpected(std::move(id.error()));
        url_id = *id;
      }
      if (auto st = writer_.execute(kInsertAccepted, f.rule, url_id, f.note, f.at); !st) return st;
    }
    // One pass after the last row covers the whole import.
    return accepted::sync_shelved_issues(writer_);
  });
}

core::Result<bool> CrawlStore::remove_accepted(std::string_view rule, const std::optional<std::string>& url) {
  bool deleted = false;
  auto st = edit_write([&]() -> core::Status {
    // An unknown URL makes the subquery null, which equals no url_id: nothing is deleted and the
    // result is false, not an error.
    core::Status del = url ? writer_.execute(
                                 "DELETE FROM accepted WHERE rule=?1 AND url_id=(SELECT id FROM urls WHERE url=?2)",
                                 rule, *url)
                           : writer_.execute("DELETE FROM accepted WHERE rule=?1 AND url_id=0", rule);
    if (!del) return del;
    // Read before the restore, whose own statements would change the count.
    deleted = writer_.changes() > 0;
    if (!deleted) return {};
    return accepted::restore_shelved_issues(writer_);
  });
  if (!st) return unexpected(std::move(st.error()));
  return deleted;
}

core::Result<bool> CrawlStore::has_shelved_issues(std::string_view issue_id) {
  if (auto st = flush(); !st) return unexpected(std::move(st.error()));
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  auto& conn = lease->conn();
  // A file opened read-only from before acceptances has no shelf.
  auto shelf = accepted::has_table(conn, "issues_shelved");
  if (!shelf) return unexpected(std::move(shelf.error()));
  if (!*shelf) return false;
  auto any = conn.query_value<std::int64_t>("SELECT EXISTS(SELECT 1 FROM issues_shelved WHERE issue_id=?1)", issue_id);
  if (!any) return unexpected(std::move(any.error()));
  return any->value_or(0) != 0;
}

core::Result<std::vector<AcceptedFinding>> CrawlStore::list_accepted() {
  auto lease = read_lease();
  if (!lease) return unexpected(std::move(lease.error()));
  return accepted::query_accepted_rows(lease->conn());
}

}  // namespace brinvalk::store
