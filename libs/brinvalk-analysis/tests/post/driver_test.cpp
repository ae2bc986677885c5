/*
 * Runs the post-crawl analysis on small crawls kept in a temporary file and checks what it leaves
 * behind: findings, page records, link opportunities and progress steps. A test fills the crawl,
 * calls run_post_analysis with the same store for both store arguments, then reads back through
 * the store or through a separate SQLite connection to the same path. That second connection sees
 * just the rows already in the file, which is why some tests flush before they use it. small_site
 * supplies pages whose findings are known in advance, and Progressed records the reported steps
 * for comparison.
 */
#include "brinvalk/analysis/post/driver.hpp"

#include <algorithm>

#include "brinvalk/store/schema.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "post_fixture.hpp"

namespace brinvalk::analysis::post {
namespace {

using testing::link;
using testing::page_record;

// Collects the steps a run reports. The function from callback() writes through this, so the
// object must stay where it is and outlive the run that uses the function.
struct Progressed {
  std::vector<std::pair<std::string, float>> steps;
  Progress callback() {
    return [this](std::string_view phase, float pct) { steps.emplace_back(std::string(phase), pct); };
  }
  // Folds neighbouring steps of one phase into one name: pages, pages, links gives pages, links. A
  // phase that came back later would be listed twice, so a wrong order shows up in a comparison.
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& [p, pct] : steps)
      if (out.empty() || out.back() != p) out.push_back(p);
    return out;
  }
};

// Flattens the stored findings to id|url|detail lines and sorts them, so that tests do not depend
// on the order the store returns. A missing detail and an empty one both become "-". The prefix
// narrows the list to ids that start with it.
std::vector<std::string> stored(store::CrawlStore& store, std::string_view prefix = "") {
  auto issues = store.all_issues();
  EXPECT_TRUE(issues);
  std::vector<std::string> out;
  for (const auto& i : *issues)
    if (i.issue_id.starts_with(prefix))
      out.push_back(i.issue_id + "|" + i.url + "|" + (i.detail && !i.detail->empty() ? *i.detail : "-"));
  std::sort(out.begin(), out.end());
  return out;
}

// Runs SQL on the crawl file through a connection of its own.
void exec(const std::string& path, const std::string& sql) {
  // A failed ASSERT here returns from this helper alone: the calling test is marked as failed but
  // goes on.
  auto c = store::sqlite::Connection::open(path, SQLITE_OPEN_READWRITE);
  ASSERT_TRUE(c);
  ASSERT_TRUE(c->exec(sql)) << sql;
}

std::int64_t count(const std::string& path, const std::string& sql) {
  auto c = store::sqlite::Connection::open(path, SQLITE_OPEN_READONLY);
  auto v = c->query_value<std::int64_t>(sql);
  // A failed query, or one without a value, gives -1. No COUNT can return that, so it cannot pass
  // for an expected 0.
  return v && *v ? **v : -1;
}

core::CrawlConfig config() {
  core::CrawlConfig c;
  c.start_urls = {"https://s.com/"};
  return c;
}

// Four pages with known outcomes: a and b share a content hash, the home page holds the
// misspelling "teh", and /shoes has "red shoes" in its title and h1 while other texts mention it.
// The links matter as much: a links to /shoes already, and b is listed in the sitemap while /shoes
// is not.
void small_site(testing::TempCrawl& crawl) {
  const std::string text = "Fresh red shoes for every season and every road you walk down.";
  auto home = page_record("https://s.com/", "Welcome. Buy red shoes here, and teh best socks.", 0);
  home.data->titles = {"Home of shoes"};
  crawl.add(home);
  for (std::string p : {"a", "b"}) {
    auto r = page_record("https://s.com/" + p, text);
    r.data->titles = {"Red shoes"};
    r.data->content_hash = "same";
    crawl.add(r);
  }
  auto shoes = page_record("https://s.com/shoes", "All sorts of shoes.");
  shoes.data->titles = {"Red shoes | Shop"};
  shoes.data->h1 = {"Red shoes"};
  crawl.add(shoes);
  crawl.add({link("https://s.com/", "https://s.com/a"), link("https://s.com/", "https://s.com/b"),
             link("https://s.com/a", "https://s.com/shoes"), link("https://sitemap/s.xml", "https://s.com/b",
                                                                   core::LinkKind::Sitemap)});
}

