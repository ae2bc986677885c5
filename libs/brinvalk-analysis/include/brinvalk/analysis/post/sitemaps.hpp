#pragma once
// Sitemap findings: oversized sitemaps, and how each internal page stands
// towards the crawl's sitemaps. Nothing at all when the crawl kept no
// sitemap entries.
#include "brinvalk/analysis/post/findings.hpp"
#include "brinvalk/analysis/post/link_graph.hpp"
#include "brinvalk/analysis/post/snapshot.hpp"

namespace brinvalk::analysis::sitemaps {

inline constexpr std::uint32_t kMaxSitemapUrls = 50000;

void check_sitemaps(const post::CrawlSnapshot& snapshot, const graph::LinkGraph& graph, post::Findings& findings);

}  // namespace brinvalk::analysis::sitemaps
