#pragma once
// The health score of a crawl: the share of internal HTML pages without an
// error-class finding, 0 to 100, stored in the crawl file's meta key
// health_score when it changed.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/service/error.hpp"
#include "brinvalk/service/open_crawls.hpp"

namespace brinvalk::service::health {

enum class Grade : std::uint8_t { Good, Fair, Poor };

struct HealthSummary {
  std::uint8_t score = 100;
  Grade grade = Grade::Good;
  std::uint64_t html_pages = 0;
  std::uint64_t pages_with_errors = 0;
  // Per findings group (tab name, or "plugins") with affected pages, in group order.
  std::vector<std::pair<std::string, std::uint64_t>> pages_with_errors_by_tab;
};

// A findings group of the score: a tab's error-class issue ids, or the
// plugins' ("plugins").
struct HealthGroup {
  std::string name;
  std::vector<std::string> ids;
};
// The ids of the catalogue's error-class issues of one tab, in catalogue order.
std::vector<std::string> tab_error_ids(analysis::TabId tab);
// One group per tab that has such ids, in the order tabs first appear in the catalogue.
std::vector<HealthGroup> catalogue_groups();
// Every group's ids, group after group.
std::vector<std::string> all_error_ids(const std::vector<HealthGroup>& groups);

// 80 and above good, 50 to 79 fair, below 50 poor.
Grade grade_for(std::uint8_t score);
// 100 without pages; else the rounded share of pages without errors.
std::uint8_t score_for(std::uint64_t html_pages, std::uint64_t pages_with_errors);

// Blocking. Without `store_score` (a crawl that is still running) the score
// is computed and not written.
Result<HealthSummary> compute_health_summary(const Service& service, OpenCrawlHandle& crawl, bool store_score = true);

}  // namespace brinvalk::service::health
