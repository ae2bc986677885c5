#pragma once
// How the site presents itself to AI systems: a missing /llms.txt, and the AI
// crawlers that its robots.txt keeps away from its pages.
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/core/robots/robots_txt.hpp"

namespace brinvalk::analysis::geo {

struct AiCrawler {
  std::string_view issue_id;
  std::string_view user_agent;  // the robots.txt token, also shown in details
};

// The fixed table of AI crawlers, in reporting order.
const std::vector<AiCrawler>& ai_crawlers();

struct AiCrawlerMatcher {
  AiCrawler crawler;
  core::robots::RobotsRules rules;
};

// Matchers of every AI crawler over the robots.txt text; none when the text is
// absent, blank or never says "disallow".
std::vector<AiCrawlerMatcher> ai_crawler_matchers(std::optional<std::string_view> robots_txt);

void check_ai_access(const post::CrawlSnapshot& snapshot, const core::SiteFacts& facts, post::Findings& findings);

}  // namespace brinvalk::analysis::geo
