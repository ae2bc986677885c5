#pragma once
// The cell texts of a history row, without Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::desktop::screens::history {

// The first 10 characters (not bytes) and "…", or the id when it is short.
std::string short_id(std::string_view id);
// "6:52", "1:02:05"; empty when unknown.
std::string duration_text(std::optional<std::uint64_t> secs);
// "1 URL", "12,345 URLs".
std::string urls_text(std::uint64_t pages);
std::string_view state_key(backend::CrawlState state);
// "<name> — <start URL>": a stored crawl offered as a choice.
std::string name_and_url_label(const backend::CrawlHistoryRow& row);
// "<created>  ·  <path>".
std::string path_line(const backend::CrawlHistoryRow& row);
// The URLs column: header and every row's text at 14 px × 1.08 + 4, 90 to 200 px.
float urls_column_width(const std::vector<backend::CrawlHistoryRow>& rows, std::string_view header);
// The Health column likewise (rows without a score add nothing).
float health_width(const std::vector<backend::CrawlHistoryRow>& rows, std::string_view header);

}  // namespace brinvalk::desktop::screens::history
