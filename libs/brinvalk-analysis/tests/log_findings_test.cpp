#include "brinvalk/analysis/log_findings.hpp"

#include <gtest/gtest.h>

#include "brinvalk/analysis/bots.hpp"
#include "memory_store.hpp"
#include "support.hpp"

namespace brinvalk::analysis::logs {
namespace {

using testing::MemoryStore;

BotHitRow row(std::string url, std::string bot, std::uint64_t s3xx, std::uint64_t s4xx, std::uint64_t s5xx,
              bool blocked = false) {
  BotHitRow r;
  r.hit.url = std::move(url);
  r.hit.bot_id = std::move(bot);
  r.hit.s3xx = s3xx;
  r.hit.s4xx = s4xx;
  r.hit.s5xx = s5xx;
  r.hit.hits = s3xx + s4xx + s5xx + 1;
  const BotSpec* spec = bot_by_id(r.hit.bot_id);
  r.family = spec ? spec->family : BotFamily::Search;
  r.robots_blocked = blocked;
  return r;
}

// An import from T (at half a second) to T plus the seconds, at `nanos`.
LogImportRecord window(std::int64_t seconds, std::uint32_t nanos = 500'000'000) {
  LogImportRecord r;
  r.first = core::DateTime{1'700'000'000, 500'000'000};
  r.last = core::DateTime{1'700'000'000 + seconds, nanos};
  return r;
}

std::vector<std::string> listing(const std::vector<Issue>& issues) {
  std::vector<std::string> out;
  for (const auto& i : issues) out.push_back(i.issue_id + " " + i.url + (i.detail ? " [" + *i.detail + "]" : ""));
  return out;
}

TEST(LogFindings, BotErrorsRobotsAndUnknownUrls) {
  MemoryStore store;
  store.pages = {testing::html_page("https://s.test/a")};
  store.issues = {{"logs.bot_error", "https://s.test/old", "GPTBot"}, {"content.low", "https://s.test/a", {}}};
  store.log_import = window(3600);
  store.bot_hits = {row("https://s.test/a", "bingbot", 0, 1, 0), row("https://s.test/a", "googlebot", 0, 0, 2),
                    row("https://s.test/gone", "claudebot", 0, 0, 0, true),
                    row("https://s.test/gone", "gptbot", 3, 0, 0), row("https://s.test/gone", "somebot", 0, 1, 0)};
  ASSERT_TRUE(collect_log_issues(store, store));
  EXPECT_EQ(listing(store.issues), (std::vector<std::string>{
                                       "content.low https://s.test/a",
                                       "logs.bot_error https://s.test/a [Bingbot]",
                                       "logs.bot_error https://s.test/a [Googlebot]",
                                       "logs.hit_despite_robots https://s.test/gone [ClaudeBot]",
                                       "logs.bot_error https://s.test/gone [somebot]",
                                       "logs.hit_not_in_crawl https://s.test/gone",
                                   }));

  // After the log data is cleared only the old findings go.
  store.log_import.reset();
  store.bot_hits.clear();
  ASSERT_TRUE(collect_log_issues(store, store));
  EXPECT_EQ(listing(store.issues), std::vector<std::string>{"content.low https://s.test/a"});
}

TEST(LogFindings, NeverHitNeedsAWeekOfSearchBotLogs) {
  MemoryStore store;
  auto hit = testing::html_page("https://s.test/hit");
  auto never = testing::html_page("https://s.test/never");
  auto slash = testing::html_page("https://s.test/hit/");
  auto noindex = testing::html_page("https://s.test/noindex");
  noindex.indexability = core::Indexability::NonIndexable;
  auto external = testing::html_page("https://x.test/");
  external.is_internal = false;
  auto image = testing::html_page("https://s.test/i.png");
  image.resource_type = core::ResourceType::Image;
  store.pages = {hit, never, slash, noindex, external, image};
  store.bot_hits = {row("https://s.test/hit", "googlebot", 0, 0, 0)};

  const auto never_hit = [&](LogImportRecord record) {
    store.log_import = std::move(record);
    store.issues.clear();
    EXPECT_TRUE(collect_log_issues(store, store));
    return testing::ids_with_prefix(store.issues, "logs.indexable_never_hit").size();
  };
  EXPECT_EQ(never_hit(window(6 * 86400 + 23 * 3600)), 0u);
  EXPECT_EQ(never_hit(window(7 * 86400 - 1, 600'000'000)), 0u);  // 6d 23:59:59.1
  EXPECT_EQ(never_hit(window(7 * 86400)), 2u);                   // never and the trailing-slash twin
  LogImportRecord open_ended = window(30 * 86400);
  open_ended.last.reset();
  EXPECT_EQ(never_hit(open_ended), 0u);

  store.bot_hits = {row("https://s.test/hit", "gptbot", 0, 0, 0)};  // AI bots only
  EXPECT_EQ(never_hit(window(30 * 86400)), 0u);
}

TEST(LogFindings, WritesInChunks) {
  MemoryStore store;
  store.log_import = window(0);
  for (int i = 0; i < 25'000; ++i)
    store.bot_hits.push_back(row("https://s.test/" + std::to_string(i), "gptbot", 0, 0, 0));
  ASSERT_TRUE(collect_log_issues(store, store));
  EXPECT_EQ(store.queue_calls, (std::vector<std::size_t>{10'000, 10'000, 5'000}));
}

TEST(LogFindings, StoreErrorsEndTheCall) {
  struct FailingLookups : MemoryStore {
    core::Result<std::optional<core::PageRecord>> page_record_by_url(std::string_view) override {
      return tl::unexpected(core::CoreError::storage("database is locked"));
    }
  } store;
  store.log_import = window(0);
  store.bot_hits = {row("https://s.test/a", "googlebot", 0, 1, 0)};
  const auto r = collect_log_issues(store, store);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: database is locked");
  EXPECT_TRUE(store.queue_calls.empty());
}

}  // namespace
}  // namespace brinvalk::analysis::logs
