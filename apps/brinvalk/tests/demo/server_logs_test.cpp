/*
 * Tests the demo's canned server log import, first as plain data and then through the backend,
 * where rows can be filtered, sorted, paged and narrowed to one bot. A fresh backend already holds
 * an import. A new one replaces it only when it runs to the end, and clearing removes the rows,
 * the import details and the bot cards together.
 */
#include <gtest/gtest.h>

#include "backend/demo/demo_backend.hpp"
#include "backend/demo/generator.hpp"
#include "backend/demo/server_logs.hpp"

namespace demo = brinvalk::backend::demo;

TEST(DemoServerLogs, CannedImportAndItsCounts) {
  const auto data = demo::server_log_data(4800, std::chrono::system_clock::now());
  ASSERT_EQ(data.rows.size(), 14U);
  EXPECT_EQ(data.rows[0].row.hits, 436U);
  // Row 6 has no last hit, so code that shows the rows has to cope with an empty time.
  EXPECT_FALSE(data.rows[6].row.last);
  const std::vector<std::pair<std::string, std::uint64_t>> readings{
      {"logs.bot_error", 3}, {"logs.hit_not_in_crawl", 2}, {"logs.indexable_never_hit", 1}, {"logs.hit_despite_robots", 1}};
  EXPECT_EQ(data.outcome.readings, readings);
  // The first two counts are URLs, as the live backend counts them.
  const auto counts = demo::summarize_bot_rows(data.rows);
  EXPECT_EQ(counts.all, 13U);
  EXPECT_EQ(counts.ai, 7U);

  // Narrowing a row to one bot keeps that bot's hits and puts them in its family's column: 6 for
  // gptbot, under ai. A bot with no hits on the page gets zeros throughout.
  const auto gpt = demo::bot_row_for(data.rows[0], "gptbot").row;
  EXPECT_EQ(gpt.hits, 6U);
  EXPECT_EQ(gpt.googlebot + gpt.other_search, 0U);
  EXPECT_EQ(gpt.ai, 6U);
  const auto other = demo::bot_row_for(data.rows[0], "yandexbot").row;
  EXPECT_EQ(other.hits + other.googlebot + other.other_search + other.ai, 0U);

  // With five pages, rows 5 to 11 have no page of their own and fall back to the URL of row 4.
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
  // The total counts the matching rows before offset and limit are applied, so it stays the same
  // while the page holds two.
  EXPECT_EQ(page.total, all.total);
  ASSERT_EQ(page.rows.size(), 2U);
  EXPECT_GT(page.rows[0].url, page.rows[1].url);
  // With a bot chosen the rows are that bot's: its errors, on pages it hit.
  brinvalk::backend::BotHitsQuery errors;
  // Filter 5 keeps error rows. Of the three, two remain for googlebot and one for gptbot.
  errors.filter = 5;
  EXPECT_EQ(b.bot_hit_rows(errors).value().total, 3U);
  errors.bot = "googlebot";
  const auto google = b.bot_hit_rows(errors).value();
  EXPECT_EQ(google.total, 2U);
  for (const auto& row : google.rows) {
    EXPECT_GT(row.hits, 0U) << row.url;
    EXPECT_EQ(row.hits, row.googlebot);
  }
  errors.bot = "gptbot";
  EXPECT_EQ(b.bot_hit_rows(errors).value().total, 1U);
  b.clear_log_data();
  EXPECT_EQ(b.bot_hit_rows({}).value().total, 0U);
  EXPECT_FALSE(b.log_import_info());
}

