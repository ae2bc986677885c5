#pragma once
// The robots.txt rules a site sets for the known AI crawlers.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/core/robots/robots_txt.hpp"

namespace brinvalk::analysis::geo {

struct AiCrawler {
  std::string_view issue_id;    // geo.bot_…, the filter of pages robots.txt keeps from it
  std::string_view user_agent;  // the product token its rules are chosen by
};

// The 14 AI crawlers, in catalogue order.
extern const AiCrawler kAiCrawlers[14];

struct AiCrawlerRules {
  AiCrawler crawler;
  core::robots::RobotsRules rules;  // asks whether a URL may be fetched
  // Index of the first entry with the same rules (its own when none before):
  // most crawlers fall to the `*` group, and one match answers them all.
  std::size_t same_as = 0;
};

// The rules of each AI crawler, in table order; empty when there is no
// robots.txt or it disallows nothing at all.
std::vector<AiCrawlerRules> ai_crawler_robots(std::optional<std::string_view> robots_txt);

}  // namespace brinvalk::analysis::geo