TEST(PostAnalysis, WholeRun) {
  testing::TempCrawl crawl(config());
  small_site(crawl);
  // A finding of an earlier run under a post-crawl prefix, and a page rule's.
  ASSERT_TRUE(crawl.store().queue_issues({{"sitemaps.in_sitemap", "https://s.com/gone", std::nullopt},
                                          {"page_titles.over_chars", "https://s.com/a", "70 characters"}}));
  Progressed progress;
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), config(), progress.callback()));

  EXPECT_EQ(progress.phases(), (std::vector<std::string>{"pages", "links", "duplicates", "structure", "opportunities",
                                                          "pages-write", "issues", "done"}));
  // Starts below 0 so that the first step, at 0 percent, passes. Equal neighbours are allowed,
  // falling ones are not.
  float last = -1;
  for (const auto& [phase, pct] : progress.steps) {
    EXPECT_GE(pct, last) << phase;
    last = pct;
  }
  EXPECT_EQ(progress.steps.back(), (std::pair<std::string, float>{"done", 100.0f}));

  // Kept as the reference for the second run further down, which must produce the same lines.
  const auto all = stored(crawl.store());
  auto has = [&](const std::string& line) { return std::find(all.begin(), all.end(), line) != all.end(); };
  // The run replaces findings under its own ids: the page rule's line survives, while the sitemap
  // line for a URL that is not in the crawl goes.
  EXPECT_TRUE(has("page_titles.over_chars|https://s.com/a|70 characters"));
  EXPECT_FALSE(has("sitemaps.in_sitemap|https://s.com/gone|-"));
  EXPECT_TRUE(has("content.spelling_errors|https://s.com/|teh"));
  EXPECT_TRUE(has("content.exact_duplicates|https://s.com/b|same content as https://s.com/a"));
  EXPECT_TRUE(has("sitemaps.in_sitemap|https://s.com/b|-"));
  EXPECT_TRUE(has("sitemaps.not_in_sitemap|https://s.com/shoes|-"));
  // Page a has the phrase in its text too, but it links to /shoes already and so is not counted as
  // an opportunity.
  EXPECT_TRUE(has("links.internal_link_opportunities|https://s.com/shoes|1 page(s) mention \"red shoes\" without linking"));
  EXPECT_EQ(count(crawl.path(), "SELECT COUNT(*) FROM link_opportunities"), 1);

  auto b = crawl.store().page_record_by_url("https://s.com/b");
  ASSERT_TRUE(b && *b);
  // One inlink, from the home page: the sitemap's link to b sets in_sitemap and is not counted
  // here.
  EXPECT_EQ((*b)->inlinks, 1u);
  EXPECT_TRUE((*b)->in_sitemap);
  EXPECT_EQ((*b)->duplicate_of, "https://s.com/a");
  EXPECT_TRUE((*b)->link_score);
  auto shoes = crawl.store().page_record_by_url("https://s.com/shoes");
  EXPECT_EQ((*shoes)->main_keyword, "red shoes");
  EXPECT_EQ((*shoes)->link_score, 100.0);

  // A second run derives the same values and writes no page again.
  exec(crawl.path(), "CREATE TABLE rewrites(n); CREATE TRIGGER count_rewrites AFTER INSERT ON page_blobs "
                     "BEGIN INSERT INTO rewrites VALUES(1); END;");
  // The trigger was added after the first run, so it counts the page blobs inserted by this one. 0
  // rows means no record was stored again although all values were derived anew. The null progress
  // function shows that reporting is optional.
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), config(), nullptr));
  EXPECT_EQ(count(crawl.path(), "SELECT COUNT(*) FROM rewrites"), 0);
  // Clearing and writing again must neither lose a finding nor store it twice.
  EXPECT_EQ(stored(crawl.store()), all);

  // A duplicate that is gone is cleared from the record.
  auto a = page_record("https://s.com/a", "Different words now, nothing like the other page at all.");
  // Page b keeps the hash "same", but no other page has it any more. Its duplicate_of must go
  // although b itself was not stored again, so the write-back has to clear old values as well as
  // set new ones.
  a.data->content_hash = "other";
  ASSERT_TRUE(crawl.store().queue_page(a));
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), config(), nullptr));
  EXPECT_FALSE((*crawl.store().page_record_by_url("https://s.com/b"))->duplicate_of);
}

