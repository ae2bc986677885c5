#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "brinvalk/analysis/catalogue.hpp"

#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/finding_share.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/service/issue_context.hpp"
#include "brinvalk/service/issue_summary.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::queries {
namespace {

using service::testing::crawl_with;
using service::testing::html_page;
using service::testing::TempDir;

const std::string kSite = "https://site.test";

core::Issue issue(const std::string& id, const std::string& path, std::optional<std::string> detail = {}) {
  return {id, kSite + path, std::move(detail)};
}

class IssueQueries : public ::testing::Test {
 protected:
  TempDir tmp;
  std::shared_ptr<Service> svc = service::testing::open_test_service(tmp.path());
};

TEST_F(IssueQueries, ExclusionsComeFromSettingsAndTheCrawl) {
  auto config = core::default_crawl_config();
  config.issue_exclude_url_patterns = {"/wp-admin/", "*.pdf"};
  auto crawl = crawl_with(*svc, "c", {}, {}, config);
  auto set = issue_exclusions(*svc, *crawl);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->patterns, (std::vector<std::string>{"/wp-admin/", "/wp-login.php", "*.pdf"}));

  ASSERT_TRUE(settings::update_settings(*svc, [](core::Settings& s) { s.issue_exclude_patterns = {"/a("}; }));
  auto bad = issue_exclusions(*svc, *crawl);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message.rfind("invalid pattern: ", 0), 0u);
  EXPECT_FALSE(issue_summary(*svc, *crawl));
}

TEST_F(IssueQueries, ExcludedUrlsAndFilteredCounts) {
  std::vector<core::Issue> rows = {
      issue("page_titles.missing", "/a"),
      issue("page_titles.missing", "/wp-admin/x", "one"),
      issue("page_titles.missing", "/wp-admin/x", "two"),
      issue("page_titles.missing", "/b"),
      issue("h1.missing", "/wp-admin/y"),
  };
  auto crawl = crawl_with(*svc, "c",
                          {html_page(kSite + "/a"), html_page(kSite + "/b"), html_page(kSite + "/wp-admin/x"),
                           html_page(kSite + "/wp-admin/y")},
                          rows);
  auto excluded = excluded_issue_urls(*svc, *crawl, "page_titles.missing");
  ASSERT_TRUE(excluded);
  EXPECT_EQ(*excluded, (std::vector<std::string>{kSite + "/wp-admin/x"}));
  EXPECT_EQ(excluded_issue_urls(*svc, *crawl, "page_titles.missing"), excluded);  // from the cache

  auto counts = issue_summary(*svc, *crawl);
  ASSERT_TRUE(counts);
  std::map<std::string, std::int64_t> by_id;
  for (const auto& c : *counts) by_id[c.issue_id] = c.count;
  EXPECT_EQ(by_id["page_titles.missing"], 2);
  EXPECT_EQ(by_id["h1.missing"], 0);

  // New rows change the key, so nothing stale comes back.
  ASSERT_TRUE(crawl->store->queue_issues({issue("page_titles.missing", "/wp-admin/z")}));
  EXPECT_EQ(excluded_issue_urls(*svc, *crawl, "page_titles.missing")->size(), 2u);

  ASSERT_TRUE(settings::update_settings(*svc, [](core::Settings& s) { s.issue_exclude_patterns.clear(); }));
  auto plain = crawl_with(*svc, "plain", {}, {issue("h1.missing", "/x")}, [] {
    auto c = core::default_crawl_config();
    c.issue_exclude_url_patterns.clear();
    return c;
  }());
  EXPECT_TRUE(excluded_issue_urls(*svc, *plain, "h1.missing")->empty());
  EXPECT_EQ(issue_summary(*svc, *plain)->front().count, 1);
}

