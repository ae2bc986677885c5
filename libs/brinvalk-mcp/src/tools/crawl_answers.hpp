#pragma once
// The crawl status object that crawl_status, open_crawl, run_analysis and
// the summary resource answer.
#include <filesystem>
#include <optional>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/service/crawl_summary.hpp"

namespace brinvalk::mcp::tools {

core::json::Value config_summary_value(const service::crawls::CrawlConfigSummary& config);
core::json::Value crawl_status_value(const service::crawls::OpenCrawlSummary& summary);

// {"errors", "notices", "improvements", "total_urls"} of the crawl's
// findings, for a state that has them (running, paused, analysing,
// finished); none otherwise or when they cannot be read. Blocking.
std::optional<core::json::Value> issue_counts_value(const service::Service& service, service::OpenCrawlHandle& crawl,
                                                    core::CrawlState state);

}  // namespace brinvalk::mcp::tools
