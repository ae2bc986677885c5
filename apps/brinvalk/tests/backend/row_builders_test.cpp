/*
 * Checks the functions that turn service results into the rows and texts the interface shows,
 * using values built in memory without a crawl. The cases cover row limits, the order of entries,
 * repeated and empty input, and the sorting of scores that plain number comparison cannot order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "backend/gui_settings.hpp"
#include "backend/row_builders.hpp"

namespace brinvalk::backend {
namespace {

namespace json = core::json;

TEST(RowBuilders, ComparisonRows) {
  std::vector<service::queries::ChangedUrl> changed(1000);
  for (std::size_t i = 0; i < changed.size(); ++i) changed[i].url = "https://a.test/" + std::to_string(i);
  // Only the first URL gets changes. Their names are joined by a comma, and a URL without changes
  // keeps its row with an empty text.
  changed[0].changes = {{"title_changed", "", ""}, {"status_changed", "", ""}};
  auto rows = compare_change_rows(changed, kChangedRows);
  ASSERT_EQ(rows.size(), 300u);
  EXPECT_EQ(rows[0], (ComparisonRow{"https://a.test/0", "title_changed,status_changed"}));
  EXPECT_EQ(rows[299].url, "https://a.test/299");
  EXPECT_EQ(rows[1].change, "");

  std::vector<std::string> added(150), removed = {"r1", "r2", "r3"};
  for (std::size_t i = 0; i < added.size(); ++i) added[i] = "n" + std::to_string(i);
  std::vector<ComparisonRow> list;
  // Both calls append to the same list, each with its own limit. The 150 new URLs are cut to 100,
  // so n99 is at position 99, the first removed one follows at 100, and the total is 103.
  new_url_rows(list, added, kNewRows);
  removed_url_rows(list, removed, kRemovedRows);
  ASSERT_EQ(list.size(), 103u);
  EXPECT_EQ(list[99], (ComparisonRow{"n99", "New"}));
  EXPECT_EQ(list[100], (ComparisonRow{"r1", "Removed"}));
  EXPECT_TRUE(compare_change_rows({}, kChangedRows).empty());
}

TEST(RowBuilders, HyperlinkTargetsKeepOrderAndRepeats) {
  auto link = [](std::string to, core::LinkKind kind) {
    core::Link l;
    l.to = std::move(to);
    l.kind = kind;
    return l;
  };
  // Images and canonicals are dropped, but the second link to "a" stays: the result is a list of
  // links, not a set of pages.
  EXPECT_EQ(hyperlink_targets({link("a", core::LinkKind::Hyperlink), link("img", core::LinkKind::Image),
                               link("b", core::LinkKind::Hyperlink), link("a", core::LinkKind::Hyperlink),
                               link("c", core::LinkKind::Canonical)}),
            (std::vector<std::string>{"a", "b", "a"}));
  EXPECT_TRUE(hyperlink_targets({}).empty());
  EXPECT_TRUE(hyperlink_targets({link("img", core::LinkKind::Image)}).empty());
}

TEST(RowBuilders, PluginCellsAsText) {
  auto obj = json::parse(R"({"a":1,"b":[true,null]})");
  ASSERT_TRUE(obj);
  std::vector<std::vector<json::Value>> rows = {
      {json::Value(), json::Value(std::string("say \"hi\" \\ there")), json::Value(2.5), json::Value(true), *obj},
      {},
  };
  auto text = plugin_rows_to_text(rows);
  ASSERT_EQ(text.size(), 2u);
  // A null becomes an empty cell and a string is shown without JSON quoting or escapes. Only the
  // object is written as JSON.
  EXPECT_EQ(text[0], (std::vector<std::string>{"", "say \"hi\" \\ there", "2.5", "true", R"({"a":1,"b":[true,null]})"}));
  EXPECT_TRUE(text[1].empty());
  EXPECT_TRUE(plugin_rows_to_text({}).empty());
}

TEST(RowBuilders, RecentStartUrls) {
  // The list already holds the pushed URL twice. Both copies go and one comes back at the front,
  // while the spelling with a capital A counts as a different URL.
  std::vector<std::string> urls = {"https://b.test/", "https://a.test/", "https://A.test/", "https://a.test/"};
  push_recent_url(urls, "https://a.test/");
  EXPECT_EQ(urls, (std::vector<std::string>{"https://a.test/", "https://b.test/", "https://A.test/"}));
  // Twenty more pushes overrun the limit, so the oldest entries drop off the end.
  for (int i = 0; i < 20; ++i) push_recent_url(urls, "https://x.test/" + std::to_string(i));
  EXPECT_EQ(urls.size(), kMaxRecentUrls);
  EXPECT_EQ(urls.front(), "https://x.test/19");
}


TEST(RowBuilders, FindingScoresInTotalOrder) {
  // NaN compares false with everything, and -0.0 equals +0.0, so a plain "greater than" would not
  // give the sort one consistent order.
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  std::vector<FindingRow> rows;
  for (auto [id, score] : std::vector<std::pair<const char*, std::optional<double>>>{
           {"minus-three", -3.0}, {"none", std::nullopt}, {"twelve", 12.5}, {"minus-zero", -0.0},
           {"zero", 0.0}, {"nan", nan}, {"inf", inf}}) {
    FindingRow r;
    r.id = id;
    r.priority_sum = score;
    rows.push_back(r);
  }
  // The sort must be stable for "none" to stay ahead of "zero", which it ties with. "minus-zero"
  // comes before "zero" in the input and still ends behind it, so the two zeros are not a tie.
  std::stable_sort(rows.begin(), rows.end(), higher_score);
  std::vector<std::string> ids;
  for (const auto& r : rows) ids.push_back(r.id);
  // No score ranks with +0.0 and keeps its place among equals.
  EXPECT_EQ(ids, (std::vector<std::string>{"nan", "inf", "twelve", "none", "zero", "minus-zero", "minus-three"}));
}

}  // namespace
}  // namespace brinvalk::backend