TEST_F(IssueQueries, CountsOfASettledCrawlFollowItsFile) {
  auto crawl = crawl_with(*svc, "c", {html_page(kSite + "/a"), html_page(kSite + "/b")}, {issue("h1.missing", "/a")});
  auto counted = [&](const std::string& id) -> std::int64_t {
    auto counts = issue_summary(*svc, *crawl);
    EXPECT_TRUE(counts);
    if (counts)
      for (const auto& c : *counts)
        if (c.issue_id == id) return c.count;
    return 0;
  };
  auto listed = [&](const std::string& id) -> std::uint64_t {
    auto tabs = tab_filter_counts(*svc, *crawl);
    EXPECT_TRUE(tabs);
    if (tabs)
      for (const auto& t : *tabs)
        for (const auto& f : t.filters)
          if (f.id == id) return f.count;
    return 0;
  };
  EXPECT_EQ(counted("h1.missing"), 1);
  EXPECT_EQ(listed("h1.missing"), 1u);
  EXPECT_EQ(listed("h1.missing"), 1u);
  // Written straight to the store, as another program would: no cache is
  // told, only the file changes.
  ASSERT_TRUE(crawl->store->queue_issues({issue("h1.missing", "/b"), issue("page_titles.missing", "/b")}));
  EXPECT_EQ(listed("h1.missing"), 2u);
  EXPECT_EQ(listed("page_titles.missing"), 1u);
  EXPECT_EQ(counted("h1.missing"), 2);
}

TEST_F(IssueQueries, RowsOfOneUrlAcrossAPageBoundaryCountOnce) {
  std::vector<core::Issue> rows;
  for (int i = 0; i < 4999; ++i) rows.push_back(issue("links.broken", "/a", "d" + std::to_string(10000 + i)));
  rows.push_back(issue("links.broken", "/b", "x1"));  // row 5000
  rows.push_back(issue("links.broken", "/b", "x2"));  // row 5001, on the second page
  rows.push_back(issue("links.broken", "/wp-admin/c", "y"));
  auto crawl = crawl_with(*svc, "big", {}, rows);
  auto counts = issue_summary(*svc, *crawl);
  ASSERT_TRUE(counts);
  ASSERT_EQ(counts->size(), 1u);
  EXPECT_EQ(counts->front().count, 2);

  auto csv = tmp / "out.csv";
  auto written = write_issue_urls_csv(*crawl, "links.broken", *issue_exclusions(*svc, *crawl), csv);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, 2u);
  auto text = service::testing::read_text(csv);
  EXPECT_NE(text.find("\n" + kSite + "/b,links.broken,x1; x2\n"), std::string::npos);
}

TEST_F(IssueQueries, IssueUrlCsv) {
  auto crawl = crawl_with(*svc, "c", {},
                          {issue("h1.missing", "/a", "a"), issue("h1.missing", "/a", "a "), issue("h1.missing", "/a", "b"),
                           issue("h1.missing", "/a", "  "), issue("h1.missing", "/b", "x, y"),
                           issue("h1.missing", "/wp-admin/c", "z"), issue("h1.missing", "/d")});
  auto set = *issue_exclusions(*svc, *crawl);
  auto csv = tmp / "h1.csv";
  ASSERT_EQ(write_issue_urls_csv(*crawl, "h1.missing", set, csv), 3u);
  EXPECT_EQ(service::testing::read_text(csv), "URL,Finding ID,Detail\n" + kSite + "/a,h1.missing,a; a ; b\n" + kSite +
                                                  "/b,h1.missing,\"x, y\"\n" + kSite + "/d,h1.missing,\n");
  // Crawled text in a detail never reaches a spreadsheet as a formula.
  auto hostile = crawl_with(*svc, "f", {},
                            {issue("h1.duplicate", "/a", "=HYPERLINK(\"http://x\")"), issue("h1.duplicate", "/b", "-2+3"),
                             issue("h1.duplicate", "/c", "@SUM(A1)"), issue("h1.duplicate", "/d", "-12")});
  ASSERT_EQ(write_issue_urls_csv(*hostile, "h1.duplicate", set, csv), 4u);
  EXPECT_EQ(service::testing::read_text(csv), "URL,Finding ID,Detail\n" + kSite + "/a,h1.duplicate,\"'=HYPERLINK(\"\"http://x\"\")\"\n" +
                                                  kSite + "/b,h1.duplicate,'-2+3\n" + kSite + "/c,h1.duplicate,'@SUM(A1)\n" +
                                                  kSite + "/d,h1.duplicate,-12\n");
  ASSERT_EQ(write_issue_urls_csv(*crawl, "title.none", set, csv), 0u);
  EXPECT_EQ(service::testing::read_text(csv), "URL,Finding ID,Detail\n");
  auto nowhere = write_issue_urls_csv(*crawl, "h1.missing", set, tmp / "missing" / "x.csv");
  ASSERT_FALSE(nowhere);
  EXPECT_EQ(nowhere.error().kind, ServiceErrorKind::Internal);
  EXPECT_EQ(nowhere.error().message.rfind("csv: ", 0), 0u);
}

