#pragma once
// What a reader of an open crawl's findings needs together: the plugin data
// made visible, the plugin issue definitions and the crawl's exclusions.
#include <map>
#include <memory>
#include <string>

#include "brinvalk/service/exclusions.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/seams.hpp"

namespace brinvalk::service::plugin_data {

struct CrawlIssueContext {
  queries::ExclusionSet exclusions;
  std::map<std::string, PluginIssueDef> plugin_issue_defs;  // by id
  std::shared_ptr<store::CrawlStore> store;
};

// Blocking.
Result<CrawlIssueContext> issue_defs_for_crawl(const Service& service, OpenCrawlHandle& crawl);

}  // namespace brinvalk::service::plugin_data
