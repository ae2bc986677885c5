/*
 * Adds findings on how open the site is to AI crawlers: one for the whole site when llms.txt
 * answers 404 or 410, and others for each internal HTML page with status 200 that the robots.txt
 * rules close to a crawler. Pages outside the origin are left out of both checks.
 */
#include "brinvalk/analysis/post/ai_access.hpp"

#include <string>
#include <vector>

#include "brinvalk/core/text.hpp"

namespace brinvalk::analysis::geo {

using namespace post;

void check_ai_access(const CrawlSnapshot& snapshot, const core::SiteFacts& facts, Findings& findings) {
  std::string_view origin = facts.origin;
  while (!origin.empty() && origin.back() == '/') origin.remove_suffix(1);
  // The slash ends the host name, so a longer host that begins with the same text does not match.
  const std::string home = std::string(origin) + "/";
  auto under_home = [&](const PageSummary& p) { return std::string_view(p.url).starts_with(home); };

  const PageSummary* carrier = nullptr;
  for (const auto& p : snapshot.pages)
    if (p.has(kFlagStartUrl) && under_home(p)) {
      carrier = &p;
      break;
    }
  // Without a start page under the origin, the first internal page there carries the site-wide
  // finding.
  if (!carrier)
    for (const auto& p : snapshot.pages)
      if (p.has(kFlagInternal) && under_home(p)) {
        carrier = &p;
        break;
      }
  if (carrier && (facts.llms_txt_status == 404 || facts.llms_txt_status == 410))
    add_issue(findings, "geo.llms_txt_missing", carrier->url);

  const auto matchers = ai_crawler_robots(
      facts.robots_txt ? std::optional<std::string_view>(*facts.robots_txt) : std::nullopt);
  if (matchers.empty()) return;
  for (const auto& p : snapshot.pages) {
    if (!p.has(kFlagInternal) || !p.has(kFlagHtml) || p.status != 200 || !under_home(p)) continue;
    std::string blocked;
    std::vector<char> allowed(matchers.size());
    for (std::size_t i = 0; i < matchers.size(); ++i) {
      const auto& m = matchers[i];
      // Entries with the same rules reuse one answer; same_as must name the entry itself or an
      // earlier one, as allowed is filled in order.
      allowed[i] = m.same_as == i ? m.rules.allowed(p.url) : allowed[m.same_as];
      if (allowed[i]) continue;
      add_issue(findings, m.crawler.issue_id, p.url);
      if (!blocked.empty()) blocked += ", ";
      blocked += m.crawler.user_agent;
    }
    if (!blocked.empty()) add_issue(findings, "geo.ai_bots_blocked", p.url, std::move(blocked));
  }
}

}  // namespace brinvalk::analysis::geo
