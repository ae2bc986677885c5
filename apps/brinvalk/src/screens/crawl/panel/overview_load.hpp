#pragma once
// What the crawl screen's overview reload asks the backend, on a background
// thread: the counts every tab needs, and the data of the chosen right tab.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backend/backend.hpp"
#include "screens/crawl/screen_state.hpp"

namespace brinvalk::desktop::screens::crawl {

struct Overview {
  std::map<std::string, std::uint64_t> filter_counts;
  store::BrokenLinkCounts broken;
  std::uint64_t opportunities = 0;
  store::LogFilterCounts bot_hits;
  bool has_log_data = false;
  std::optional<std::string> open_crawl_id;
  // The tab the panel shows for the stored one: Bots without log data
  // shows Summary, so it needs Summary's figures.
  RightTab shown_tab = RightTab::Summary;
  // Fetched only for that tab.
  std::optional<backend::HealthRecord> health;
  bool used_rendering = true;
  backend::FindingsOverview findings;
  std::vector<backend::StructureNode> folders;
  std::vector<backend::ResponseBucket> speed_buckets;
};

Overview load_overview(backend::Backend& b, RightTab stored_tab);

}  // namespace brinvalk::desktop::screens::crawl
