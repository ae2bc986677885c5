#include "brinvalk/store/write/planner_stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>

#include "brinvalk/store/db.hpp"
#include "store_fixture.hpp"
#include "temp_dir.hpp"

using namespace brinvalk;
using namespace brinvalk::store;
using write::StatRow;

namespace brinvalk::store::write {
void PrintTo(const StatRow& r, std::ostream* os) { *os << r.idx << ": " << r.stat; }
}  // namespace brinvalk::store::write

namespace {

sqlite::Connection new_file(const std::string& path) {
  auto conn = create_crawl_file(path, [](sqlite::Connection& c) { return write_meta(c, "state", "idle"); });
  EXPECT_TRUE(conn) << conn.error().display();
  return std::move(*conn);
}

std::vector<StatRow> stat1_of(sqlite::Connection& c, const std::string& table) {
  std::vector<StatRow> out;
  auto st = c.prepare("SELECT idx, stat FROM sqlite_stat1 WHERE tbl='" + table + "' ORDER BY rowid");
  if (!st) return out;  // no table: no ANALYZE yet
  EXPECT_TRUE(st->each([&](const sqlite::Row& r) { out.push_back({*r.text(0), *r.text(1)}); }));
  return out;
}

void insert(sqlite::Connection& c, const std::vector<std::tuple<std::string, std::int64_t, std::string>>& rows) {
  ASSERT_TRUE(c.exec("BEGIN"));
  for (const auto& [id, url, detail] : rows)
    ASSERT_TRUE(c.execute("INSERT INTO issues(issue_id,url_id,detail) VALUES(?1,?2,?3)", id, url, detail));
  ASSERT_TRUE(c.exec("COMMIT"));
}

}  // namespace

