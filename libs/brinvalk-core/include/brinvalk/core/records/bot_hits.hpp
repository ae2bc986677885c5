#pragma once
// Bot requests found in a site's server logs, aggregated per URL and bot and
// per day and bot.
#include <cstdint>
#include <string>

#include "brinvalk/core/time.hpp"

namespace brinvalk::core {

enum class BotFamily : std::uint8_t { Search, Ai };

struct BotHit {
  std::string url;
  std::string bot_id;  // the bot catalogue's id, such as "googlebot"
  BotFamily family = BotFamily::Search;
  std::uint64_t hits = 0;
  DateTime first;
  DateTime last;
  std::uint64_t s2xx = 0;
  std::uint64_t s3xx = 0;
  std::uint64_t s4xx = 0;
  std::uint64_t s5xx = 0;
  std::uint64_t bytes = 0;
  bool robots_blocked = false;

  bool operator==(const BotHit&) const = default;
};

struct BotDay {
  CalendarDate day;
  std::string bot_id;
  std::uint64_t hits = 0;

  bool operator==(const BotDay&) const = default;
};

}  // namespace brinvalk::core
