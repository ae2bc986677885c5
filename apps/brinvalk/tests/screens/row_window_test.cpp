// The row-window protocol of every paged table, without Qt.
#include <gtest/gtest.h>

#include "screens/crawl/tables/row_window.hpp"

namespace brinvalk::desktop::screens::crawl::tables {
namespace {

// Checks how a paged table decides which rows to fetch and which answers to accept. A reload hands
// out a generation, the count for it sets the total, plan names a half-open range to ask for, and
// apply_rows files the answer. Answers are matched by generation, so a late one from an earlier
// view is refused, while windows of the current view may arrive in any order. The helpers supply
// made-up rows and a window whose count is already known.
RowsAnswer<int> rows_for(RowRange w, std::uint64_t total) {
  RowsAnswer<int> a;
  for (auto i = w.start; i < w.end; ++i) a.rows.push_back(static_cast<int>(i));
  a.total = total;
  return a;
}

RowWindow<int> counted(std::uint64_t total) {
  RowWindow<int> w;
  // The count has to carry the generation this reload returned, or it is refused.
  const auto g = w.begin_reload(false);
  EXPECT_TRUE(w.apply_count(g, {total}));
  return w;
}

TEST(RowWindow, PlansWindowsAroundTheVisibleRows) {
  struct Case {
    std::uint64_t total, first, last;
    std::optional<RowRange> want;
  };
  // The start is first minus 40, not below 0. The end is the larger of start plus 160 and last,
  // cut at the total: 1000-1025 gives 960 and 1120, while 0-200 ends at 200 because 160 would not
  // cover it. For a total of 15, rows 10-20 give 0 to 15.
  const Case cases[] = {
      {5000, 1000, 1025, RowRange{960, 1120}},  // 40 above, at least 160
      {1000, 100, 130, RowRange{60, 220}},
      {1000, 100, 120, RowRange{60, 220}},
      {100, 0, 30, RowRange{0, 100}},           // never past the total
      {50, 0, 20, RowRange{0, 50}},
      {15, 10, 20, RowRange{0, 15}},
      {1000, 0, 200, RowRange{0, 200}},         // ends at last, without margin
      {10000, 0, 300, RowRange{0, 300}},
      {0, 0, 40, std::nullopt},                 // an empty view asks nothing
      {1000, 30, 30, std::nullopt},
  };
  for (const auto& c : cases) {
    // Each case needs a fresh window, since plan remembers what it asked for and would answer
    // nothing for rows already on their way.
    auto w = counted(c.total);
    EXPECT_EQ(w.plan(c.first, c.last), c.want) << c.total << " " << c.first << "-" << c.last;
  }
}

TEST(RowWindow, PendingAndCachedWindowsAskNothing) {
  auto w = counted(1000);
  ASSERT_EQ(w.plan(100, 130), (RowRange{60, 220}));
  EXPECT_EQ(w.plan(110, 130), std::nullopt);  // inside the window in flight
  EXPECT_EQ(w.plan(150, 180), std::nullopt);
  // Row 229 lies beyond 220, so a whole new window is planned: 200 - 40 = 160, and 160 more makes
  // 320.
  EXPECT_EQ(w.plan(200, 230), (RowRange{160, 320}));  // past it: a new window
  ASSERT_TRUE(w.apply_rows(w.generation(), {160, 320}, rows_for({160, 320}, 1000)));
  ASSERT_TRUE(w.apply_rows(w.generation(), {60, 220}, rows_for({60, 220}, 1000)));  // the first one, later
  // The windows overlap in 160-219, and those rows count once: 60 to 320 is 260 rows.
  EXPECT_EQ(w.cached(), 260u);
  EXPECT_EQ(w.pending(), std::nullopt);
  EXPECT_EQ(w.plan(200, 230), std::nullopt);  // cached
}

TEST(RowWindow, AnswersOfAnOlderGenerationChangeNothing) {
  auto w = counted(1000);
  const auto old_window = *w.plan(0, 40);
  const auto old_generation = w.generation();
  // Starting a reload already outdates the earlier generation, before the new count is in. The old
  // total stays on show until then.
  const auto g = w.begin_reload(false);
  EXPECT_FALSE(w.apply_count(old_generation, {7}));
  EXPECT_FALSE(w.apply_rows(old_generation, old_window, rows_for(old_window, 1000)));
  EXPECT_EQ(w.cached(), 0u);
  EXPECT_EQ(w.total(), 1000u);
  EXPECT_TRUE(w.loading());
  ASSERT_TRUE(w.apply_count(g, {500}));
  EXPECT_EQ(w.plan(0, 40), (RowRange{0, 160}));
  // This range equals the pending one, so the generation alone tells the late answer from the
  // awaited one.
  EXPECT_FALSE(w.apply_rows(old_generation, {0, 160}, rows_for({0, 160}, 1000)));
  EXPECT_EQ(w.pending(), (RowRange{0, 160}));  // the new view's window is untouched
}

TEST(RowWindow, KeepingReloadKeepsRowsAndFetchesOnlyMissingOnes) {
  auto w = counted(200);
  ASSERT_TRUE(w.apply_rows(w.generation(), {0, 160}, rows_for({0, 160}, 200)));
  const auto g = w.begin_reload(true);
  EXPECT_FALSE(w.loading());
  EXPECT_EQ(w.cached(), 160u);
  ASSERT_TRUE(w.apply_count(g, {400}));
  EXPECT_EQ(w.plan(0, 40), std::nullopt);
  // The window is asked for whole, although its rows 110-159 are already cached.
  EXPECT_EQ(w.plan(150, 180), (RowRange{110, 270}));
  // A shrunk view drops the rows past its end.
  w.begin_reload(true);
  ASSERT_TRUE(w.apply_count(w.generation(), {100}));
  EXPECT_EQ(w.cached(), 100u);
}

TEST(RowWindow, TrimsPast4000RowsAroundTheLastWindow) {
  auto w = counted(20000);
  // 25 blocks of 160 rows fill the cache to exactly 4000.
  for (std::uint64_t s = 0; s < 4000; s += 160) {
    const RowRange r{s, std::min<std::uint64_t>(s + 160, 4000)};
    ASSERT_TRUE(w.apply_rows(w.generation(), r, rows_for(r, 20000)));
  }
  EXPECT_EQ(w.cached(), 4000u);  // exactly 4000 stays whole
  // This makes 4160 rows, so trimming starts. It keeps 2000 rows on either side of the window just
  // filed: 10000 - 2000 = 8000 and 10160 + 2000 = 12160, the end not included.
  ASSERT_TRUE(w.apply_rows(w.generation(), {10000, 10160}, rows_for({10000, 10160}, 20000)));
  EXPECT_EQ(w.cached(), 160u);  // nothing of 0-3999 lies within 8000-12159
  // 4000 rows at 6000-9999, then the answer for 10000-10159: only 8000-12159 stay.
  auto far = counted(20000);
  ASSERT_TRUE(far.apply_rows(far.generation(), {6000, 10000}, rows_for({6000, 10000}, 20000)));
  EXPECT_EQ(far.cached(), 4000u);
  ASSERT_TRUE(far.apply_rows(far.generation(), {10000, 10160}, rows_for({10000, 10160}, 20000)));
  // 2000 rows from 8000-9999 and the 160 new ones.
  EXPECT_EQ(far.cached(), 2160u);
  EXPECT_EQ(far.row(7999), nullptr);
  EXPECT_NE(far.row(8000), nullptr);
  EXPECT_NE(far.row(10159), nullptr);
  // Near the top the kept range starts at 0.
  auto top = counted(20000);
  ASSERT_TRUE(top.apply_rows(top.generation(), {0, 4000}, rows_for({0, 4000}, 20000)));
  ASSERT_TRUE(top.apply_rows(top.generation(), {500, 4100}, rows_for({500, 4100}, 20000)));
  // More than 4000 may remain: the limit starts the trimming, but the kept range here is 0 to 6100
  // and holds all 4100 rows.
  EXPECT_EQ(top.cached(), 4100u);
  EXPECT_NE(top.row(0), nullptr);
}

TEST(RowWindow, ErrorsOfTheReadsThatCanFail) {
  RowWindow<int> w;
  auto g = w.begin_reload(false);
  ASSERT_TRUE(w.apply_count(g, {0, "No log data in this crawl."}));
  EXPECT_EQ(w.total(), 0u);
  EXPECT_EQ(w.error(), "No log data in this crawl.");
  EXPECT_EQ(w.plan(0, 40), std::nullopt);  // nothing until the next reload
  g = w.begin_reload(false);
  EXPECT_EQ(w.error(), std::nullopt);
  ASSERT_TRUE(w.apply_count(g, {300}));
  ASSERT_TRUE(w.apply_rows(g, {0, 160}, rows_for({0, 160}, 300)));
  const auto window = *w.plan(200, 230);
  // The failed answer carries a total of 0, which must not replace the known 300. Its window was
  // 160 to 300, cut at the total.
  ASSERT_TRUE(w.apply_rows(g, window, {{}, 0, "database is locked"}));
  EXPECT_EQ(w.error(), "database is locked");
  EXPECT_EQ(w.total(), 300u);  // rows and count stay
  EXPECT_EQ(w.cached(), 160u);
  EXPECT_EQ(w.pending(), std::nullopt);
  // The failure also clears the pending window; otherwise these rows would count as on their way
  // and never be fetched again.
  EXPECT_EQ(w.plan(200, 230), window);  // asked again
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl::tables
