#include "brinvalk/service/issue_context.hpp"

#include "brinvalk/service/queries.hpp"

namespace brinvalk::service::plugin_data {

Result<CrawlIssueContext> issue_defs_for_crawl(const Service& service, OpenCrawlHandle& crawl) {
  if (auto ok = crawl.plugin_db->flush_columns(); !ok) return unexpected(ok.error());
  auto defs = crawl.plugin_db->read_issue_defs();
  if (!defs) return unexpected(defs.error());
  CrawlIssueContext ctx;
  for (auto& d : *defs) ctx.plugin_issue_defs.insert_or_assign(d.id, std::move(d));
  auto exclusions = queries::issue_exclusions(service, crawl);
  if (!exclusions) return unexpected(exclusions.error());
  ctx.exclusions = std::move(*exclusions);
  ctx.store = crawl.store;
  return ctx;
}

}  // namespace brinvalk::service::plugin_data
