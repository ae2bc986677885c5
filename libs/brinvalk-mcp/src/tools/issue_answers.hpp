#pragma once
// The issue list that list_issues and the issues resource answer, and the
// filter counts of list_filters.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_summary.hpp"

namespace brinvalk::mcp::tools {

struct IssueQuery {
  std::optional<std::string> tab;  // trimmed, checked
  std::uint64_t offset = 0;
  std::uint64_t limit = 300;
  bool include_fix = false;
  std::optional<analysis::FilterKind> kind;
  std::optional<analysis::FilterPriority> min_impact;
};

// The findings that match the query's kind, minimum impact and tab (exact
// text), in their order; pointers into `findings`.
std::vector<const service::queries::FilterCount*> filter_findings(
    const std::vector<service::queries::FilterCount>& findings, const IssueQuery& query);

// `health` none: its read failed.
core::json::Value issue_list_value(const std::string& crawl_id, const service::queries::IssueSummary& summary,
                                   const service::health::HealthSummary* health, const IssueQuery& query);

// The tabs of a crawl (only `tab` when given) with their filters that have
// URLs, or all of them with `include_empty`.
core::json::Value tab_counts_value(const std::string& crawl_id, const std::vector<service::queries::TabCounts>& counts,
                                   const std::optional<std::string>& tab, bool include_empty);

}  // namespace brinvalk::mcp::tools
