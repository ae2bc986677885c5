/*
 * Turns the sitemap data in the link graph into findings, in three passes: oversized sitemaps,
 * internal pages by how many sitemaps list them, and listed URLs on another host. The first and
 * last passes sort before reporting, so their findings come out in a fixed order.
 */
#include "brinvalk/analysis/post/sitemaps.hpp"

#include <algorithm>

namespace brinvalk::analysis::sitemaps {

using namespace post;

void check_sitemaps(const CrawlSnapshot& snapshot, const graph::LinkGraph& graph, Findings& findings) {
  // With no sitemap links, a zero count says nothing about a page, so no candidate is reported as
  // unlisted.
  if (!graph.has_sitemap_links) return;
  std::vector<std::pair<std::string_view, std::uint32_t>> large;
  for (const auto& [url, count] : graph.sitemap_sizes)
    if (count > kMaxSitemapUrls) large.emplace_back(url, count);
  std::sort(large.begin(), large.end());
  for (const auto& [url, count] : large) add_issue(findings, "sitemaps.too_many_urls", url, std::to_string(count) + " URLs");

  for (std::uint32_t p = 0; p < snapshot.size(); ++p) {
    const PageSummary& page = snapshot.pages[p];
    if (!page.has(kFlagInternal)) continue;
    // Stats are read by page position, so the graph must be built from this same snapshot.
    const auto& st = graph.stats[p];
    const std::uint32_t n = st.sitemap_count;
    if (n == 0) {
      if (page.has(kFlagCandidate)) add_issue(findings, "sitemaps.not_in_sitemap", page.url);
      continue;
    }
    add_issue(findings, "sitemaps.in_sitemap", page.url);
    if (n >= 2) add_issue(findings, "sitemaps.in_multiple_sitemaps", page.url, std::to_string(n) + " sitemaps");
    // A URL robots.txt keeps the crawl from was never asked: it did not fail to answer.
    if (page.status != 200 || page.has(kFlagRedirect))
      add_issue(findings, "sitemaps.non_200_in_sitemap", page.url,
                page.status == 0 && page.has(kFlagRobotsBlocked) ? std::string("blocked by robots.txt")
                                                                 : "status " + std::to_string(page.status));
    else if (!page.has(kFlagIndexable))
      add_issue(findings, "sitemaps.non_indexable_in_sitemap", page.url);
    // Independent of the status checks: an unlinked 404 gets both findings.
    if (st.inlinks == 0 && !page.has(kFlagStartUrl)) add_issue(findings, "sitemaps.orphan_urls", page.url);
  }

  // URLs a sitemap lists on another host: search engines ignore them there.
  auto off_host = graph.off_host_listed;
  // Sorting a copy puts equal URLs side by side, so (a, s1), (a, s2) yields one finding, naming
  // s1.
  std::sort(off_host.begin(), off_host.end());
  for (std::size_t i = 0; i < off_host.size(); ++i)
    if (i == 0 || off_host[i].first != off_host[i - 1].first)
      add_issue(findings, "sitemaps.non_indexable_in_sitemap", off_host[i].first,
                "on another host than its sitemap " + off_host[i].second);
}

}  // namespace brinvalk::analysis::sitemaps