// The store's sort indexes of the columns the write-back leaves alone are
// made before it: a column it writes must be named as written.
TEST(PostAnalysis, WritesOnlyTheColumnsItNamesAsWritten) {
  // A name here that the store does not know would match no column, so each one is looked up among
  // the store's columns first.
  for (auto name : kWrittenPageColumns)
    EXPECT_TRUE(std::any_of(store::kPageColumns.begin(), store::kPageColumns.end(), [&](const auto& c) {
      return c.name == name;
    })) << name;
  testing::TempCrawl crawl(config());
  small_site(crawl);
  // Adds a page that is not indexable and has a title and a description, so that the columns
  // filled from the crawl hold values that a careless write-back could change.
  auto title = page_record("https://s.com/long", "Words enough to read and to score for readability here.");
  title.data->titles = {"A title long enough to be measured in pixels"};
  title.data->meta_descriptions = {"A description to be measured in pixels too"};
  title.indexability = core::Indexability::NonIndexable;
  crawl.add(title);
  // The copy below is made on another connection, which would miss pages still queued in the
  // store.
  ASSERT_TRUE(crawl.store().flush());
  exec(crawl.path(), "CREATE TABLE before_run AS SELECT * FROM pages");
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), config(), nullptr));
  ASSERT_TRUE(crawl.store().flush());
  std::vector<std::string> changed;
  for (const auto& c : store::kPageColumns) {
    const std::string col(c.name);
    // IS NOT treats NULL as a value: a column going from NULL to 3 counts as changed, where <>
    // would give NULL and miss it. Rows are paired by id, so a page whose id changed would drop
    // out of the comparison.
    if (count(crawl.path(),
              "SELECT COUNT(*) FROM pages p JOIN before_run b ON b.id=p.id WHERE b." + col + " IS NOT p." + col) > 0)
      changed.push_back(col);
  }
  // Without this floor, a run that changed nothing would pass the loop below.
  EXPECT_GE(changed.size(), 4u);
  // Checked one way: a changed column must be named, but a named column need not change on a crawl
  // this small.
  for (const auto& col : changed)
    EXPECT_NE(std::find(kWrittenPageColumns.begin(), kWrittenPageColumns.end(), col), kWrittenPageColumns.end()) << col;
}

TEST(PostAnalysis, EmptyCrawlStillClearsTheOldFindings) {
  testing::TempCrawl crawl;
  std::vector<core::Issue> old;
  // One old finding for each id the analysis owns, so that an id it forgets to clear shows up in
  // the result.
  for (auto id : kPostIssueIds) old.push_back({std::string(id), "https://s.com/x", "old"});
  // An id outside that list, which has to survive the run.
  old.push_back({"page_titles.missing", "https://s.com/x", std::nullopt});
  ASSERT_TRUE(crawl.store().queue_issues(old));
  // The opportunities are replaced as a whole: a run that finds none must leave the table empty,
  // not skip the write.
  ASSERT_TRUE(crawl.store().replace_link_opportunities({{"https://s.com/x", "https://s.com/y", "k", "a", "c", false}}));
  Progressed progress;
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), {}, progress.callback()));
  EXPECT_EQ(stored(crawl.store()), std::vector<std::string>{"page_titles.missing|https://s.com/x|-"});
  EXPECT_EQ(count(crawl.path(), "SELECT COUNT(*) FROM link_opportunities"), 0);
  // With no pages there are no steps in between, which leaves the start of each phase: the links
  // have the range from 25 to 50, the page write the one from 75 to 95.
  EXPECT_EQ(progress.steps,
            (std::vector<std::pair<std::string, float>>{{"pages", 0},
                                                        {"links", 25},
                                                        {"duplicates", 50},
                                                        {"structure", 65},
                                                        {"opportunities", 66},
                                                        {"pages-write", 75},
                                                        {"issues", 95},
                                                        {"done", 100}}));
}

