/*
 * Checks what a log import stores and how it is read back per URL, per bot and per day, together
 * with the crawled pages. Writing an import replaces the one before it, hits and days included.
 * The never-hit reads also depend on the import record: with no import, or one whose URLs were
 * capped, they report nothing instead of listing every page. The last test damages stored values
 * by SQL to show which reads fail and which bring a value back into range.
 */
#include <gtest/gtest.h>

#include "store_fixture.hpp"

using namespace brinvalk;
using namespace brinvalk::store;
using log::BotHitFilter;

namespace {

// All hits are counted as 2xx, so a row made here shows no bot error until a test sets another
// status count.
core::BotHit hit(const std::string& url, const std::string& bot, core::BotFamily family, std::uint64_t hits,
                 std::int64_t last_secs = 1000) {
  core::BotHit h;
  h.url = url;
  h.bot_id = bot;
  h.family = family;
  h.hits = hits;
  h.first = {10, 0};
  h.last = {last_secs, 0};
  h.s2xx = hits;
  return h;
}

// Gives equal values on each call, so a test can write one record and compare a fresh one with
// what is read back.
LogImportRecord record() {
  LogImportRecord r;
  r.imported_at = {1700000000, 123000000};
  r.files = {"access.log", "access.log.1.gz"};
  r.lines_read = 10;
  r.first = core::DateTime{1600000000, 0};
  r.host = "s";
  return r;
}

// Internal indexable HTML pages a, b and c; d is not indexable.
struct Logs : StoreFixture {
  Logs() {
    auto d = make_page("https://s/d");
    d.indexability = core::Indexability::NonIndexable;
    queue({make_page("https://s/a"), make_page("https://s/b"), make_page("https://s/c"), d});
  }
  // Sorting by URL makes the expected lists alphabetical. Leaving out the bot means hits of all
  // bots, which is not the same as passing an empty id.
  std::vector<std::string> urls(BotHitFilter filter, std::optional<std::string> bot = {}) {
    auto page = store->query_bot_urls(filter, bot, std::string("url"), false, 0, 100);
    EXPECT_TRUE(page) << page.error().display();
    std::vector<std::string> out;
    for (const auto& r : page->rows) out.push_back(r.url);
    return out;
  }
};

}  // namespace

TEST(LogTables, WithoutAnImportNothingIsNeverHit) {
  Logs f;
  EXPECT_EQ(*f.store->read_log_import(), std::nullopt);
  // Three indexable pages have no hits, yet the total is 0 because no log was imported. The limit
  // asked for, 250000, is cut to 100000, and the page reports the one used.
  auto page = *f.store->query_bot_urls(BotHitFilter::NeverHit, {}, {}, false, 0, 250000);
  EXPECT_EQ(page.total, 0u);
  EXPECT_EQ(page.limit, 100000u);
  EXPECT_EQ(*f.store->log_filter_counts(), LogFilterCounts{});
  EXPECT_EQ(*f.store->count_unhit_indexable_pages(), 0u);
  // Clearing when there is no import succeeds.
  ASSERT_TRUE(f.store->clear_log_import());

  // An import without a single hit is still an import, so a, b and c now count as never hit. d is
  // left out because it is not indexable.
  ASSERT_TRUE(f.store->write_log_import(record(), {}, {}));
  EXPECT_EQ(f.urls(BotHitFilter::NeverHit), (std::vector<std::string>{"https://s/a", "https://s/b", "https://s/c"}));
  EXPECT_EQ(f.urls(BotHitFilter::All), std::vector<std::string>{});
  EXPECT_EQ(*f.store->count_unhit_indexable_pages(), 3u);

  // An import that dropped the hits of URLs past its cap cannot tell which
  // pages were never hit: b may be one of the dropped.
  auto capped = record();
  capped.urls_capped = true;
  ASSERT_TRUE(f.store->write_log_import(capped, {hit("https://s/a", "googlebot", core::BotFamily::Search, 1)}, {}));
  EXPECT_EQ(f.urls(BotHitFilter::NeverHit), std::vector<std::string>{});
  // The cap silences only the never-hit figures; the one URL with hits is still counted under all.
  EXPECT_EQ(f.store->log_filter_counts()->never_hit, 0u);
  EXPECT_EQ(f.store->log_filter_counts()->all, 1u);
  EXPECT_EQ(*f.store->count_unhit_indexable_pages(), 0u);
}

