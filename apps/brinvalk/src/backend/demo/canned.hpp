#pragma once
// The demo's fixed data: the shop's root, the data folder text and the
// stored crawls of the history.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "backend/job_records.hpp"
#include "backend/records.hpp"

namespace brinvalk::backend::demo {

inline constexpr std::string_view kDataDirText = "~/.local/share/Brinvalk";

std::string shop_root();
// Health: 100 less the percentage of pages with errors, never below 0.
std::uint8_t history_health(std::uint64_t pages, std::uint64_t pages_with_errors);
CrawlHistoryRow history_row(std::string id, std::string start_url, std::string created, std::uint64_t elapsed_secs,
                            std::uint64_t pages, std::uint64_t pages_with_errors, std::uint64_t size_bytes,
                            CrawlState state, bool list_mode, bool resumable);
std::vector<CrawlHistoryRow> canned_history();
std::vector<PluginRow> canned_plugins();
std::vector<ScheduleRow> canned_schedules();
// What the canned weekly schedule's last run found.
ScheduleChanges schedule_change_summary();
// Pages with errors of the canned crawls, by id.
std::map<std::string, std::uint64_t, std::less<>> canned_issues();

}  // namespace brinvalk::backend::demo