TEST_F(IssueQueries, ImportedColumnTotals) {
  auto crawl = crawl_with(*svc, "c", {html_page(kSite + "/a"), html_page(kSite + "/b"), html_page(kSite + "/c")},
                          {issue("h1.missing", "/a", "one"), issue("h1.missing", "/a", "two"),
                           issue("h1.missing", "/b"), issue("h1.missing", "/c"), issue("h1.missing", "/wp-admin/")});
  store::ImportSource source{"ga", "ga.csv", {}, 4, 3, 0};
  std::vector<store::ImportColumn> columns = {{"url", false}, {"visits", true}};
  std::vector<store::ImportValue> values = {
      {"ga", kSite + "/a", 1, "10", 10.0},
      {"ga", kSite + "/b", 1, "n/a", std::nullopt},
      {"ga", kSite + "/c", 1, "2.5", 2.5},
      {"ga", kSite + "/wp-admin/", 1, "100", 100.0},
  };
  ASSERT_TRUE(crawl->store->write_import_values(source, columns, values));
  // A column of the same name in another source is not the chosen one.
  store::ImportSource other{"gsc", "gsc.csv", {}, 1, 1, 0};
  ASSERT_TRUE(crawl->store->write_import_values(other, columns, {{"gsc", kSite + "/a", 1, "1000", 1000.0}}));
  auto set = *issue_exclusions(*svc, *crawl);
  EXPECT_EQ(*issue_import_total(*crawl, "h1.missing", core::ImportPriority{"ga", "visits"}, set),
            std::optional<double>(12.5));
  EXPECT_EQ(*issue_import_total(*crawl, "h1.missing", std::nullopt, set), std::optional<double>());
  EXPECT_EQ(*issue_import_total(*crawl, "h1.missing", core::ImportPriority{"ga", "other"}, set),
            std::optional<double>(0.0));
  EXPECT_TRUE(import::priority_column_missing("ga", {}, core::ImportPriority{"ga", "visits"}));
  EXPECT_FALSE(import::priority_column_missing("ga", columns, core::ImportPriority{"ga", "visits"}));
  EXPECT_FALSE(import::priority_column_missing("gsc", {}, core::ImportPriority{"ga", "visits"}));
}

