// Lists screens derive from data they already hold.
#include <gtest/gtest.h>

#include "screens/ai_pages/ai_pages_screen.hpp"

namespace brinvalk::desktop::screens {
namespace {

// Only path and is_current are set; the other fields keep their defaults, so the expectations rest
// on these two.
std::vector<backend::CrawlHistoryRow> crawls(std::initializer_list<std::pair<const char*, bool>> rows) {
  std::vector<backend::CrawlHistoryRow> out;
  for (auto [path, current] : rows) {
    backend::CrawlHistoryRow row;
    row.path = path;
    row.is_current = current;
    out.push_back(row);
  }
  return out;
}

std::vector<std::string> paths(const std::vector<backend::CrawlHistoryRow>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.path);
  return out;
}

// The paths run c, b, a, so a result sorted by name would fail. The open crawl sits in the middle,
// so dropping the first or last row instead would fail too.
TEST(OtherCrawls, LeavesOutTheOpenCrawlAndKeepsTheOrder) {
  EXPECT_EQ(paths(ai_pages::other_crawls(crawls({{"c.brinvalk", false}, {"b.brinvalk", true}, {"a.brinvalk", false}}))),
            (std::vector<std::string>{"c.brinvalk", "a.brinvalk"}));
  EXPECT_TRUE(ai_pages::other_crawls(crawls({{"only.brinvalk", true}})).empty());
  EXPECT_TRUE(ai_pages::other_crawls({}).empty());
}

}  // namespace
}  // namespace brinvalk::desktop::screens
