/*
 * Shelves issues covered by an acceptance, for callers that already hold a transaction: it copies
 * them to issues_shelved, then deletes them from issues by the same test.
 */
#include "accepted/shelving.hpp"

namespace brinvalk::store::accepted {

core::Status sync_shelved_issues(sqlite::Connection& conn) {
  auto any = conn.query_value<std::int64_t>("SELECT EXISTS(SELECT 1 FROM accepted)");
  if (!any) return core::unexpected(std::move(any.error()));
  // An empty accepted table covers nothing, so both statements over issues are skipped.
  if (!any->value_or(0)) return {};
  if (auto st = conn.execute(
          "INSERT OR IGNORE INTO issues_shelved(issue_id,url_id,detail)\n"
          "SELECT i.issue_id,i.url_id,i.detail FROM accepted a JOIN issues i ON i.issue_id=a.rule AND "
          "(a.url_id=0 OR i.url_id=a.url_id)");
      !st)
    return st;
  return conn.execute(
      "DELETE FROM issues WHERE issue_id IN (SELECT rule FROM accepted)\n"
      "AND EXISTS (SELECT 1 FROM accepted a WHERE a.rule=issues.issue_id AND (a.url_id=0 OR a.url_id=issues.url_id))");
}

}  // namespace brinvalk::store::accepted