// URL ids index a table, or a map when they lie far apart; either way an id
// without a number (or outside every id) finds none.
TEST(PriorityNumbersLookup, DenseAndSpreadIdsFindTheirNumbers) {
  const std::vector<std::unordered_map<std::int64_t, double>> cases = {
      {}, {{1, 10.0}, {3, 0.5}}, {{1, 10.0}, {3, 0.5}, {4'000'000'000, 7.0}}, {{-2, 1.0}, {3, 0.5}}};
  for (const auto& numbers : cases) {
    PriorityNumbers table(numbers);
    for (std::int64_t id : std::initializer_list<std::int64_t>{-2, -1, 0, 1, 2, 3, 4, 65'000, 4'000'000'000}) {
      auto it = numbers.find(id);
      const double* found = table.find(id);
      ASSERT_EQ(found != nullptr, it != numbers.end()) << id;
      if (found) EXPECT_EQ(*found, it->second) << id;
    }
  }
}

// Another program writes the crawl this one shows (a run resumed or analysed
// there): the findings it writes reach the summary here.
TEST_F(IssueQueries, FindingsWrittenByAnotherProgramReachTheSummary) {
  auto shared = service::testing::crawl_written_elsewhere(*svc, "shared", core::default_crawl_config());
  ASSERT_TRUE(shared.crawl && shared.writer);
  auto count_of = [&](const std::string& id) -> std::uint64_t {
    auto summary = summarize_issues(*svc, *shared.crawl);
    EXPECT_TRUE(summary) << (summary ? "" : summary.error().message);
    if (!summary) return 0;
    for (const auto& f : summary->issues)
      if (f.id == id) return f.count;
    return 0;
  };
  for (const char* p : {"/a", "/b", "/c"}) ASSERT_TRUE(shared.writer->queue_page(html_page(kSite + p)));
  ASSERT_TRUE(shared.writer->queue_issues({issue("page_titles.missing", "/a")}));
  ASSERT_TRUE(shared.writer->flush());
  EXPECT_EQ(count_of("page_titles.missing"), 1u);
  EXPECT_EQ(count_of("page_titles.missing"), 1u);  // from the cache
  ASSERT_TRUE(shared.writer->queue_issues({issue("page_titles.missing", "/b"), issue("h1.missing", "/c")}));
  ASSERT_TRUE(shared.writer->flush());
  EXPECT_EQ(count_of("page_titles.missing"), 2u);
  EXPECT_EQ(count_of("h1.missing"), 1u);
}

TEST_F(IssueQueries, ASharesBaseIsTheUrlsItsFindingCanApplyTo) {
  // Two internal HTML pages, an internal image and five external URLs that
  // did not answer: more unreachable URLs than HTML pages.
  std::vector<core::PageRecord> pages = {html_page(kSite + "/a"), html_page(kSite + "/b"), html_page(kSite + "/i.png")};
  pages[2].resource_type = core::ResourceType::Image;
  std::vector<core::Issue> rows = {issue("security.http_urls", "/a"), issue("security.http_urls", "/b"),
                                   issue("security.http_urls", "/i.png"), issue("page_titles.missing", "/a"),
                                   issue("images.over_size", "/i.png")};
  for (int i = 0; i < 5; ++i) {
    auto out = html_page("https://gone" + std::to_string(i) + ".test/");
    out.is_internal = false;
    out.fetch.status = 0;
    pages.push_back(out);
    rows.push_back({"response_codes.no_response", out.url, std::nullopt});
  }
  // A log hit on a URL the crawl never saw counts beyond its base.
  for (const char* path : {"/x", "/y", "/z", "/w"}) rows.push_back(issue("logs.hit_not_in_crawl", path));
  auto crawl = crawl_with(*svc, "c", pages, rows);
  auto summary = summarize_issues(*svc, *crawl);
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->total_urls, 2u);
  std::map<std::string, double> shares;
  for (const auto& f : summary->issues) shares[f.id] = f.percent;
  EXPECT_EQ(shares, (std::map<std::string, double>{{"response_codes.no_response", 62.5},
                                                    {"security.http_urls", 100.0},
                                                    {"page_titles.missing", 50.0},
                                                    {"images.over_size", 100.0},
                                                    {"logs.hit_not_in_crawl", 100.0}}));

  for (const auto& [count, base, share] : std::vector<std::tuple<std::uint64_t, std::uint64_t, double>>{
           {1, 3, 33.33}, {2, 3, 66.67}, {1, 8, 12.5}, {0, 5, 0.0}, {7, 0, 0.0}, {3662, 527, 100.0}, {1, 100000, 0.0},
           // Exact halves go up, though their double is just below the half.
           {201, 20000, 1.01}, {1, 40000, 0.0}, {1, 20000, 0.01}, {1409, 40000, 3.52}})
    EXPECT_EQ(finding_share(count, base), share) << count << "/" << base;
}

TEST_F(IssueQueries, HealthScore) {
  // Five internal HTML pages, four of them with an error-class finding; one
  // more page whose finding only an exclusion hides, and notices that never count.
  std::vector<core::PageRecord> pages;
  for (const char* p : {"/1", "/2", "/3", "/4", "/5", "/wp-admin/6"}) pages.push_back(html_page(kSite + p));
  std::string error_id, notice_id;
  for (const auto& f : analysis::catalogue()) {
    if (f.is_issue && f.kind == analysis::FilterKind::Error && error_id.empty()) error_id = f.id;
    if (f.is_issue && f.kind == analysis::FilterKind::Notice && notice_id.empty()) notice_id = f.id;
  }
  auto crawl = crawl_with(*svc, "c", pages,
                          {issue(error_id, "/1"), issue(error_id, "/2"), issue(error_id, "/3"), issue(error_id, "/4"),
                           issue(error_id, "/wp-admin/6"), issue(notice_id, "/5")});
  // The excluded page still counts as an HTML page: the score is of the crawl.
  auto summary = health::compute_health_summary(*svc, *crawl);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->html_pages, 6u);
  EXPECT_EQ(summary->pages_with_errors, 4u);
  EXPECT_EQ(summary->score, 33);
  EXPECT_EQ(summary->grade, health::Grade::Poor);
  ASSERT_EQ(summary->pages_with_errors_by_tab.size(), 1u);
  EXPECT_EQ(summary->pages_with_errors_by_tab[0].second, 4u);
  EXPECT_EQ(*crawl->store->health_score(), (std::optional<core::HealthRecord>(core::HealthRecord{33, 6, 4})));

  struct Case {
    std::uint64_t pages, errors;
    std::uint8_t score;
    health::Grade grade;
  };
  for (auto c : std::vector<Case>{{0, 0, 100, health::Grade::Good},
                                  {5, 4, 20, health::Grade::Poor},
                                  {8, 1, 88, health::Grade::Good},
                                  {5, 5, 0, health::Grade::Poor},
                                  {5, 1, 80, health::Grade::Good},
                                  {100, 21, 79, health::Grade::Fair},
                                  {2, 1, 50, health::Grade::Fair},
                                  {100, 51, 49, health::Grade::Poor}}) {
    EXPECT_EQ(health::score_for(c.pages, c.errors), c.score) << c.pages << "/" << c.errors;
    EXPECT_EQ(health::grade_for(c.score), c.grade);
  }
}

// A page counts once in each tab whose errors it has, and once in all: two
// findings of one tab, or errors of two tabs, are still one page.
// The excluded URLs are found once for the findings and the health
// summaries: a changed pattern or a changed file finds them again.
TEST_F(IssueQueries, ExcludedUrlsFollowThePatternsAndTheFile) {
  std::string error_id;
  for (const auto& f : analysis::catalogue())
    if (f.is_issue && f.kind == analysis::FilterKind::Error && error_id.empty()) error_id = f.id;
  auto crawl = crawl_with(*svc, "c", {html_page(kSite + "/a"), html_page(kSite + "/b"), html_page(kSite + "/wp-admin/x")},
                          {issue(error_id, "/a"), issue(error_id, "/b"), issue(error_id, "/wp-admin/x")});
  auto figures = [&] {
    std::int64_t counted = -1;
    auto counts = issue_summary(*svc, *crawl);
    EXPECT_TRUE(counts) << (counts ? "" : counts.error().display());
    if (counts)
      for (const auto& c : *counts)
        if (c.issue_id == error_id) counted = c.count;
    auto health = health::compute_health_summary(*svc, *crawl);
    EXPECT_TRUE(health);
    return std::pair<std::int64_t, std::uint64_t>(counted, health ? health->pages_with_errors : 0);
  };
  EXPECT_EQ(figures(), (std::pair<std::int64_t, std::uint64_t>(2, 2)));
  EXPECT_EQ(figures(), (std::pair<std::int64_t, std::uint64_t>(2, 2)));

  ASSERT_TRUE(settings::update_settings(*svc, [](core::Settings& s) { s.issue_exclude_patterns = {"/wp-admin/", "/b$"}; }));
  EXPECT_EQ(figures(), (std::pair<std::int64_t, std::uint64_t>(1, 1)));

  // Written straight to the store, as another program would: only the file changes.
  ASSERT_TRUE(crawl->store->queue_page(html_page(kSite + "/wp-admin/y")));
  ASSERT_TRUE(crawl->store->queue_issues({issue(error_id, "/wp-admin/y")}));
  ASSERT_TRUE(crawl->store->flush());
  EXPECT_EQ(figures(), (std::pair<std::int64_t, std::uint64_t>(1, 1)));
}

TEST_F(IssueQueries, HealthScoreCountsEachPageOncePerTab) {
  std::vector<std::string> first_tab, other_tab;
  for (const auto& g : health::catalogue_groups()) {
    if (g.ids.size() >= 2 && first_tab.empty()) first_tab = {g.ids[0], g.ids[1]};
    else if (other_tab.empty()) other_tab = {g.ids[0]};
  }
  ASSERT_EQ(first_tab.size(), 2u);
  ASSERT_EQ(other_tab.size(), 1u);
  std::vector<core::PageRecord> pages;
  for (const char* p : {"/1", "/2", "/3", "/4", "/wp-admin/5"}) pages.push_back(html_page(kSite + p));
  auto crawl = crawl_with(*svc, "tabs", pages,
                          {issue(first_tab[0], "/1"), issue(first_tab[1], "/1"), issue(other_tab[0], "/1"),
                           issue(first_tab[0], "/2"), issue(other_tab[0], "/3"), issue(first_tab[1], "/wp-admin/5"),
                           issue(other_tab[0], "/wp-admin/5")});
  auto summary = health::compute_health_summary(*svc, *crawl);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->html_pages, 5u);
  EXPECT_EQ(summary->pages_with_errors, 3u);
  std::map<std::string, std::uint64_t> by_tab(summary->pages_with_errors_by_tab.begin(),
                                              summary->pages_with_errors_by_tab.end());
  EXPECT_EQ(by_tab.size(), 2u);
  for (const auto& [tab, n] : by_tab) EXPECT_EQ(n, 2u) << tab;
}

