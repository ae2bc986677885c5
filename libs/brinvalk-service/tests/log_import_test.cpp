#include <gtest/gtest.h>

#include "brinvalk/service/log_import.hpp"

namespace brinvalk::service::logs {
namespace {

core::BotHit hit(std::string bot, std::string url) {
  core::BotHit h;
  h.url = std::move(url);
  h.bot_id = std::move(bot);
  h.hits = 3;
  h.s2xx = 2;
  h.s4xx = 1;
  h.bytes = 900;
  return h;
}

TEST(LogImportRecords, FamiliesAndRobotsVerdicts) {
  std::vector<core::BotHit> in = {hit("googlebot", "https://a.test/private/x"),
                                            hit("gptbot", "https://a.test/private/x"),
                                            hit("gptbot", "https://a.test/open")};
  auto plain = bot_hit_rows(in, std::nullopt);
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->size(), 3u);
  EXPECT_EQ((*plain)[0].family, core::BotFamily::Search);
  EXPECT_EQ((*plain)[1].family, core::BotFamily::Ai);
  EXPECT_EQ((*plain)[0].hits, 3u);
  EXPECT_EQ((*plain)[0].bytes, 900u);
  for (const auto& r : *plain) EXPECT_FALSE(r.robots_blocked);

  EXPECT_FALSE((*bot_hit_rows(in, "User-agent: *\nAllow: /\n"))[1].robots_blocked);
  auto rows = bot_hit_rows(in, "User-agent: GPTBot\nDisallow: /private\n");
  ASSERT_TRUE(rows);
  EXPECT_FALSE((*rows)[0].robots_blocked);
  EXPECT_TRUE((*rows)[1].robots_blocked);
  EXPECT_FALSE((*rows)[2].robots_blocked);

  EXPECT_TRUE(bot_hit_rows({}, std::nullopt)->empty());
  auto unknown = bot_hit_rows({hit("googlebot", "u"), hit("GPTBot", "u")}, std::nullopt);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().kind, ServiceErrorKind::Internal);
  EXPECT_EQ(unknown.error().message, "log import: the reader returned the unknown bot 'GPTBot'");
}

TEST(LogImportRecords, RecordCopiesTheStatistics) {
  analysis::logs::LogImportResult stats;
  stats.files = {"/var/log/access.log", std::filesystem::path("/logs/bad\xff.log")};
  stats.lines_read = 10;
  stats.lines_parsed = 8;
  stats.lines_unreadable = 2;
  stats.bot_lines = 5;
  stats.other_host_lines = 1;
  stats.host = "a.test";
  stats.urls_capped = true;
  auto r = log_import_record(std::move(stats), core::DateTime{1700000000, 0});
  EXPECT_EQ(r.files, (std::vector<std::string>{"/var/log/access.log", "/logs/bad\xEF\xBF\xBD.log"}));
  EXPECT_EQ(r.imported_at, (core::DateTime{1700000000, 0}));
  EXPECT_EQ(r.lines_parsed, 8u);
  EXPECT_EQ(r.host, "a.test");
  EXPECT_TRUE(r.urls_capped);
}

}  // namespace
}  // namespace brinvalk::service::logs
