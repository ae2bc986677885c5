/*
 * Checks two kinds of finding derived from site-wide facts: a missing llms.txt, reported once on a
 * single page, and AI crawlers shut out by robots.txt, reported page by page. The helper turns
 * page summaries into a snapshot, runs the check with the given origin, robots text and llms.txt
 * status, and returns the findings for comparison as text lines.
 */
#include "brinvalk/analysis/post/ai_access.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::geo {
namespace {

using namespace post;
using testing::lines;
using testing::summary;

Findings run(const std::vector<PageSummary>& pages, core::SiteFacts facts) {
  const auto snap = testing::snapshot_of(pages);
  Findings f;
  check_ai_access(snap, facts, f);
  return f;
}

TEST(AiAccess, LlmsTxtMissingOnTheHomePage) {
  // The finding belongs on /b: it carries the start flag and lies on the crawled origin. The other
  // start page is on a foreign host, and /a comes first but has no flag.
  const std::vector<PageSummary> pages = {summary("https://s.com/a"), summary("https://s.com/b", kFlagStartUrl),
                                          summary("https://other.com/", kFlagStartUrl)};
  // 404 and 410 say the file is absent; 403, 500 and 0 leave that open and must give no finding.
  for (std::uint16_t status : {404, 410, 403, 500, 0}) {
    for (std::string origin : {"https://s.com", "https://s.com//"}) {
      const auto f = run(pages, {origin, std::nullopt, status});
      if (status == 404 || status == 410)
        EXPECT_EQ(lines(f), (std::vector<std::string>{"geo.llms_txt_missing|https://s.com/b|-"})) << origin;
      else
        EXPECT_TRUE(f.empty()) << status;
    }
  }
  // Without a flagged start page, a page of the same origin takes the finding.
  EXPECT_EQ(lines(run({summary("https://s.com/a")}, {"https://s.com", std::nullopt, 404})),
            (std::vector<std::string>{"geo.llms_txt_missing|https://s.com/a|-"}));
  // The scheme is part of the origin, so an http page cannot stand in for an https site.
  EXPECT_TRUE(run({summary("http://s.com/a")}, {"https://s.com", std::nullopt, 404}).empty());
}

TEST(AiAccess, BlockedCrawlersPerPage) {
  auto moved = summary("https://s.com/moved");
  moved.status = 301;
  auto ext = summary("https://s.com/ext");
  // Assigning replaces the whole flag set, so this page keeps just the HTML flag and must get no
  // findings, like the redirected page and the one on another host.
  ext.flags = kFlagHtml;
  const std::vector<PageSummary> pages = {summary("https://s.com/"), summary("https://s.com/open/x"), moved, ext,
                                          summary("https://t.com/")};
  // For CCBot the longer Allow rule beats "Disallow: /", so /open/x is closed to GPTBot alone.
  const std::string robots = "User-agent: GPTBot\nDisallow: /\n\nUser-agent: CCBot\nDisallow: /\nAllow: /open/\n";
  EXPECT_EQ(lines(run(pages, {"https://s.com", robots, 200})),
            (std::vector<std::string>{
                "geo.bot_gptbot|https://s.com/|-",
                "geo.bot_ccbot|https://s.com/|-",
                "geo.ai_bots_blocked|https://s.com/|GPTBot, CCBot",
                "geo.bot_gptbot|https://s.com/open/x|-",
                "geo.ai_bots_blocked|https://s.com/open/x|GPTBot",
            }));
  // Absent, blank and purely permissive robots texts block nobody; status 200 keeps the llms.txt
  // finding out of the result.
  for (std::optional<std::string> quiet : {std::optional<std::string>(), std::optional<std::string>("  \n"),
                                           std::optional<std::string>("User-agent: GPTBot\nAllow: /\n")})
    EXPECT_TRUE(run(pages, {"https://s.com", quiet, 200}).empty());
  EXPECT_EQ(ai_crawler_robots("User-agent: *\nDISALLOW: /private").size(), 14u);
}

}  // namespace
}  // namespace brinvalk::analysis::geo
