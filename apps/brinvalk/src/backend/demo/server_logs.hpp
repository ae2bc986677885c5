#pragma once
// The demo's canned server-log import: bot hits on a dozen generated pages
// and two URLs outside the crawl.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::backend::demo {

struct DemoBotRow {
  BotUrlRow row;
  bool robots_blocked = false;
};

struct ServerLogData {
  std::vector<DemoBotRow> rows;
  LogImportOutcome outcome;
};

// pages: the pages generated (0 counts as 1); now: the time of the import.
ServerLogData server_log_data(std::uint64_t pages, std::chrono::system_clock::time_point now);
// URL counts per bot-hits filter (the first two count URLs, not hits).
LogFilterCounts summarize_bot_rows(const std::vector<DemoBotRow>& rows);
// The row as one bot saw it; without a bot, unchanged.
DemoBotRow bot_row_for(const DemoBotRow& row, const std::optional<std::string>& bot);
// The filters in LogFilterCounts order; other codes act as "ai".
bool bot_row_passes(const DemoBotRow& row, std::uint8_t filter);
// Whether `a` sorts before `b` in the bot-hits table; ties on the key go by
// URL ascending, and an unknown or absent key sorts by hits, most first.
bool bot_url_order(const std::optional<std::string>& key, bool descending, const BotUrlRow& a, const BotUrlRow& b);

}  // namespace brinvalk::backend::demo