// A reader of a file that another handle writes (a crawl running in another
// process) gets the score; the file keeps the one its writer stored.
TEST_F(IssueQueries, HealthScoreOfAFileWrittenElsewhere) {
  std::string error_id;
  for (const auto& f : analysis::catalogue())
    if (f.is_issue && f.kind == analysis::FilterKind::Error && error_id.empty()) error_id = f.id;
  auto writing = crawl_with(*svc, "c", {html_page(kSite + "/1"), html_page(kSite + "/2")}, {issue(error_id, "/1")});
  const core::HealthRecord old_score{100, 1, 0};
  ASSERT_TRUE(writing->store->set_health_score(old_score));
  auto path = svc->data_dir() / "crawls" / "c.brinvalk";
  auto reading = crawls::register_open_crawl(*svc, path, *store::CrawlStore::open(path.string()));
  ASSERT_TRUE(reading) << reading.error().display();
  auto summary = health::compute_health_summary(*svc, **reading);
  ASSERT_TRUE(summary) << summary.error().display();
  EXPECT_EQ(summary->score, 50);
  EXPECT_FALSE((*reading)->store->has_writer());
  EXPECT_EQ(*writing->store->health_score(), std::optional<core::HealthRecord>(old_score));
}

TEST_F(IssueQueries, IssueViewExcludesFindingsAndDescribesPluginIssues) {
  std::string catalogue_issue, plain_filter;
  for (const auto& f : analysis::catalogue()) {
    if (f.is_issue && catalogue_issue.empty()) catalogue_issue = std::string(f.id);
    if (!f.is_issue && plain_filter.empty()) plain_filter = std::string(f.id);
  }
  const std::string excluded = kSite + "/wp-admin/", kept = kSite + "/a";
  std::vector<core::Issue> issues;
  for (const auto& url : {excluded, kept})
    for (const auto& id : {catalogue_issue, plain_filter, std::string("plugin.p.x")})
      issues.push_back(core::Issue{id, url, std::nullopt});
  auto crawl = crawl_with(*svc, "c", {html_page(excluded), html_page(kept)}, issues);
  crawl->plugin_db->store_issue_def(
      PluginIssueDef{"plugin.p.x", "p", analysis::FilterKind::Notice, analysis::FilterPriority::High, "D", "F"});

  auto view = plugin_data::issue_defs_for_crawl(*svc, *crawl);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->store, crawl->store);
  ASSERT_TRUE(view->exclusions.is_excluded(excluded));
  std::set<std::pair<std::string, std::string>> seen;
  auto listed = view->all_issues();
  ASSERT_TRUE(listed);
  for (const auto& i : *listed) seen.emplace(i.issue_id, i.url);
  std::set<std::pair<std::string, std::string>> want = {{plain_filter, excluded},
                                                        {catalogue_issue, kept},
                                                        {plain_filter, kept},
                                                        {"plugin.p.x", kept}};
  EXPECT_EQ(seen, want);
  // The walk without details (the change summary's) drops the same rows.
  std::set<std::pair<std::string, std::string>> paired;
  ASSERT_TRUE(view->for_each_issue_pair([&](const store::IssuePair& i) {
    paired.emplace(i.issue_id, i.url);
    return true;
  }));
  EXPECT_EQ(paired, want);
  std::size_t streamed = 0;
  ASSERT_TRUE(view->for_each_issue([&](const core::Issue&) { return ++streamed < 3; }));
  EXPECT_EQ(streamed, 3u);
  EXPECT_EQ(view->plugin_issue_def("plugin.p.x"), (store::PluginIssueDefinition{"D", "F", 1, 2}));
  EXPECT_FALSE(view->plugin_issue_def(catalogue_issue));
  EXPECT_FALSE(view->plugin_issue_def("plugin.p.unknown"));

  // Without a pattern the view answers the store's list as it is.
  view->exclusions = {};
  EXPECT_EQ(view->all_issues()->size(), issues.size());
}

