#pragma once
// The stored server-log import: its summary record, and the views read from
// its bot hits.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/records/bot_hits.hpp"
#include "brinvalk/core/time.hpp"
#include "brinvalk/store/log/bot_report_sql.hpp"

namespace brinvalk::store {

struct LogImportRecord {
  core::DateTime imported_at;
  std::vector<std::string> files;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_parsed = 0;
  std::uint64_t lines_unreadable = 0;
  std::uint64_t bot_lines = 0;
  std::uint64_t other_host_lines = 0;
  std::optional<core::DateTime> first;
  std::optional<core::DateTime> last;
  std::string host;
  bool urls_capped = false;

  bool operator==(const LogImportRecord&) const = default;
};

// The totals of one bot over every URL.
struct BotTotal {
  std::string bot_id;
  core::BotFamily family = core::BotFamily::Search;
  std::uint64_t hits = 0;
  std::uint64_t urls = 0;
  std::optional<core::DateTime> last;
  std::uint64_t errors = 0;  // hits answered 4xx or 5xx

  bool operator==(const BotTotal&) const = default;
};

// One URL of the bot-hit view; counts over all bots or the chosen one.
struct BotUrlRow {
  std::string url;
  bool matched = false;  // the URL is a page of the crawl
  std::optional<std::uint16_t> status;
  std::optional<std::uint8_t> indexability;
  std::uint64_t hits = 0;
  std::uint64_t googlebot = 0;
  std::uint64_t other_search = 0;
  std::uint64_t ai = 0;
  std::optional<core::DateTime> last;
  std::uint64_t errors = 0;
  std::uint64_t redirects = 0;

  bool operator==(const BotUrlRow&) const = default;
};

struct BotUrlPage {
  std::vector<BotUrlRow> rows;
  std::uint64_t total = 0;
  std::uint64_t offset = 0;  // as asked
  std::uint64_t limit = 0;   // as applied
};

// The rows of each filter of the bot-hit view over all bots.
struct LogFilterCounts {
  std::uint64_t all = 0;
  std::uint64_t ai = 0;
  std::uint64_t search = 0;
  std::uint64_t not_in_crawl = 0;
  std::uint64_t never_hit = 0;
  std::uint64_t bot_error = 0;
  std::uint64_t bot_redirect = 0;
  std::uint64_t hit_not_indexable = 0;
  std::uint64_t hit_despite_robots = 0;

  bool operator==(const LogFilterCounts&) const = default;
};

}  // namespace brinvalk::store
