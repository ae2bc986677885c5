/*
 * Checks how pages competing for the same keyword are found and reported. A keyword and its
 * language are reduced to a key, and candidates pair such a key with a page's index in the
 * snapshot. The report groups candidates by key and gives each page of a shared group a finding
 * that names its rivals.
 */
#include "brinvalk/analysis/post/cannibal.hpp"

#include "post_fixture.hpp"

namespace brinvalk::analysis::cannibal {
namespace {

using namespace post;
using testing::lines;
using testing::summary;

TEST(Cannibal, KeyIgnoresWordOrderAndNamesTheLanguage) {
  const auto k = keyword_key("red shoes", std::nullopt);
  EXPECT_NE(k, 0u);
  // A missing or empty language counts as English, and the region and letter case are ignored.
  EXPECT_EQ(keyword_key("shoes red", "en-US"), k);
  EXPECT_EQ(keyword_key("Shoes  RED", "EN"), k);
  EXPECT_EQ(keyword_key("red shoes", ""), k);
  EXPECT_NE(keyword_key("red shoes", "fr"), k);
  // Words are not stemmed: singular and plural give different keys.
  EXPECT_NE(keyword_key("red shoe", std::nullopt), k);
}

TEST(Cannibal, EveryPageOfAGroupNamesItsRivals) {
  std::vector<PageSummary> pages;
  for (int i = 0; i < 9; ++i) pages.push_back(summary("https://s/p" + std::to_string(i)));
  pages.push_back(summary("https://s/z"));
  const auto snap = testing::snapshot_of(pages);
  // Keys: 3 on four pages, 1 on five pages, 2 on one page only.
  std::vector<CannibalCandidate> c = {{3, 0}, {1, 1}, {3, 2}, {1, 3}, {1, 4}, {3, 5}, {1, 6}, {3, 7}, {1, 8}, {2, 9}};
  Findings f;
  report_keyword_cannibalisation(c, snap, f);
  const std::string id = "content.keyword_cannibalization|";
  // Groups come in key order, so key 1 precedes key 3 although key 3 is listed first. Up to three
  // rivals are named in full; with four, the text gives the count and the first three. Key 2 has
  // one page and no rival, hence no line.
  EXPECT_EQ(lines(f), (std::vector<std::string>{
                          id + "https://s/p1|4 other pages, e.g. https://s/p3, https://s/p4, https://s/p6",
                          id + "https://s/p3|4 other pages, e.g. https://s/p1, https://s/p4, https://s/p6",
                          id + "https://s/p4|4 other pages, e.g. https://s/p1, https://s/p3, https://s/p6",
                          id + "https://s/p6|4 other pages, e.g. https://s/p1, https://s/p3, https://s/p4",
                          id + "https://s/p8|4 other pages, e.g. https://s/p1, https://s/p3, https://s/p4",
                          id + "https://s/p0|https://s/p2, https://s/p5, https://s/p7",
                          id + "https://s/p2|https://s/p0, https://s/p5, https://s/p7",
                          id + "https://s/p5|https://s/p0, https://s/p2, https://s/p7",
                          id + "https://s/p7|https://s/p0, https://s/p2, https://s/p5",
                      }));
  std::vector<CannibalCandidate> none;
  // An empty candidate list must add nothing and leave the nine earlier findings in place.
  report_keyword_cannibalisation(none, snap, f);
  EXPECT_EQ(f.size(), 9u);
}

}  // namespace
}  // namespace brinvalk::analysis::cannibal
