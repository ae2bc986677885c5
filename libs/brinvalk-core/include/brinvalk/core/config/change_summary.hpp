#pragma once
// The comparison of a scheduled crawl with its baseline crawl, as written to
// changes.json, kept in the run's result and sent to the regression webhook.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/core/json/record.hpp"

namespace brinvalk::core {

// One finding: an issue id on one URL.
struct FindingRef {
  std::string issue_id;
  std::string url;
  bool operator==(const FindingRef&) const = default;
};

// An issue id whose number of affected URLs rose.
struct WorsenedFinding {
  std::string issue_id;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  bool operator==(const WorsenedFinding&) const = default;
};

struct ChangeSummary {
  std::optional<std::uint8_t> health_before;  // none: the crawl has no health record
  std::optional<std::uint8_t> health_after;
  std::uint64_t urls_with_errors_before = 0;
  std::uint64_t urls_with_errors_after = 0;
  std::uint64_t urls_with_notices_before = 0;
  std::uint64_t urls_with_notices_after = 0;
  std::uint64_t urls_with_improvements_before = 0;
  std::uint64_t urls_with_improvements_after = 0;
  std::vector<FindingRef> new_findings;
  std::vector<WorsenedFinding> worsened_findings;
  std::vector<FindingRef> resolved_findings;
  std::vector<std::pair<std::string, std::uint64_t>> counts;  // change kind, number of URLs
  std::uint64_t lost_indexable = 0;
  std::uint64_t new_broken = 0;
  bool regression = false;              // true exactly when `reasons` is not empty
  std::vector<std::string> reasons;     // "health_drop", "new_error_type", "lost_indexable", "new_broken"
  std::optional<std::string> baseline;  // the baseline crawl's id, set by the scheduled run

  bool operator==(const ChangeSummary&) const = default;
};

}  // namespace brinvalk::core

BRINVALK_JSON_RECORD(brinvalk::core::FindingRef)
BRINVALK_JSON_RECORD(brinvalk::core::WorsenedFinding)
BRINVALK_JSON_RECORD(brinvalk::core::ChangeSummary)