// Counted rows against ANALYZE's own on the same rows: no rows, one, runs of
// one finding over many pages and of one page's many findings, averages just
// above one (taken as one) and just past the point where they are not, URL
// ids below zero and past any bitmap, and many random rows, also with the
// findings' URL index missing.
TEST(PlannerStats, CountedFindingsStatsAreAnalyzesOwn) {
  using Rows = std::vector<std::tuple<std::string, std::int64_t, std::string>>;
  auto near_one = [](int n, int distinct_urls) {
    Rows rows;
    for (int i = 0; i < n; ++i) rows.emplace_back("page_titles.missing", i % distinct_urls, std::to_string(i));
    return rows;
  };
  Rows random;
  std::mt19937 gen(7);
  for (int i = 0; i < 5000; ++i)
    random.emplace_back("issue." + std::to_string(gen() % 40), gen() % 700, gen() % 3 ? "" : std::to_string(gen() % 5));
  std::sort(random.begin(), random.end());
  random.erase(std::unique(random.begin(), random.end()), random.end());
  struct Case {
    const char* name;
    Rows rows;
    bool url_index = true;
  };
  const std::vector<Case> cases = {
      {"none", {}},
      {"one", {{"a", 1, ""}}},
      {"details of one page", {{"a", 1, ""}, {"a", 1, "x"}, {"a", 1, "y"}, {"b", 1, ""}}},
      {"one finding on many pages", near_one(30, 30)},
      {"just above one", near_one(11, 10)},
      {"just too far above one", near_one(10, 9)},
      {"ids no bitmap holds", {{"a", -3, ""}, {"a", std::int64_t{1} << 40, ""}, {"b", -3, ""}, {"b", 5, ""}}},
      {"random", random},
      {"random without the URL index", random, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto conn = new_file(dir.file("crawl.brinvalk"));
    if (!c.url_index) {
      ASSERT_TRUE(conn.exec("DROP INDEX idx_issues_url"));
    }
    insert(conn, c.rows);
    auto counted = write::count_findings_stats(conn);
    ASSERT_TRUE(counted) << counted.error().display();
    ASSERT_TRUE(conn.exec("ANALYZE issues"));
    EXPECT_EQ(*counted, stat1_of(conn, "issues"));
  }
}

// Stored in place of ANALYZE, the rows are ANALYZE's, in a table made as
// ANALYZE makes it, and the planner reads them: optimize then finds the
// findings analyzed and plans their reads as after ANALYZE.
TEST(PlannerStats, StoredStatsStandForTheAnalyze) {
  TempDir dir;
  auto plans = [](sqlite::Connection& c) {
    std::string out;
    for (const char* q : {"SELECT url_id FROM issues WHERE issue_id='issue.3' AND url_id>5",
                          "SELECT issue_id FROM issues WHERE url_id=12 AND issue_id LIKE 'issue.%'"}) {
      auto st = c.prepare(std::string("EXPLAIN QUERY PLAN ") + q);
      EXPECT_TRUE(st->each([&](const sqlite::Row& r) { out += *r.text(3) + ";"; }));
    }
    return out;
  };
  std::vector<std::tuple<std::string, std::int64_t, std::string>> rows;
  for (int i = 0; i < 3000; ++i) rows.emplace_back("issue." + std::to_string(i % 7), i % 400, std::to_string(i % 3));
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

  auto analyzed = new_file(dir.file("analyzed.brinvalk"));
  insert(analyzed, rows);
  (void)plans(analyzed);  // the planner has looked at the findings
  auto steps = write::optimize_steps(analyzed);
  ASSERT_TRUE(steps);
  ASSERT_EQ(std::count_if(steps->begin(), steps->end(), write::analyzes_findings), 1);
  ASSERT_TRUE(analyzed.exec("PRAGMA optimize"));

  auto stored = new_file(dir.file("stored.brinvalk"));
  insert(stored, rows);
  (void)plans(stored);
  auto counted = write::count_findings_stats(stored);
  ASSERT_TRUE(counted);
  ASSERT_TRUE(stored.exec("BEGIN"));
  ASSERT_TRUE(write::store_findings_stats(stored, *counted));
  ASSERT_TRUE(write::reload_stats(stored));
  ASSERT_TRUE(stored.exec("COMMIT"));

  EXPECT_EQ(stat1_of(stored, "issues"), stat1_of(analyzed, "issues"));
  auto table_sql = [](sqlite::Connection& c) {
    return c.query_value<std::string>("SELECT sql FROM sqlite_schema WHERE name='sqlite_stat1'")->value_or("");
  };
  EXPECT_EQ(table_sql(stored), table_sql(analyzed));
  EXPECT_EQ(plans(stored), plans(analyzed));
  steps = write::optimize_steps(stored);
  ASSERT_TRUE(steps);
  EXPECT_EQ(std::count_if(steps->begin(), steps->end(), write::analyzes_findings), 0);
}

// Through the store: what its close leaves is what ANALYZE makes of the
// findings it held when their statistics were made.
TEST(PlannerStats, AClosedCrawlHoldsAnalyzesFindingsStats) {
  StoreFixture f;
  std::vector<core::PageRecord> pages;
  std::vector<core::Issue> issues;
  for (int i = 0; i < 60; ++i) {
    const std::string url = "https://example.com/" + std::to_string(i);
    pages.push_back(make_page(url));
    for (int k = 0; k <= i % 5; ++k) issues.push_back({"issue." + std::to_string(k), url, std::nullopt});
  }
  f.queue(pages);
  ASSERT_TRUE(f.store->replace_findings({"issue."}, issues, std::nullopt));
  ASSERT_TRUE(f.store->prepare_close());
  ASSERT_TRUE(f.store->close());
  f.store.reset();
  auto conn = open_connection(f.path, ConnectionRole::Writer);
  ASSERT_TRUE(conn);
  const auto closed = stat1_of(*conn, "issues");
  ASSERT_EQ(closed.size(), 2u);
  ASSERT_TRUE(conn->exec("ANALYZE issues"));
  EXPECT_EQ(closed, stat1_of(*conn, "issues"));
}