TEST_F(IssueQueries, IssueReportOrdersRowsAndLabelsPluginFindings) {
  auto empty = crawl_with(*svc, "empty", {html_page(kSite + "/a")}, {});
  auto none = summarize_issues(*svc, *empty);
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_TRUE(none->issues.empty());
  EXPECT_EQ(std::tie(none->total_urls, none->error_count, none->notice_count, none->improvement_count),
            std::make_tuple(std::uint64_t{1}, std::uint64_t{0}, std::uint64_t{0}, std::uint64_t{0}));

  // Two errors of one priority and count come by id; a notice on more URLs
  // still follows them.
  std::vector<std::string> errors;
  std::string notice;
  for (const auto& f : analysis::catalogue()) {
    if (!f.is_issue || f.id.starts_with("logs.")) continue;
    if (f.kind == analysis::FilterKind::Error && f.priority == analysis::FilterPriority::High && errors.size() < 2)
      errors.emplace_back(f.id);
    if (f.kind == analysis::FilterKind::Notice && notice.empty()) notice = std::string(f.id);
  }
  ASSERT_EQ(errors.size(), 2u);
  ASSERT_FALSE(notice.empty());
  std::vector<core::PageRecord> pages;
  std::vector<core::Issue> rows;
  for (const char* p : {"/1", "/2", "/3"}) {
    pages.push_back(html_page(kSite + p));
    rows.push_back(issue(notice, p));
  }
  rows.push_back(issue(errors[1], "/1"));
  rows.push_back(issue(errors[0], "/2"));
  rows.push_back(issue("plugin.p.x", "/3"));
  auto crawl = crawl_with(*svc, "c", pages, rows);
  crawl->plugin_db->store_issue_def(PluginIssueDef{"plugin.p.x", "p", analysis::FilterKind::Improvement,
                                                   analysis::FilterPriority::Low, "Checked by p", "Fix it"});
  crawl->plugin_db->store_issue_def(PluginIssueDef{"plugin.p.unused", "p", analysis::FilterKind::Error,
                                                   analysis::FilterPriority::High, "never met", ""});
  auto summary = summarize_issues(*svc, *crawl);
  ASSERT_TRUE(summary) << summary.error().display();
  std::vector<std::string> order;
  for (const auto& f : summary->issues) order.push_back(f.id);
  auto sorted_errors = errors;
  std::sort(sorted_errors.begin(), sorted_errors.end());
  EXPECT_EQ(order, (std::vector<std::string>{sorted_errors[0], sorted_errors[1], notice, "plugin.p.x"}));
  ASSERT_EQ(summary->issues.size(), 4u);
  const auto& plugin = summary->issues[3];
  EXPECT_EQ(std::tie(plugin.tab, plugin.tab_label, plugin.filter, plugin.description, plugin.fix),
            std::make_tuple(std::string("plugins"), std::string("Plugins"), std::string("Checked by p"),
                            std::string("Checked by p"), std::string("Fix it")));
  EXPECT_EQ(plugin.plugin_id, std::optional<std::string>("p"));
  EXPECT_EQ(plugin.percent, 33.33);
  EXPECT_FALSE(summary->issues[0].plugin_id);
  EXPECT_EQ(std::tie(summary->error_count, summary->notice_count, summary->improvement_count),
            std::make_tuple(std::uint64_t{2}, std::uint64_t{1}, std::uint64_t{1}));
}

