#pragma once
// SQL pieces of the bot-hit report over imported server logs.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "brinvalk/core/error.hpp"

namespace brinvalk::store::log {

enum class BotHitFilter : std::uint8_t {
  All,
  Ai,
  Search,
  NotInCrawl,
  NeverHit,
  BotError,
  BotRedirect,
  HitNotIndexable,
  HitDespiteRobots,
};

// The names of the filters in order; also the keys of the filter counts.
inline constexpr std::array<std::string_view, 9> kBotHitFilterNames = {
    "all",       "ai",           "search",           "not_in_crawl",      "never_hit",
    "bot_error", "bot_redirect", "hit_not_indexable", "hit_despite_robots"};

// The two common table expressions `agg` (hits summed per URL) and `r` (each
// URL joined with its page), without the statement that reads them.
std::string bot_hit_report_view(bool with_bot_id);

// The report statement, yielding url, hits, googlebot, other_search, ai, last,
// errors, redirects, matched, status, indexability, robots_blocked. With a bot
// id the statement refers to it as ?1.
std::string bot_hit_report_body(BotHitFilter filter, bool with_bot_id);

// The ORDER BY text; a column outside url, hits, last, errors, status,
// matched, indexability fails with "cannot sort by '<name>': not a bot hits column".
core::Result<std::string> bot_hit_report_order(std::optional<std::string_view> column, bool descending);
// The sort keys bot_hit_report_order takes: those columns, then error_share.
std::vector<std::string> bot_hit_sort_keys();

}  // namespace brinvalk::store::log
