#pragma once
// The findings of a crawl with their URL counts, as the issue listings
// report them: exclusion patterns applied, plugin findings included, the sum
// of the crawl's priority column per finding when it has one. And the URLs
// of one finding, page by page.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/records/issue.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::queries {

struct FilterCount {
  std::string id;
  std::string tab;
  std::string tab_label;
  std::string filter;
  analysis::FilterKind kind = analysis::FilterKind::Error;
  analysis::FilterPriority impact = analysis::FilterPriority::Low;
  std::string description;
  std::string fix;
  std::uint64_t count = 0;
  double percent = 0;     // of `base`
  std::uint64_t base = 0;  // URLs the finding can apply to (finding_share_base); not in the JSON form
  std::optional<std::string> plugin_id;
  std::optional<double> priority_sum;
};

struct IssueSummary {
  std::uint64_t total_urls = 0;  // internal HTML pages
  std::vector<FilterCount> issues;
  std::uint64_t error_count = 0;  // findings of each class, not URLs
  std::uint64_t notice_count = 0;
  std::uint64_t improvement_count = 0;
  std::vector<std::string> excluded_patterns;
  std::optional<std::string> priority_source;
  std::optional<std::string> priority_column;
};

// Blocking: run it on the blocking pool.
Result<IssueSummary> summarize_issues(const Service& service, OpenCrawlHandle& crawl);

// One page of a finding's (URL, detail) rows, excluded URLs left out.
struct IssueUrlPage {
  std::string issue_id;
  std::vector<core::Issue> hits;
  std::uint64_t total = 0;  // rows, not URLs: a URL may carry several details
  std::uint64_t offset = 0;
  std::uint64_t limit = 0;
};
// `limit` rows from `offset`. A call at the offset where the previous page
// of the same finding ended goes on from that page's last key and takes the
// row count from then, so a walk through the pages reads each row once.
// Blocking.
Result<IssueUrlPage> issue_url_page(const Service& service, OpenCrawlHandle& crawl, const std::string& issue_id,
                                    std::uint64_t offset, std::uint64_t limit);

// One tab of the filter listing with its live counts.
struct TabFilterCount {
  std::string id;
  std::string label;
  std::uint64_t count = 0;
  bool issue = false;
};
struct TabCounts {
  std::string tab;  // "internal" … "logs", or "plugins"
  std::string label;
  std::uint64_t total = 0;
  std::vector<TabFilterCount> filters;  // catalogue order; plugin findings by id
};
// Every tab in catalogue order with its filters' counts (findings after the
// exclusions), then "plugins" when plugins declared findings. Blocking.
Result<std::vector<TabCounts>> tab_filter_counts(const Service& service, OpenCrawlHandle& crawl);

// The crawl's health summary, computed again only when its issue counts or
// page count changed. Blocking.
Result<std::shared_ptr<const health::HealthSummary>> cached_health_summary(const Service& service,
                                                                           OpenCrawlHandle& crawl);
// Computed and stored now, and kept for cached_health_summary. Blocking.
Result<std::shared_ptr<const health::HealthSummary>> fresh_health_summary(const Service& service,
                                                                          OpenCrawlHandle& crawl);

}  // namespace brinvalk::service::queries

BRINVALK_JSON_ENUM(brinvalk::analysis::FilterKind, "FilterKind", "error", "notice", "improvement")
BRINVALK_JSON_ENUM(brinvalk::analysis::FilterPriority, "FilterPriority", "low", "medium", "high")
BRINVALK_JSON_RECORD(brinvalk::service::queries::FilterCount)
BRINVALK_JSON_RECORD(brinvalk::service::queries::IssueSummary)