TEST_F(IssueQueries, ComparisonNamesTheChangesAndAlwaysCountsTwelve) {
  std::vector<core::PageRecord> pages = {html_page(kSite + "/a"), html_page(kSite + "/b")};
  auto before = crawl_with(*svc, "before", pages, {});
  auto same = compare_crawls(*before->store, *before->store);
  ASSERT_TRUE(same);
  EXPECT_TRUE(same->new_urls.empty() && same->removed_urls.empty() && same->changed.empty());
  EXPECT_EQ(same->unchanged, 2u);
  ASSERT_EQ(same->counts.size(), 12u);
  for (const auto& [name, n] : same->counts) EXPECT_EQ(n, 0u) << name;

  pages[0].data->titles = {"New title"};
  pages[0].data->h1 = {"New heading"};
  pages[1] = html_page(kSite + "/c");
  auto after = crawl_with(*svc, "after", pages, {});
  auto view = compare_crawls(*before->store, *after->store);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->new_urls, (std::vector<std::string>{kSite + "/c"}));
  EXPECT_EQ(view->removed_urls, (std::vector<std::string>{kSite + "/b"}));
  ASSERT_EQ(view->changed.size(), 1u);
  std::vector<std::string> fields;
  for (const auto& c : view->changed[0].changes) fields.push_back(c.field);
  EXPECT_EQ(fields, (std::vector<std::string>{"title_changed", "h1_changed"}));
  EXPECT_EQ(view->changed[0].changes[0].new_value, "New title");
  std::map<std::string, std::uint64_t> counts(view->counts.begin(), view->counts.end());
  EXPECT_EQ(counts["new_urls"], 1u);
  EXPECT_EQ(counts["title_changed"], 1u);
  EXPECT_EQ(counts["h1_changed"], 1u);
  EXPECT_EQ(view->counts[9].first, "inlinks_changed");
  EXPECT_EQ(view->counts[10].first, "outlinks_changed");
  EXPECT_EQ(view->counts[11].first, "structured_data_changed");
}

