#pragma once
// What a server-log import yields and what the crawl file keeps of it.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "brinvalk/core/time.hpp"

namespace brinvalk::analysis::logs {

enum class BotFamily : std::uint8_t { Search = 0, Ai = 1 };
std::string_view family_word(BotFamily family);  // "search", "ai"

// The requests of one bot for one URL.
struct BotHit {
  std::string url;     // normalised as the crawler normalises links
  std::string bot_id;  // a bot catalogue id
  std::uint64_t hits = 0;
  std::uint64_t s2xx = 0, s3xx = 0, s4xx = 0, s5xx = 0;
  std::uint64_t bytes = 0;
  core::DateTime first, last;

  bool operator==(const BotHit&) const = default;
};

// The hits of one bot on one UTC day.
struct BotDay {
  std::int32_t day = 0;  // days since 1970-01-01
  std::string bot_id;
  std::uint64_t hits = 0;

  bool operator==(const BotDay&) const = default;
};
// "2024-03-07".
std::string day_text(std::int32_t day);

// A bot hit as the crawl file keeps it.
struct BotHitRow {
  BotHit hit;
  BotFamily family = BotFamily::Search;
  bool robots_blocked = false;

  bool operator==(const BotHitRow&) const = default;
};

// The crawl file's record of its last log import.
struct LogImportRecord {
  core::DateTime imported_at;
  std::vector<std::string> files;
  std::uint64_t lines_read = 0;
  std::uint64_t lines_parsed = 0;
  std::uint64_t lines_unreadable = 0;
  std::uint64_t bot_lines = 0;
  std::uint64_t other_host_lines = 0;
  std::optional<core::DateTime> first, last;
  std::string host;
  bool urls_capped = false;

  bool operator==(const LogImportRecord&) const = default;
};

}  // namespace brinvalk::analysis::logs