TEST(LogTables, ImportReplacesAndTheViewFilters) {
  Logs f;
  // Belongs to the first import only. The second must remove it, which the empty result for this
  // URL confirms below.
  auto old = hit("https://s/old", "bingbot", core::BotFamily::Search, 5);
  ASSERT_TRUE(f.store->write_log_import(record(), {old}, {{{2024, 1, 1}, "bingbot", 5}}));
  auto blocked = hit("https://s/b", "gptbot", core::BotFamily::Ai, 2, 3000);
  blocked.robots_blocked = true;
  blocked.s4xx = 1;
  std::vector<core::BotHit> hits = {hit("https://s/a", "googlebot", core::BotFamily::Search, 1),
                                    hit("https://s/a", "googlebot", core::BotFamily::Search, 7),  // the later stays
                                    blocked, hit("https://s/d", "bingbot", core::BotFamily::Search, 1),
                                    hit("https://elsewhere/x", "gptbot", core::BotFamily::Ai, 4)};
  // Two entries share a day and a bot: the later count, 8, replaces 3 and is not added to it. The
  // days are passed newest first but are read back by date.
  ASSERT_TRUE(f.store->write_log_import(record(), hits,
                                        {{{2024, 3, 7}, "googlebot", 3}, {{2024, 3, 7}, "googlebot", 8},
                                         {{2024, 3, 6}, "gptbot", 1}}));
  // The first star opens the result, the second the optional record inside it.
  EXPECT_EQ(**f.store->read_log_import(), record());
  EXPECT_TRUE(f.store->bot_hits_for_url("https://s/old")->empty());
  // The two hits for the same URL and bot are not summed: 7 remains, not 8.
  EXPECT_EQ(f.store->bot_hits_for_url("https://s/a")->front().hits, 7u);

  EXPECT_EQ(f.urls(BotHitFilter::Ai), (std::vector<std::string>{"https://elsewhere/x", "https://s/b"}));
  EXPECT_EQ(f.urls(BotHitFilter::Search), (std::vector<std::string>{"https://s/a", "https://s/d"}));
  EXPECT_EQ(f.urls(BotHitFilter::NotInCrawl), std::vector<std::string>{"https://elsewhere/x"});
  EXPECT_EQ(f.urls(BotHitFilter::NeverHit), std::vector<std::string>{"https://s/c"});
  EXPECT_EQ(f.urls(BotHitFilter::BotError), std::vector<std::string>{"https://s/b"});
  EXPECT_EQ(f.urls(BotHitFilter::HitNotIndexable), std::vector<std::string>{"https://s/d"});
  EXPECT_EQ(f.urls(BotHitFilter::HitDespiteRobots), std::vector<std::string>{"https://s/b"});
  // Per bot: sums and never-hit over that bot alone; an empty id matches no hit.
  EXPECT_EQ(f.urls(BotHitFilter::NeverHit, "googlebot"), (std::vector<std::string>{"https://s/b", "https://s/c"}));
  EXPECT_EQ(f.urls(BotHitFilter::All, ""), std::vector<std::string>{});

  auto counts = *f.store->log_filter_counts();
  // These are numbers of URLs, not of hits: 4 in all (a, b, d and the one elsewhere), two of them
  // under Ai and two under Search.
  EXPECT_EQ(counts, (LogFilterCounts{4, 2, 2, 1, 1, 1, 0, 1, 1}));
  EXPECT_EQ(*f.store->count_unhit_indexable_pages(), counts.never_hit);

  // The column name is trimmed. Sorted by hits descending, a comes first with 7, and those hits
  // count as googlebot, so other_search stays 0.
  auto row = f.store->query_bot_urls(BotHitFilter::All, {}, std::string(" hits "), true, 0, 1)->rows.at(0);
  EXPECT_EQ(row.url, "https://s/a");
  EXPECT_EQ(row.googlebot, 7u);
  EXPECT_EQ(row.other_search, 0u);
  EXPECT_EQ(row.status, 200);
  auto by_status = f.store->query_bot_urls(BotHitFilter::All, {}, std::string("status"), false, 0, 1)->rows.at(0);
  EXPECT_EQ(by_status.url, "https://elsewhere/x");  // NULL status first
  // The URL has hits but no crawled page, so there is no status to give.
  EXPECT_FALSE(by_status.matched);
  EXPECT_EQ(by_status.status, std::nullopt);
  // Column names are matched with their case, and being a field of the row, as googlebot is,
  // doesn't make a name sortable.
  for (const char* bad : {"Hits", "googlebot"})
    EXPECT_EQ(f.store->query_bot_urls(BotHitFilter::All, {}, std::string(bad), false, 0, 1).error().message,
              std::string("cannot sort by '") + bad + "': not a bot hits column");

  auto bots = *f.store->bot_summaries();
  // The bot with the most hits comes first: googlebot has 7, gptbot 2 + 4 = 6 and bingbot 1.
  EXPECT_EQ(bots.front().bot_id, "googlebot");
  EXPECT_EQ(bots.front().hits, 7u);

  std::vector<std::string> days;
  ASSERT_TRUE(f.store->all_bot_days([&](const core::BotDay& d) {
    days.push_back(core::format_date(d.day) + " " + d.bot_id + " " + std::to_string(d.hits));
    return true;
  }));
  EXPECT_EQ(days, (std::vector<std::string>{"2024-03-06 gptbot 1", "2024-03-07 googlebot 8"}));
}