TEST_F(IssueQueries, PageCardsOnlyForIndexableInternalPagesUpToTheCap) {
  auto ok = html_page(kSite + "/ok");
  auto moved = html_page(kSite + "/moved");
  moved.fetch.status = 301;
  auto external = html_page("https://elsewhere.test/");
  external.is_internal = false;
  auto unparsed = html_page(kSite + "/raw");
  unparsed.data.reset();
  auto noindex = html_page(kSite + "/hidden");
  noindex.indexability = core::Indexability::NonIndexable;
  auto crawl = crawl_with(*svc, "c", {ok}, {});
  cards::PageCards out;
  for (const auto* p : {&moved, &external, &unparsed, &noindex, &ok})
    EXPECT_TRUE(cards::add_page_card(out, *crawl->store, *p));
  EXPECT_EQ(out.seen, 1u);
  ASSERT_EQ(out.cards.size(), 1u);
  EXPECT_EQ(out.cards[0].url, kSite + "/ok");

  out.seen = cards::kMaxPageCards;
  EXPECT_FALSE(cards::add_page_card(out, *crawl->store, ok));
  EXPECT_EQ(out.cards.size(), 1u);
}

TEST(Collectors, RowStepsFoldIntoPerUrlMaps) {
  cards::BotHitTotals totals;
  core::BotHit a{.url = "u", .bot_id = "gptbot", .hits = 5};
  core::BotHit b{.url = "u", .bot_id = "googlebot", .hits = 7};
  EXPECT_TRUE(cards::add_bot_hits(totals, a));
  EXPECT_TRUE(cards::add_bot_hits(totals, b));
  EXPECT_EQ(totals["u"], 12u);

  cards::PriorityValues values;
  cards::PriorityColumn column{"ga", 1};
  cards::take_priority_value(values, column, {"ga", "u1", 1, "3", 3.0});
  cards::take_priority_value(values, column, {"ga", "u2", 1, "n/a", std::nullopt});
  cards::take_priority_value(values, column, {"ga", "u3", 2, "9", 9.0});
  EXPECT_EQ(values, (cards::PriorityValues{{"u1", 3.0}}));
}

}  // namespace
}  // namespace brinvalk::service::queries
