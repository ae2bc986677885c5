#include <gtest/gtest.h>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/server_logs.hpp"

namespace demo = brinvalk::backend::demo;

TEST(DemoServerLogs, CannedImportAndItsCounts) {
  const auto data = demo::server_log_data(4800, std::chrono::system_clock::now());
  ASSERT_EQ(data.rows.size(), 14U);
  EXPECT_EQ(data.rows[0].row.hits, 436U);
  EXPECT_FALSE(data.rows[6].row.last);
  const std::vector<std::pair<std::string, std::uint64_t>> readings{
      {"logs.bot_error", 3}, {"logs.hit_not_in_crawl", 2}, {"logs.indexable_never_hit", 1}, {"logs.hit_despite_robots", 1}};
  EXPECT_EQ(data.outcome.readings, readings);
  // The first two counts are URLs, as the live backend counts them.
  const auto counts = demo::summarize_bot_rows(data.rows);
  EXPECT_EQ(counts.all, 13U);
  EXPECT_EQ(counts.ai, 7U);

  const auto gpt = demo::bot_row_for(data.rows[0], "gptbot").row;
  EXPECT_EQ(gpt.hits, 6U);
  EXPECT_EQ(gpt.googlebot + gpt.other_search, 0U);
  EXPECT_EQ(gpt.ai, 6U);
  const auto other = demo::bot_row_for(data.rows[0], "yandexbot").row;
  EXPECT_EQ(other.hits + other.googlebot + other.other_search + other.ai, 0U);

  const auto small = demo::server_log_data(5, std::chrono::system_clock::now());
  for (std::size_t k = 5; k < 12; ++k) EXPECT_EQ(small.rows[k].row.url, small.rows[4].row.url);
}

TEST(DemoServerLogs, BotHitRowsFilterSortAndPage) {
  demo::DemoBackend b;
  const auto all = b.bot_hit_rows({}).value();
  EXPECT_EQ(all.total, b.bot_hits_summary().all);
  for (std::size_t k = 1; k < all.rows.size(); ++k) EXPECT_GE(all.rows[k - 1].hits, all.rows[k].hits);
  brinvalk::backend::BotHitsQuery by_url;
  by_url.sort = "url";
  by_url.descending = true;
  by_url.offset = 1;
  by_url.limit = 2;
  const auto page = b.bot_hit_rows(by_url).value();
  EXPECT_EQ(page.total, all.total);
  ASSERT_EQ(page.rows.size(), 2U);
  EXPECT_GT(page.rows[0].url, page.rows[1].url);
  b.clear_log_data();
  EXPECT_EQ(b.bot_hit_rows({}).value().total, 0U);
  EXPECT_FALSE(b.log_import_info());
}