// Enough pages for two progress steps in each of the two passes.
TEST(PostAnalysis, ProgressEvery2048Pages) {
  testing::TempCrawl crawl;
  // 4100 is 2 * 2048 + 4: steps fall at 2048 and 4096 pages, and the last four pages add none.
  const int n = 4100;
  for (int i = 0; i < n; ++i) crawl.add(page_record("https://s.com/p" + std::to_string(i)));
  Progressed progress;
  ASSERT_TRUE(run_post_analysis(crawl.store(), crawl.store(), {}, progress.callback()));
  // Float, because the steps are compared exactly with what the run computes. 2048 / 4100 * 25 is
  // about 12.49, and 75 + 20 * 2048 / 4100 about 84.99.
  const float f = static_cast<float>(n);
  EXPECT_EQ(progress.steps, (std::vector<std::pair<std::string, float>>{{"pages", 0},
                                                                       {"pages", 2048 / f * 25},
                                                                       {"pages", 4096 / f * 25},
                                                                       {"links", 25},
                                                                       {"duplicates", 50},
                                                                       {"structure", 65},
                                                                       {"opportunities", 66},
                                                                       {"pages-write", 75},
                                                                       {"pages-write", 75 + 20 * 2048 / f},
                                                                       {"pages-write", 75 + 20 * 4096 / f},
                                                                       {"issues", 95},
                                                                       {"done", 100}}));
}

// A store that refuses a page row fails the analysis with its message and
// keeps the findings of before, whether the refusal comes with the last
// write or from the write-back's own thread while the pass goes on (more
// pages than one of the store's batches).
TEST(PostAnalysis, AFailedPageWriteKeepsTheEarlierFindings) {
  for (int pages : {0, 2500}) {
    SCOPED_TRACE(pages);
    testing::TempCrawl crawl(config());
    small_site(crawl);
    std::vector<core::Link> links;
    for (int i = 0; i < pages; ++i) {
      crawl.add(page_record("https://s.com/p" + std::to_string(i)));
      links.push_back(link("https://s.com/", "https://s.com/p" + std::to_string(i)));
    }
    if (!links.empty()) crawl.add(links);
    ASSERT_TRUE(crawl.store().queue_issues({{"sitemaps.in_sitemap", "https://s.com/gone", std::nullopt}}));
    // Puts the crawl's own rows in the file first. Still queued, they would meet the trigger below
    // themselves, before the analysis had anything to write.
    ASSERT_TRUE(crawl.store().flush());
    exec(crawl.path(),
         "CREATE TRIGGER refuse AFTER INSERT ON page_blobs BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
    Progressed progress;
    const auto st = run_post_analysis(crawl.store(), crawl.store(), config(), progress.callback());
    ASSERT_FALSE(st);
    // The text raised by the trigger must come through in the error, whatever else the display
    // puts around it.
    EXPECT_NE(st.error().display().find("disk says no"), std::string::npos) << st.error().display();
    // Refused on the way, the pass stops there: the findings are never written.
    const auto phases = progress.phases();
    // With no extra pages the refusal comes with the last write, after the issues phase was
    // announced once. With 2500 it arrives during the page write, so that phase is not reached.
    EXPECT_EQ(std::count(phases.begin(), phases.end(), "issues"), pages ? 0 : 1);
    EXPECT_NE(phases.back(), "done");
    exec(crawl.path(), "DROP TRIGGER refuse");
    // One line proves two things: the old finding was not cleared, and the new sitemap findings,
    // such as the one for b, were not stored either.
    EXPECT_EQ(stored(crawl.store(), "sitemaps."), std::vector<std::string>{"sitemaps.in_sitemap|https://s.com/gone|-"});
  }
}

}  // namespace
}  // namespace brinvalk::analysis::post
