/*
 * Checks how findings that point to related pages are merged into one line per id and page, and
 * that plain issues are added just as they come.
 */
#include "brinvalk/analysis/post/findings.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::post {
namespace {

using testing::lines;
using testing::summary;

TEST(RelatedFindings, MergedPerIdAndPageWithRelatedUrlsInPageOrder) {
  std::vector<PageSummary> pages;
  for (char c = 'a'; c <= 'h'; ++c) pages.push_back(summary(std::string("https://s/") + c));
  const auto snap = testing::snapshot_of(pages);
  Findings f;
  // Positions stand for letters, 0 for a to 7 for h. The input is unsorted and has 3, 7 twice for
  // x.a: the repeat goes, leaving f and h. Three related URLs are listed in full; four become a
  // count with the first three.
  add_related_findings(f, snap,
                       {{"x.b", 3, 7},
                        {"x.a", 3, 7},
                        {"x.a", 3, 5},
                        {"x.a", 3, 7},
                        {"x.a", 2, kNoPage},
                        {"x.b", 1, 4},
                        {"x.b", 1, 5},
                        {"x.b", 1, 6},
                        {"x.b", 1, 7},
                        {"x.b", 0, 1},
                        {"x.b", 0, 2},
                        {"x.b", 0, 3}});
  EXPECT_EQ(lines(f), (std::vector<std::string>{
                          "x.a|https://s/c|-",
                          "x.a|https://s/d|https://s/f, https://s/h",
                          "x.b|https://s/a|https://s/b, https://s/c, https://s/d",
                          "x.b|https://s/b|4 URLs, e.g. https://s/e, https://s/f, https://s/g",
                          "x.b|https://s/d|https://s/h",
                      }));
  // An empty list adds nothing and keeps the five findings already there.
  add_related_findings(f, snap, {});
  EXPECT_EQ(f.size(), 5u);
}

TEST(RelatedFindings, AddIssueKeepsRepeats) {
  Findings f;
  add_issue(f, "a.b", "u");
  add_issue(f, "a.b", "u");
  EXPECT_EQ(lines(f), (std::vector<std::string>{"a.b|u|-", "a.b|u|-"}));
}

}  // namespace
}  // namespace brinvalk::analysis::post
