#pragma once
// How the site presents itself to AI systems: a missing /llms.txt, and the AI
// crawlers that its robots.txt keeps away from its pages.
#include <optional>
#include <string_view>
#include <vector>

#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"
#include "brinvalk/core/records/crawl_meta.hpp"
#include "brinvalk/analysis/ai_crawlers.hpp"

namespace brinvalk::analysis::geo {

void check_ai_access(const post::CrawlSnapshot& snapshot, const core::SiteFacts& facts, post::Findings& findings);

}  // namespace brinvalk::analysis::geo
