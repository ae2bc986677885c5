#pragma once
// The findings of a crawl with their URL counts, as `issues` and `crawl`
// report them: exclusion patterns applied, plugin findings included, the sum
// of the crawl's priority column per finding when it has one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::cli {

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
  double percent = 0;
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
service::Result<IssueSummary> summarize_issues(const service::Service& service, service::OpenCrawlHandle& crawl);

}  // namespace brinvalk::cli

BRINVALK_JSON_ENUM(brinvalk::analysis::FilterKind, "FilterKind", "error", "notice", "improvement")
BRINVALK_JSON_ENUM(brinvalk::analysis::FilterPriority, "FilterPriority", "low", "medium", "high")
BRINVALK_JSON_RECORD(brinvalk::cli::FilterCount)
BRINVALK_JSON_RECORD(brinvalk::cli::IssueSummary)