TEST(LogTables, StoredValuesThatDoNotRead) {
  Logs f;
  ASSERT_TRUE(f.store->write_log_import(record(), {hit("https://s/a", "googlebot", core::BotFamily::Search, 1)},
                                        {{{2024, 2, 28}, "googlebot", 1}}));
  // February 30 is no date, but as text it sorts after 2024-02-28, so the walk hands out the good
  // day first and then fails.
  f.sql("INSERT INTO bot_days VALUES('2024-02-30','googlebot',1);"
        "UPDATE bot_hits SET family='robot', hits=-4;"
        "UPDATE pages SET status=70000, indexability=300 WHERE url='https://s/a'");
  int seen = 0;
  // The condition holds at each call, so it is the bad date that ends the walk, not the visitor.
  auto days = f.store->all_bot_days([&](const core::BotDay&) { return ++seen > 0; });
  EXPECT_EQ(days.error().message, "input is out of range");
  EXPECT_EQ(seen, 1);
  EXPECT_EQ(f.store->bot_hits_for_url("https://s/a").error().message, "unknown bot family 'robot'");
  // Unlike the read before it, this one succeeds despite the unknown family. Numbers are moved to
  // the nearest limit: -4 hits become 0, status 70000 becomes 65535 and indexability 300 becomes
  // 255.
  auto row = f.store->query_bot_urls(BotHitFilter::All, {}, {}, false, 0, 10)->rows.at(0);
  EXPECT_EQ(row.hits, 0u);
  EXPECT_EQ(row.status, 65535);
  EXPECT_EQ(row.indexability, 255);

  f.sql("UPDATE log_import SET files='not json'");
  // A file list that isn't JSON fails the whole record, while an empty JSON list is a valid record
  // without files.
  EXPECT_FALSE(f.store->read_log_import());
  f.sql("UPDATE log_import SET files='[]'");
  EXPECT_TRUE((*f.store->read_log_import())->files.empty());
}
