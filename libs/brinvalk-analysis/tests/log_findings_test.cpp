/*
 * Runs collect_log_issues against a temporary crawl store and checks which findings it leaves
 * there. Each test writes a log import built from hit() rows and a window() record, runs the
 * collector, then reads the findings back through the store. The cases cover the kinds of finding,
 * the conditions for reporting pages that were never hit, the splitting of large writes and a
 * store that fails midway. The collector takes its reader and writer separately, which lets one
 * test put a recording writer in front of the store.
 */
#include "brinvalk/analysis/log_findings.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "brinvalk/analysis/bots.hpp"
#include "brinvalk/store/seams.hpp"
#include "support.hpp"
#include "temp_crawl.hpp"

namespace brinvalk::analysis::logs {
namespace {

using store::testing::TempCrawl;

// Builds one row of bot traffic for a URL. The three counts are responses by status class, and the
// family is looked up from the bot id so that rows agree with the catalogue.
core::BotHit hit(std::string url, std::string bot, std::uint64_t s3xx, std::uint64_t s4xx, std::uint64_t s5xx,
                 bool blocked = false) {
  core::BotHit h;
  h.url = std::move(url);
  h.bot_id = std::move(bot);
  h.s3xx = s3xx;
  h.s4xx = s4xx;
  h.s5xx = s5xx;
  // One request more than the redirects and errors, so a row with three zero counts still stands
  // for a real visit.
  h.hits = s3xx + s4xx + s5xx + 1;
  const BotSpec* spec = bot_by_id(h.bot_id);
  // An id missing from the catalogue, such as somebot, counts as a search bot.
  h.family = spec ? spec->family : BotFamily::Search;
  h.robots_blocked = blocked;
  return h;
}

// An import from T (at half a second) to T plus the seconds, at `nanos`.
store::LogImportRecord window(std::int64_t seconds, std::uint32_t nanos = 500'000'000) {
  store::LogImportRecord r;
  // Both ends default to the same half second, so window(7 * 86400) spans exactly seven days.
  // Passing other nanos moves the length by a fraction of a second.
  r.first = core::DateTime{1'700'000'000, 500'000'000};
  r.last = core::DateTime{1'700'000'000 + seconds, nanos};
  return r;
}

// A failed read marks the test as failed and yields an empty list, so callers can go on. The error
// is only read when the expectation fails.
std::vector<Issue> stored_issues(TempCrawl& crawl) {
  auto issues = crawl.store().all_issues();
  EXPECT_TRUE(issues) << issues.error().display();
  return issues.value_or(std::vector<Issue>{});
}

// "id url [detail]" per stored finding, sorted; the store keeps no detail as "".
std::vector<std::string> listing(TempCrawl& crawl) {
  std::vector<std::string> out;
  for (const auto& i : stored_issues(crawl))
    out.push_back(i.issue_id + " " + i.url + (i.detail.value_or("").empty() ? "" : " [" + *i.detail + "]"));
  // Sorting frees the expected lists from the order in which the store returns rows.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(LogFindings, BotErrorsRobotsAndUnknownUrls) {
  TempCrawl crawl;
  crawl.add(testing::html_page("https://s.test/a"));
  // One finding from an earlier log run and one from another analysis. The collector must drop the
  // first and leave the second alone.
  ASSERT_TRUE(crawl.store().queue_issues(
      {{"logs.bot_error", "https://s.test/old", "GPTBot"}, {"content.low", "https://s.test/a", {}}}));
  // The rows cover a 4xx, two 5xx, a blocked visit without errors, redirects only, and an error
  // from an unknown bot. The three redirects lead to no bot_error, the unknown bot is listed by
  // its raw id, and three bots on /gone still give a single hit_not_in_crawl.
  ASSERT_TRUE(crawl.store().write_log_import(
      window(3600),
      {hit("https://s.test/a", "bingbot", 0, 1, 0), hit("https://s.test/a", "googlebot", 0, 0, 2),
       hit("https://s.test/gone", "claudebot", 0, 0, 0, true), hit("https://s.test/gone", "gptbot", 3, 0, 0),
       hit("https://s.test/gone", "somebot", 0, 1, 0)},
      {}));
  ASSERT_TRUE(collect_log_issues(crawl.store(), crawl.store()));
  EXPECT_EQ(listing(crawl), (std::vector<std::string>{
                                "content.low https://s.test/a",
                                "logs.bot_error https://s.test/a [Bingbot]",
                                "logs.bot_error https://s.test/a [Googlebot]",
                                "logs.bot_error https://s.test/gone [somebot]",
                                "logs.hit_despite_robots https://s.test/gone [ClaudeBot]",
                                "logs.hit_not_in_crawl https://s.test/gone",
                            }));

  // After the log data is cleared only the old findings go.
  ASSERT_TRUE(crawl.store().clear_log_import());
  ASSERT_TRUE(collect_log_issues(crawl.store(), crawl.store()));
  EXPECT_EQ(listing(crawl), std::vector<std::string>{"content.low https://s.test/a"});
}

TEST(LogFindings, NeverHitNeedsAWeekOfSearchBotLogs) {
  TempCrawl crawl;
  // The noindex, external and image pages each miss one condition for being reported, so they must
  // stay out of the counts below although no bot requested them.
  auto noindex = testing::html_page("https://s.test/noindex");
  noindex.indexability = core::Indexability::NonIndexable;
  auto external = testing::html_page("https://x.test/");
  external.is_internal = false;
  auto image = testing::html_page("https://s.test/i.png");
  image.resource_type = core::ResourceType::Image;
  for (const auto& p : {testing::html_page("https://s.test/hit"), testing::html_page("https://s.test/never"),
                        testing::html_page("https://s.test/hit/"), noindex, external, image})
    crawl.add(p);

  std::vector<core::BotHit> hits = {hit("https://s.test/hit", "googlebot", 0, 0, 0)};
  // Captures hits by reference, so reassigning it below changes the next import. Each call writes
  // an import, collects and returns the number of never-hit findings. The counts can fall from 2
  // back to 0 only because a run clears the findings of the one before.
  const auto never_hit = [&](store::LogImportRecord record) {
    EXPECT_TRUE(crawl.store().write_log_import(record, hits, {}));
    EXPECT_TRUE(collect_log_issues(crawl.store(), crawl.store()));
    return testing::ids_with_prefix(stored_issues(crawl), "logs.indexable_never_hit").size();
  };
  EXPECT_EQ(never_hit(window(6 * 86400 + 23 * 3600)), 0u);
  // A tenth of a second over 604,799 seconds is still short of a week, so the length must not be
  // rounded up.
  EXPECT_EQ(never_hit(window(7 * 86400 - 1, 600'000'000)), 0u);  // 6d 23:59:59.1
  // Exactly seven days is enough: the limit is inclusive.
  EXPECT_EQ(never_hit(window(7 * 86400)), 2u);                   // never and the trailing-slash twin
  auto open_ended = window(30 * 86400);
  // Without a last time the import has no known length, so the 30 days given above no longer
  // count.
  open_ended.last.reset();
  EXPECT_EQ(never_hit(open_ended), 0u);
  // Past the URL cap the hits of further URLs were dropped, so an unhit page
  // may well have been requested.
  auto capped = window(30 * 86400);
  capped.urls_capped = true;
  EXPECT_EQ(never_hit(capped), 0u);

  // Thirty days would be long enough, but with no search bot in the log a missing visit says
  // nothing about search crawling.
  hits = {hit("https://s.test/hit", "gptbot", 0, 0, 0)};  // AI bots only
  EXPECT_EQ(never_hit(window(30 * 86400)), 0u);
}

TEST(LogFindings, EveryFindingOfALargeImportIsWritten) {
  // 33 findings per URL (an error and a robots hit for each of the 16 bots,
  // and the URL missing from the crawl): more than two write chunks in all.
  constexpr int kUrls = 700;
  TempCrawl crawl;
  std::vector<core::BotHit> hits;
  for (int i = 0; i < kUrls; ++i)
    for (const auto& bot : kBotCatalogue)
      hits.push_back(hit("https://s.test/" + std::to_string(i), std::string(bot.id), 0, 1, 0, true));
  // An empty crawl and a zero-length window add no never-hit findings, so the totals below come
  // from the hits alone.
  ASSERT_TRUE(crawl.store().write_log_import(window(0), hits, {}));
  // 33 * 700 is 23,100 findings against two chunks of 10,000, which forces a third write. The
  // check fails to compile if the chunk grows too large for this test.
  static_assert(33 * kUrls > 2 * kIssueWriteChunk);
  ASSERT_TRUE(collect_log_issues(crawl.store(), crawl.store()));
  // 16 bots on 700 URLs make 11,200 rows of each per-bot finding. A change in the size of the
  // catalogue changes these factors and the 33 above.
  EXPECT_EQ(*crawl.store().count_issue_rows("logs.bot_error"), 16 * kUrls);
  EXPECT_EQ(*crawl.store().count_issue_rows("logs.hit_despite_robots"), 16 * kUrls);
  EXPECT_EQ(*crawl.store().count_issue_rows("logs.hit_not_in_crawl"), kUrls);
}

// The store's writer, with the size of every findings write it is handed.
class CountingWriter final : public store::StoreWriteSeam {
 public:
  // Keeps a reference, so the store must outlive the writer.
  explicit CountingWriter(store::CrawlStore& s) : s_(s) {}
  std::vector<std::size_t> writes;

  // The size is noted before forwarding, so a write that the store refuses is recorded too.
  core::Status queue_issues(const std::vector<core::Issue>& issues) override {
    writes.push_back(issues.size());
    return s_.queue_issues(issues);
  }
  // This and the overrides below pass straight through. Findings sent by replace_findings would
  // therefore not show up in writes.
  core::Status clear_issues(std::optional<std::string_view> prefix) override { return s_.clear_issues(prefix); }
  core::Status queue_page(const core::PageRecord& r) override { return s_.queue_page(r); }
  core::Status queue_links(const std::vector<core::Link>& l) override { return s_.queue_links(l); }
  core::Status replace_link_opportunities(const std::vector<store::LinkOpportunity>& o) override {
    return s_.replace_link_opportunities(o);
  }
  core::Status set_site_facts(const core::SiteFacts& f) override { return s_.set_site_facts(f); }
  core::Status write_import_values(const store::ImportSource& src, const std::vector<store::ImportColumn>& c,
                                   const std::vector<store::ImportValue>& v) override {
    return s_.write_import_values(src, c, v);
  }
  core::Status delete_import_source(std::string_view n) override { return s_.delete_import_source(n); }
  core::Status set_import_priority(const std::optional<store::ImportRef>& p) override {
    return s_.set_import_priority(p);
  }
  core::Status write_log_import(const store::LogImportRecord& r, const std::vector<core::BotHit>& h,
                                const std::vector<core::BotDay>& d) override {
    return s_.write_log_import(r, h, d);
  }
  core::Status clear_log_import() override { return s_.clear_log_import(); }
  core::Status replace_cards(const std::vector<core::Card>& c) override { return s_.replace_cards(c); }
  core::Status save_card_props(const std::vector<core::CardProperty>& p) override { return s_.save_card_props(p); }
  core::Status save_card_scenario(const core::CardScenario& c) override { return s_.save_card_scenario(c); }
  core::Status delete_card_scenario(std::string_view id) override { return s_.delete_card_scenario(id); }
  core::Status save_card_run(const core::CardRun& r) override { return s_.save_card_run(r); }
  core::Status replace_findings(const std::vector<std::string>& p, const std::vector<core::Issue>& i,
                                const std::optional<std::vector<store::LinkOpportunity>>& o) override {
    return s_.replace_findings(p, i, o);
  }

 private:
  store::CrawlStore& s_;
};

TEST(LogFindings, NoWriteCarriesMoreThanAChunk) {
  // One error alone, then rows of an error and a robots hit: the findings
  // pass the chunk size one past it, in the middle of a row.
  constexpr int kPairs = static_cast<int>(kIssueWriteChunk) / 2;
  TempCrawl crawl;
  std::vector<core::BotHit> hits{hit("https://s.test/a", "gptbot", 0, 1, 0)};
  for (int i = 0; i < kPairs; ++i) hits.push_back(hit("https://s.test/b" + std::to_string(i), "gptbot", 0, 1, 0, true));
  ASSERT_TRUE(crawl.store().write_log_import(window(0), hits, {}));
  CountingWriter writer(crawl.store());
  ASSERT_TRUE(collect_log_issues(crawl.store(), writer));
  // 10,001 from the rows, then one missing-from-the-crawl finding per URL.
  const std::size_t total = kIssueWriteChunk + 1 + hits.size();
  // With a chunk of 10,000, kPairs is 5,000 and the rows give 1 + 2 * 5,000 = 10,001 findings. The
  // last row's error is number 10,000 and its robots hit number 10,001, so the cut falls between
  // them. The 5,001 URLs bring the total to 15,002, written as 10,000 and 5,002.
  EXPECT_EQ(writer.writes, (std::vector<std::size_t>{kIssueWriteChunk, total - kIssueWriteChunk}));
  EXPECT_EQ(stored_issues(crawl).size(), total);
}

TEST(LogFindings, StoreErrorsEndTheCall) {
  TempCrawl crawl;
  ASSERT_TRUE(crawl.store().queue_issues({{"logs.bot_error", "https://s.test/old", "GPTBot"}}));
  ASSERT_TRUE(crawl.store().write_log_import(window(0), {hit("https://s.test/a", "googlebot", 0, 1, 0)}, {}));
  // Removes a table the collector reads, so the call fails partway. The issues stay readable for
  // the last check.
  crawl.sql("DROP TABLE page_blobs");
  const auto r = collect_log_issues(crawl.store(), crawl.store());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "storage: no such table: page_blobs");
  // The old finding is gone and the googlebot error was not stored: clearing comes before the
  // failing read, and what was collected up to then is not written.
  EXPECT_TRUE(stored_issues(crawl).empty());
}

}  // namespace
}  // namespace brinvalk::analysis::logs
