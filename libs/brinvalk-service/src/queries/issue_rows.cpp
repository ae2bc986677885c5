/*
 * Hands an issue's stored rows to a visitor page by page, each read resuming after the last key of
 * the page before.
 */
#include "issue_rows.hpp"

#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::queries {

Status walk_issue_rows(store::CrawlStore& store, std::string_view issue_id,
                       const std::function<void(const core::Issue&)>& visit) {
  std::optional<store::IssueKey> after;
  for (;;) {
    auto page = store.issue_urls_after(issue_id, after, kIssuePageRows);
    if (!page) return unexpected(error::from_store_error(page.error()));
    for (const auto& row : *page) visit(row.issue);
    // Returning on a short page also keeps back() off an empty one.
    if (page->size() < kIssuePageRows) return {};
    after = page->back().key;
  }
}

}  // namespace brinvalk::service::queries