// A known key sorts with its direction and ties follow the URL upwards; any
// other key is the default order (most hits first) whatever the direction.
TEST(DemoServerLogs, BotHitOrders) {
  demo::DemoBackend b;
  auto rows = [&](std::optional<std::string> sort, bool descending) {
    brinvalk::backend::BotHitsQuery q;
    q.sort = std::move(sort);
    q.descending = descending;
    return b.bot_hit_rows(q).value().rows;
  };
  // Rows without a status sort below any number, so they lead the ascending order. There are two
  // of them, which is why the loop starts at 3 and first compares rows 2 and 3.
  const auto by_status = rows("status", false);
  ASSERT_GT(by_status.size(), 3U);
  EXPECT_FALSE(by_status[0].status);
  EXPECT_FALSE(by_status[1].status);
  for (std::size_t k = 3; k < by_status.size(); ++k) {
    ASSERT_TRUE(by_status[k - 1].status && by_status[k].status);
    EXPECT_LE(*by_status[k - 1].status, *by_status[k].status);
    if (*by_status[k - 1].status == *by_status[k].status) EXPECT_LT(by_status[k - 1].url, by_status[k].url);
  }
  const auto by_status_down = rows("status", true);
  EXPECT_TRUE(by_status_down.back().status == std::nullopt);
  // The bound leaves out the last two rows, the ones without a status, so only real statuses are
  // compared for ties.
  for (std::size_t k = 1; k + 2 < by_status_down.size(); ++k)
    if (by_status_down[k - 1].status == by_status_down[k].status)
      EXPECT_LT(by_status_down[k - 1].url, by_status_down[k].url);

  const auto fallback = rows(std::nullopt, false);
  for (std::size_t k = 1; k < fallback.size(); ++k) EXPECT_GE(fallback[k - 1].hits, fallback[k].hits);
  // None of these is a sort key: the first two are no known key at all, and "Hits" fails because
  // case matters.
  for (const char* other : {"googlebot", "redirects", "Hits"}) {
    const auto again = rows(other, false);
    ASSERT_EQ(again.size(), fallback.size());
    for (std::size_t k = 0; k < again.size(); ++k) EXPECT_EQ(again[k].url, fallback[k].url) << other;
  }
  const auto fewest = rows("hits", false);
  for (std::size_t k = 1; k < fewest.size(); ++k) EXPECT_LE(fewest[k - 1].hits, fewest[k].hits);
}

TEST(DemoServerLogs, ImportStepsCancelAndBotCards) {
  demo::DemoBackend b;
  EXPECT_EQ(b.import_server_logs({}, std::nullopt, {}, {}, {}).error(), "Choose at least one log file or a folder.");

  const std::vector<std::string> paths{"/logs/a.log", "/logs/b.log", "/logs/c.log"};
  std::vector<float> fractions;
  std::vector<std::string> files;
  auto progress = [&](std::string_view file, float f) {
    fractions.push_back(f);
    files.emplace_back(file);
  };
  const auto done = b.import_server_logs(paths, "  ", {}, progress, [] { return false; });
  ASSERT_TRUE(done) << done.error();
  // Three files at five steps each make 15 reports. The fraction covers the whole import, so index
  // 5, the first step of the second file, reports 6/15 = 0.4.
  ASSERT_EQ(fractions.size(), 15U);
  for (std::size_t k = 0; k < 15; ++k) EXPECT_FLOAT_EQ(fractions[k], static_cast<float>(k + 1) / 15.0f);
  EXPECT_EQ(files[5], "/logs/b.log");
  EXPECT_EQ(done->files, paths);
  ASSERT_EQ(done->formats.size(), paths.size());  // one format per file read
  EXPECT_EQ(done->formats[1], (std::pair<std::string, std::string>{"/logs/b.log", "combined"}));
  EXPECT_EQ(done->host, demo::kShopHost);  // a blank host keeps the shop's
  EXPECT_EQ(b.log_import_info()->files, paths);

  // Cancelled during the second file: the earlier import stays.
  int asked = 0;
  // The seventh question is the first to be answered with true, and at five steps a file that
  // falls within the second one.
  const auto cancelled =
      b.import_server_logs({"/x/1.log", "/x/2.log"}, "logs.example", {}, {}, [&] { return ++asked > 6; });
  EXPECT_EQ(cancelled.error(), "The import was cancelled; no data was written.");
  EXPECT_EQ(b.log_import_info()->files, paths);
  // Empty progress and cancel callbacks are allowed and simply go unused.
  ASSERT_TRUE(b.import_server_logs({"/x/1.log"}, "logs.example", {}, {}, {}));
  EXPECT_EQ(b.log_import_info()->host, "logs.example");

  const auto cards = b.bot_summaries();
  // The cards come in descending order of hits, 613, 77 and 62, and do not depend on which log
  // paths were given.
  ASSERT_EQ(cards.size(), 3U);
  EXPECT_EQ(cards[0].bot_id, "googlebot");
  EXPECT_EQ(cards[0].hits, 613U);
  EXPECT_EQ(cards[0].urls, 9U);
  EXPECT_EQ(cards[0].errors, 8U);  // page 2 and "/spring-sale"
  EXPECT_EQ(cards[1].bot_id, "gptbot");
  EXPECT_EQ(cards[1].hits, 77U);
  EXPECT_EQ(cards[1].family, brinvalk::core::BotFamily::Ai);
  EXPECT_EQ(cards[2].bot_id, "bingbot");
  EXPECT_EQ(cards[2].hits, 62U);
  EXPECT_TRUE(cards[0].last);

  b.clear_log_data();
  EXPECT_TRUE(b.bot_summaries().empty());
}
