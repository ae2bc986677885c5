// The small steps of the background jobs and the list rules around them:
// tables per rule, then one real crawl of a loopback shop.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "brinvalk/analysis/catalogue.hpp"
#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/ai_fix.hpp"
#include "brinvalk/service/analyses.hpp"
#include "brinvalk/service/card_copy.hpp"
#include "brinvalk/service/cards.hpp"
#include "brinvalk/service/collectors.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/open_crawls.hpp"
#include "brinvalk/service/crawl_tasks.hpp"
#include "brinvalk/service/data_import.hpp"
#include "brinvalk/service/health.hpp"
#include "brinvalk/store/sqlite/connection.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// White space is judged by Unicode, not ASCII alone: U+00A0 and U+3000 count as blank too. Of the
// six entries only the fourth and fifth stay, in their order, and the leading space of the fourth
// is kept because the step drops entries and does not trim them.
TEST(JobSteps, BlankStartUrls) {
  std::vector<std::string> urls = {"", "   ", "\u00a0", " https://a.test/", "https://b.test/", "\t\u3000"};
  crawls::drop_blank_urls(urls);
  EXPECT_EQ(urls, (std::vector<std::string>{" https://a.test/", "https://b.test/"}));
  // A list of nothing but blanks ends up empty; no blank entry is left as a placeholder.
  std::vector<std::string> blank = {"", "   ", "\u00a0"};
  crawls::drop_blank_urls(blank);
  EXPECT_TRUE(blank.empty());
}

// Paths are compared as text, component by component, without asking the file system. Doubled
// slashes, an inner "." and a trailing slash make no difference. A ".." is not resolved, letter
// case counts, and a relative path never equals an absolute one, so those entries stay in the
// list.
TEST(JobSteps, RecentCrawlPathsCompareByTheirComponents) {
  const fs::path deleted = "/data/crawls/a.brinvalk";
  struct Case {
    const char* entry;
    bool removed;
  };
  for (auto c : std::vector<Case>{{"/data/crawls/a.brinvalk", true},
                                  {"/data/crawls/a.brinvalk/", true},
                                  {"/data//crawls/a.brinvalk", true},
                                  {"/data/./crawls/a.brinvalk", true},
                                  {"/data/x/../crawls/a.brinvalk", false},
                                  {"data/crawls/a.brinvalk", false},
                                  {"/data/crawls/A.brinvalk", false},
                                  {"/data/crawls/b.brinvalk", false}}) {
    // The entry stands twice so that a removal has to take every copy: three entries become one,
    // where dropping just the first match would leave two. The unrelated path in front must
    // survive in both outcomes.
    std::vector<fs::path> recent = {"/other.brinvalk", c.entry, c.entry};
    settings::forget_recent_crawl(recent, deleted);
    EXPECT_EQ(recent.size(), c.removed ? 1u : 3u) << c.entry;
    EXPECT_EQ(recent.front(), "/other.brinvalk");
  }
  // A leading "./" still counts as a component, while a "." further inside the path does not. The
  // two lines pin that difference.
  EXPECT_FALSE(settings::same_path_text("./a", "a"));
  EXPECT_TRUE(settings::same_path_text("a/./b", "a/b"));
}

// A finding is carried over when its rule is an issue in the catalogue. Plain filters are dropped,
// and so are rules the catalogue does not know.
TEST(JobSteps, OnlyIssueRulesAreCarriedIntoANewCrawl) {
  std::string issue, plain;
  // Both ids are taken from the catalogue itself, the first of each kind, so the test does not
  // depend on how a particular rule is classified.
  for (const auto& f : analysis::catalogue()) {
    if (f.is_issue && issue.empty()) issue = f.id;
    if (!f.is_issue && plain.empty()) plain = f.id;
  }
  std::vector<store::AcceptedFinding> found(4);
  found[0].rule = plain;
  found[1].rule = issue;
  found[2].rule = "no.such_rule";
  found[3].rule = issue;
  // The two kept findings share one rule; the URL on the last one tells them apart. After the call
  // it must sit at index 1, which shows that the survivors keep their order.
  found[3].url = "https://a.test/";
  crawls::retain_issue_rules(found);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].rule, issue);
  EXPECT_EQ(found[1].url, "https://a.test/");
}

TEST(JobSteps, CrawlFileListingAndItsOrder) {
  TempDir dir;
  // Only the last extension counts, and in lower case. ".brinvalk" is a bare dot name without an
  // extension, "b.brinvalk.bak" ends in another one, and "e.BRINVALK" differs in case, so of these
  // six names a and c are left.
  for (const char* name : {"a.brinvalk", ".brinvalk", "b.brinvalk.bak", "c.brinvalk", "d.txt", "e.BRINVALK"})
    testing::write_text(dir / name, "x");
  fs::create_directories(dir / "folder.brinvalk");
  auto set_time = [&](const char* name, std::int64_t secs, long nanos) {
    // UTIME_OMIT leaves the access time alone; only the second entry, the modification time, is
    // set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), nanos}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  };
  // The two files share the second 1000 and differ only in nanoseconds, 100 against 900. A sort
  // that looked at whole seconds would see a tie and could put a.brinvalk first.
  set_time("a.brinvalk", 1000, 100);
  set_time("c.brinvalk", 1000, 900);
  set_time("folder.brinvalk", 500, 0);
  auto files = crawls::crawl_file_entries(dir.path());
  crawls::sort_files_newest_first(files);
  std::vector<std::string> names;
  for (const auto& f : files) names.push_back(f.path.filename().string());
  // A folder named like a crawl file is the store's to refuse, as the listing does.
  EXPECT_EQ(names, (std::vector<std::string>{"c.brinvalk", "a.brinvalk", "folder.brinvalk"}));
  // The time arrives with its nanoseconds intact, not rounded to the second.
  EXPECT_EQ(files[1].mtime, (FileTime{1000, 100}));
  // A folder that does not exist gives an empty list and no error, so a caller need not test for
  // it first.
  EXPECT_TRUE(crawls::crawl_file_entries(dir / "missing").empty());
}

// A crawl's write-ahead log dates it only when it holds writes: the empty
// one a reader leaves behind does not make an old crawl the newest.
TEST(JobSteps, CrawlFileListingDatesACrawlByItsLogOnlyWhenTheLogHoldsWrites) {
  TempDir dir;
  auto set_time = [&](const std::string& name, std::int64_t secs) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, 0), 0);
  };
  for (const char* name : {"old.brinvalk", "read.brinvalk", "open.brinvalk"}) testing::write_text(dir / name, "x");
  set_time("old.brinvalk", 1000);
  set_time("read.brinvalk", 1000);
  set_time("open.brinvalk", 1000);
  // Both logs get times later than their crawl files, and they differ in content: the one beside
  // read.brinvalk has zero bytes, the one beside open.brinvalk has six.
  testing::write_text(dir / "read.brinvalk-wal", "");
  testing::write_text(dir / "open.brinvalk-wal", "frames");
  // The times are set after the writes, because writing a file moves its modification time to the
  // present.
  set_time("read.brinvalk-wal", 5000);
  set_time("open.brinvalk-wal", 4000);
  auto files = crawls::crawl_file_entries(dir.path());
  std::map<std::string, std::int64_t> seen;
  for (const auto& f : files) seen[f.path.filename().string()] = f.mtime.secs;
  // Only open.brinvalk takes its log's time, 4000. The empty log's 5000 is ignored and
  // read.brinvalk stays at 1000, as does the crawl without a log. The map also shows that the
  // "-wal" files are no entries of their own.
  EXPECT_EQ(seen, (std::map<std::string, std::int64_t>{{"old.brinvalk", 1000}, {"open.brinvalk", 4000}, {"read.brinvalk", 1000}}));
}

TEST(JobSteps, CrawlFileListingTestsNamesByTheirLastDotAndLinksByThemselves) {
  TempDir dir;
  // Two of these names pass: "x.y.brinvalk" and ".old.brinvalk", whose last dot is followed by
  // exactly the extension. In "site.brinvalk-wal" the extension is the longer "brinvalk-wal",
  // "ends." has an empty one, and "brinvalk" has no dot at all.
  for (const char* name : {"x.y.brinvalk", ".old.brinvalk", "site.brinvalk-wal", "site.brinvalk-shm",
                           "site.brinvalk-plugins.db", "site.Brinvalk", "ends.", "brinvalk"})
    testing::write_text(dir / name, "x");
  testing::write_text(dir / "target.db", "x");
  ASSERT_EQ(::symlink((dir / "target.db").c_str(), (dir / "live.brinvalk").c_str()), 0);
  // The target is never created, so anything that follows this link finds no file.
  ASSERT_EQ(::symlink((dir / "gone.db").c_str(), (dir / "dangling.brinvalk").c_str()), 0);
  auto own_time = [&](const char* name, std::int64_t secs) {
    struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(secs), 7}};
    // AT_SYMLINK_NOFOLLOW stamps the link itself. Without it the call for live.brinvalk would
    // overwrite the time of target.db, and the one for dangling.brinvalk would fail because its
    // target is missing.
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  };
  // The target is made far newer than its link, 9000 against 400. Either time would sort
  // live.brinvalk first, so the check below compares the seconds as well as the order.
  own_time("target.db", 9000);
  own_time("live.brinvalk", 400);
  own_time("dangling.brinvalk", 300);
  own_time("x.y.brinvalk", 200);
  own_time(".old.brinvalk", 100);
  auto files = crawls::crawl_file_entries(dir.path());
  crawls::sort_files_newest_first(files);
  std::vector<std::pair<std::string, std::int64_t>> seen;
  for (const auto& f : files) seen.emplace_back(f.path.filename().string(), f.mtime.secs);
  // A link's own time, not its target's; a dangling one is listed too.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::int64_t>>{
                      {"live.brinvalk", 400}, {"dangling.brinvalk", 300}, {"x.y.brinvalk", 200}, {".old.brinvalk", 100}}));
  // A relative folder gives relative paths.
  const auto relative = fs::relative(dir.path());
  // The check on the paths means something only when the folder really is given in relative form.
  ASSERT_TRUE(relative.is_relative());
  auto listed = crawls::crawl_file_entries(relative);
  ASSERT_EQ(listed.size(), 4u);
  // Entries are built on the folder as the caller wrote it; it is not turned into an absolute path
  // on the way.
  EXPECT_EQ(listed.front().path.parent_path(), relative);

  // Crawls sort by their creation time, seconds first and then nanoseconds. "late" beats "early"
  // within the second 100, by 700 million nanoseconds to 200 million.
  std::vector<crawls::CrawlListEntry> crawls(4);
  crawls[0].name = "early";
  crawls[0].created = {100, 200'000'000};
  crawls[1].name = "late";
  crawls[1].created = {100, 700'000'000};
  // The same time as "early" to the nanosecond. Equal crawls keep the order they came in, so index
  // 0 stays ahead of index 2 and the list does not jump about between two calls.
  crawls[2].name = "tie";
  crawls[2].created = {100, 200'000'000};
  crawls[3].name = "new";
  crawls[3].created = {200, 0};
  crawls::sort_crawls_newest_first(crawls);
  std::vector<std::string> order;
  for (const auto& c : crawls) order.push_back(c.name);
  EXPECT_EQ(order, (std::vector<std::string>{"new", "late", "early", "tie"}));
}

// A crawl file that keeps no creation time of its own (an older or a damaged
// one): every listing and status of the open crawl dates it by its file, the
// same way.
TEST(JobSteps, AnUndatedOpenCrawlIsDatedByItsFileEverywhere) {
  TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  const fs::path path = svc->data_dir() / "crawls" / "undated.brinvalk";
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(store::CrawlStore::create(path.string(), core::default_crawl_config()));
  {
    // The creation time is deleted through a plain SQLite connection, beneath the crawl store. The
    // enclosing block closes that connection before the service opens the file.
    auto c = store::sqlite::Connection::open(path.string(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(c);
    ASSERT_TRUE(c->exec("DELETE FROM meta WHERE key='created_at'"));
  }
  core::async::Runtime rt{{.worker_threads = 1, .blocking_threads = 2}};
  // Two results are nested here: value() unwraps what block_on returns, and the id inside still
  // carries the service's own error, which the next line tests.
  auto id = rt.block_on(crawls::open_crawl(svc, path)).value();
  ASSERT_TRUE(id) << id.error().display();
  auto summary = rt.block_on(crawls::summarize_open_crawl(*crawls::get_open_crawl(*svc, *id))).value();
  ASSERT_TRUE(summary);
  // The creation time is optional in the summary. Without this check two empty values would
  // compare equal below and the test would pass on nothing.
  ASSERT_TRUE(summary->created);
  // With the stored time gone, the summary must give the date that file_created_datetime reads
  // from the file.
  EXPECT_EQ(summary->created, crawls::file_created_datetime(path));
  auto listed = rt.block_on(crawls::list_crawls(svc)).value();
  ASSERT_TRUE(listed);
  // The crawl is open and also lies in the data folder's crawls directory, yet it has to appear
  // once, marked as open.
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE((*listed)[0].open);
  // The listing must agree with the summary exactly. Each of them finds the fallback date through
  // its own call, so this is the line that notices when one is changed alone.
  EXPECT_EQ((*listed)[0].created, *summary->created);
}

TEST(JobSteps, HealthGroupsOfTheCatalogue) {
  // A tab whose findings are only notices or improvements forms no group.
  std::set<analysis::TabId> with_errors, tabs;
  // The expected tabs are worked out from the catalogue: a tab counts once it has a finding that
  // is both an issue and an error. Tabs of every kind are gathered beside them to test the
  // negative case.
  for (const auto& f : analysis::catalogue()) {
    tabs.insert(f.tab);
    if (f.is_issue && f.kind == analysis::FilterKind::Error) with_errors.insert(f.tab);
  }
  auto groups = health::catalogue_groups();
  // One group for each tab with errors. A new tab in the catalogue needs no change here.
  EXPECT_EQ(groups.size(), with_errors.size());
  for (auto tab : tabs) {
    if (!with_errors.contains(tab)) {
      EXPECT_TRUE(health::tab_error_ids(tab).empty());
    }
  }
  auto titles = health::tab_error_ids(analysis::TabId::PageTitles);
  // The rule above would also hold if the error list were empty everywhere, so one known id is
  // looked up by name.
  EXPECT_NE(std::find(titles.begin(), titles.end(), "page_titles.missing"), titles.end());
  // The groups are flattened in their order, and the ids of each keep theirs.
  auto all = health::all_error_ids({{"a", {"x", "y"}}, {"b", {"z"}}});
  EXPECT_EQ(all, (std::vector<std::string>{"x", "y", "z"}));
}

TEST(JobSteps, HealthScoreRoundsHalvesUp) {
  // 47 affected out of 200 leaves 153, which is 76.5 percent; the half goes up to 77. Cutting it
  // off or rounding to the even number would give 76.
  EXPECT_EQ(health::score_for(200, 47), 77);
  EXPECT_EQ(health::grade_for(77), health::Grade::Fair);
  // An empty crawl scores 100. Zero pages must not end in a division by zero or in the worst
  // grade.
  EXPECT_EQ(health::score_for(0, 0), 100);
}

// HTML counts as stored when there is text to work with, in the body or in the rendering, and that
// text is valid UTF-8.
TEST(JobSteps, StoredHtml) {
  struct Case {
    const char* name;
    std::optional<store::PageHtml> html;
    bool has;
  };
  // An empty rendering is no better than none, but a rendering with text makes up for an empty
  // body. In the last row the byte E9 stands alone before "<", which is not valid UTF-8, so the
  // page counts as having no HTML although bytes were kept.
  for (const auto& c : std::vector<Case>{{"nothing kept", std::nullopt, false},
                                         {"empty body", store::PageHtml{"", std::nullopt}, false},
                                         {"empty rendering", store::PageHtml{"", std::string()}, false},
                                         {"rendering only", store::PageHtml{"", std::string("<p>x</p>")}, true},
                                         {"UTF-8 body", store::PageHtml{"<p>caf\xc3\xa9</p>", std::nullopt}, true},
                                         {"Latin-1 body", store::PageHtml{"<p>caf\xe9</p>", std::nullopt}, false}}) {
    EXPECT_EQ(cards::has_stored_html(c.html), c.has) << c.name;
  }
}

// One entry per finding of the URL: details merged, plain filters and
// unknown ids left out.
TEST(JobSteps, FixPromptMergesTheDetailsOfOneFinding) {
  TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  const std::string url = "https://site.test/";
  // Four findings share one rule and URL and differ in their details, one of them only spaces.
  // They are given out of order, so that the order in the prompt has to come from somewhere other
  // than the insertion.
  auto crawl = testing::crawl_with(*svc, "c", {testing::html_page(url)},
                                   {{"page_titles.missing", url, "c"},
                                    {"page_titles.missing", url, "ab"},
                                    {"page_titles.missing", url, "  "},
                                    {"page_titles.missing", url, "b"},
                                    {"links.to_client_error", url, "https://site.test/gone1"},
                                    {"links.to_client_error", url, "https://site.test/gone"},
                                    {"internal.html", url, "plain"},
                                    {"plugin.p.blank", url, std::nullopt},
                                    {"no_such.finding", url, "unknown"}});
  // The description is white space, not empty, so the fallback to the id has to look past blanks.
  // The definition lives in the plugin database, apart from the built-in catalogue.
  crawl->plugin_db->store_issue_def(
      {"plugin.p.blank", "p", analysis::FilterKind::Notice, analysis::FilterPriority::Low, " \t ", "Fix it"});
  auto prompt = exports::ai_fix_prompt(*svc, *crawl, url);
  ASSERT_TRUE(prompt) << prompt.error().message;
  // Stored in detail order; the blank one adds nothing. A detail that an
  // earlier one contains is still its own: "b" beside "ab", a broken link to
  // "/gone" beside one to "/gone1".
  EXPECT_NE(prompt->find("- **Detail:** ab; b; c\n"), std::string::npos) << *prompt;
  // "/gone" is the start of "/gone1". Looking for a detail by substring in the text merged so far
  // would lose it whenever the longer one came first.
  EXPECT_NE(prompt->find("- **Detail:** https://site.test/gone; https://site.test/gone1\n"), std::string::npos)
      << *prompt;
  EXPECT_EQ(prompt->find("`internal.html`"), std::string::npos) << *prompt;
  EXPECT_EQ(prompt->find("no_such.finding"), std::string::npos) << *prompt;
  // A plugin finding without a description goes by its id.
  EXPECT_NE(prompt->find("#### plugin.p.blank\n"), std::string::npos) << *prompt;
  // A URL the crawl does not hold is no error: the call succeeds and the prompt simply has no
  // finding headings.
  auto none = exports::ai_fix_prompt(*svc, *crawl, "https://site.test/unknown");
  ASSERT_TRUE(none);
  EXPECT_EQ(none->find("####"), std::string::npos) << *none;
}

// The return value is true for kept and skipped properties alike. It does not say whether one was
// kept; only the list does.
TEST(JobSteps, AcceptedPropertiesAloneAreCopied) {
  std::vector<core::CardProperty> kept;
  for (auto status : {core::CardPropertyStatus::Proposed, core::CardPropertyStatus::Accepted,
                      core::CardPropertyStatus::Rejected, core::CardPropertyStatus::Stale}) {
    core::CardProperty p;
    // The key carries the status number, so the four properties have different keys and none can
    // be dropped as a duplicate of another.
    p.key = "k" + std::to_string(static_cast<int>(status));
    p.status = status;
    EXPECT_TRUE(cards::keep_accepted_property(kept, p));
  }
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].status, core::CardPropertyStatus::Accepted);
}

TEST(JobSteps, ImportPreviewGrid) {
  std::vector<std::vector<std::string>> rows;
  for (int i = 0; i < 12; ++i) rows.push_back({"u" + std::to_string(i), "x"});
  // Twelve rows are cut to the preview limit of five. The next line gives three rows and gets
  // three back, since short input is not filled up with blank rows.
  EXPECT_EQ(import::preview_rows(rows, import::kPreviewRows, 2).size(), 5u);
  EXPECT_EQ(import::preview_rows(std::span(rows).first(3), import::kPreviewRows, 2).size(), 3u);
  // Each row is brought to the asked width of four: the pair gains two empty cells, the row of six
  // loses its last two, and an empty row turns into four empty cells. Whoever draws the grid can
  // index every row alike.
  const std::vector<std::vector<std::string>> ragged = {{"a", "b"}, {"1", "2", "3", "4", "5", "6"}, {}};
  auto grid = import::preview_rows(ragged, 5, 4);
  ASSERT_EQ(grid.size(), 3u);
  EXPECT_EQ(grid[0], (std::vector<std::string>{"a", "b", "", ""}));
  EXPECT_EQ(grid[1], (std::vector<std::string>{"1", "2", "3", "4"}));
  EXPECT_EQ(grid[2], (std::vector<std::string>{"", "", "", ""}));
  EXPECT_TRUE(import::preview_rows({}, 5, 4).empty());
}

// A small shop served over HTTPS: two products, a page moved away, a page
// kept out of the index, a page in Latin-1, and three pages without a title,
// one of them under /wp-admin/.
class ShopCrawl : public ::testing::Test {
 protected:
  // An empty title leaves the title element out altogether. That is how the fixture makes pages
  // that count as having no title; an empty element would be a different case.
  static std::string page(const std::string& title, const std::string& body, const std::string& extra_head = "") {
    return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">" +
           (title.empty() ? "" : "<title>" + title + "</title>") + extra_head + "</head><body>" + body +
           "</body></html>";
  }
  // Name, brand and price stand in the visible text and again in the JSON-LD block, with the same
  // values, so what is read from the markup can also be found on the page.
  static std::string product(const std::string& name, const std::string& price) {
    return page(name + " | Shop",
                "<h1>" + name + "</h1><p>" + name + " by Acme, " + price + " EUR.</p>",
                R"(<script type="application/ld+json">{"@type":"Product","name":")" + name +
                    R"(","brand":"Acme","offers":{"price":")" + price + R"(","priceCurrency":"EUR"}}</script>)");
  }

  void SetUp() override {
    std::string links;
    // The home page is the only start URL, so these links are how the crawl reaches the other
    // pages. A new route that is not linked here would not be found this way.
    for (const char* p : {"/p/red", "/p/blue", "/old", "/hidden", "/about", "/latin", "/wp-admin/x"})
      links += std::string("<a href=\"") + p + "\">" + p + "</a> ";
    server.route("/", testkit::Response::html(page("Shop home page of the fixture", links)));
    server.route("/p/red", testkit::Response::html(product("Red Shoe", "19.99")));
    server.route("/p/blue", testkit::Response::html(product("Blue Shoe", "24.50")));
    server.route("/old", testkit::Response::redirect(301, "/p/red"));
    server.route("/hidden", testkit::Response::html(page("Hidden page", "<p>x</p>",
                                                         R"(<meta name="robots" content="noindex">)")));
    server.route("/about", testkit::Response::html(page("", "<p>About the shop.</p>")));
    // The byte E9 is sent as it is, with the charset in the header and in the head. It is the page
    // whose stored body is not valid UTF-8.
    server.route("/latin", testkit::Response::text("<!doctype html><html><head><meta charset=\"iso-8859-1\"></head>"
                                                   "<body><p>caf\xe9</p></body></html>",
                                                   200, "text/html; charset=iso-8859-1"));
    server.route("/wp-admin/x", testkit::Response::html(page("", "<p>Admin.</p>")));
    ServiceSeams seams;
    // The server's certificate is signed by the test authority, which has to be handed to the
    // fetcher or the TLS handshake would fail.
    seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
    svc = testing::open_test_service(tmp.path(), std::move(seams));
    auto config = core::default_crawl_config();
    config.start_urls = {server.url("/")};
    config.threads = 2;
    config.timeout_secs = 5;
    // The card step works on the stored HTML. With this off there would be none for it to read.
    config.store_html = true;
    // Findings of every page are stored; the count leaves some out.
    config.issue_exclude_url_patterns.clear();
    auto id = rt.block_on(crawls::start_crawl(svc, config, std::nullopt, std::nullopt));
    ASSERT_TRUE(id && *id);
    crawl = *crawls::get_open_crawl(*svc, **id);
    // The end steps run after the state change; the health score is the last.
    for (int i = 0; i < 3000 && !*crawl->store->health_score(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The loop above waits at most 3000 times 10 milliseconds, about half a minute. Without a
    // score by then the set-up fails here, and no test runs on a crawl that is half finished.
    ASSERT_TRUE(*crawl->store->health_score());
  }
  // The runtime is stopped while the service, the folder and the server still exist, so no job is
  // left running as the members go.
  void TearDown() override { rt.shutdown(); }

  // Members are destroyed from the last to the first. The server and the folder are declared ahead
  // of the service and so outlive it; keep that order when adding one.
  testkit::HttpServer server{testkit::TlsOptions{}};
  TempDir tmp;
  std::shared_ptr<Service> svc;
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
  crawls::CrawlHandle crawl;
};

TEST_F(ShopCrawl, CardStepSkipsCountsAndRoutesStaleProposals) {
  auto& store = *crawl->store;
  core::CardProperty agent;
  agent.url = server.url("/p/red");
  agent.key = "color";
  agent.value = "green";
  // The evidence is what makes this proposal stale: the text of the red shoe's page does not
  // contain it.
  agent.evidence = "in bright green";  // not on the page
  agent.source = core::CardPropertySource::Agent;
  agent.status = core::CardPropertyStatus::Proposed;
  // A copy with the same missing evidence, but from the page's markup and already accepted. The
  // step must leave it alone, so source and status are what tell the two apart.
  core::CardProperty from_markup = agent;
  from_markup.key = "material";
  from_markup.source = core::CardPropertySource::JsonLd;
  from_markup.status = core::CardPropertyStatus::Accepted;
  ASSERT_TRUE(store.save_card_props({agent, from_markup}));

  std::atomic<bool> cancel{false};
  cards::CardBuild build(cancel);
  // The callback's result steers the walk: true asks for the next page, false ends it.
  ASSERT_TRUE(store.for_each_page_record(
      [&](const core::PageRecord& p) { return cards::build_card_for_page(build, store, p); }));
  ASSERT_FALSE(build.failed);
  std::set<std::string> urls;
  for (const auto& c : build.cards) urls.insert(c.url);
  // Six of the eight routes get a card. The redirect at /old and the noindex page at /hidden are
  // skipped, while pages without a title and the one under /wp-admin/ are not.
  EXPECT_EQ(urls, (std::set<std::string>{server.url("/"), server.url("/p/red"), server.url("/p/blue"),
                                         server.url("/about"), server.url("/latin"), server.url("/wp-admin/x")}));
  // Being without HTML does not cost a page its card: /latin is in the set above and is counted
  // here as well.
  EXPECT_EQ(build.without_html, 1u);  // the Latin-1 page
  ASSERT_EQ(build.stale_agent_properties.size(), 1u);
  EXPECT_EQ(build.stale_agent_properties[0].key, "color");

  // The job stores the stale proposal and leaves the markup's property.
  auto built = cards::build_cards_blocking(store, cancel);
  ASSERT_TRUE(built) << built.error().display();
  EXPECT_EQ(built->cards, 6u);
  EXPECT_EQ(built->without_html, 1u);
  auto stored = store.card_props_for_url(server.url("/p/red"));
  ASSERT_TRUE(stored);
  ASSERT_EQ(stored->size(), 2u);
  // Looking at both properties shows that only the agent's changed. The one from the markup keeps
  // its accepted status through the same run.
  for (const auto& p : *stored) {
    EXPECT_EQ(p.status, p.key == "color" ? core::CardPropertyStatus::Stale : core::CardPropertyStatus::Accepted)
        << p.key;
  }

  // A cancel request ends the walk at the next page.
  cancel = true;
  cards::CardBuild stopped(cancel);
  std::size_t seen = 0;
  ASSERT_TRUE(store.for_each_page_record([&](const core::PageRecord& p) {
    ++seen;
    return cards::build_card_for_page(stopped, store, p);
  }));
  // The first call notices the flag, records it and returns false, so the callback is entered once
  // and no second page is read.
  EXPECT_EQ(seen, 1u);
  EXPECT_TRUE(stopped.cancelled);
  // The whole job answers a cancel with an error and does not hand back the cards built so far as
  // if they were complete.
  auto refused = cards::build_cards_blocking(store, cancel);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "card build cancelled");
}

TEST_F(ShopCrawl, IssuePageCountWithExclusions) {
  // Three pages have no title: /about, /latin and /wp-admin/x. Excluding "/wp-admin/" leaves two.
  const std::vector<std::string> ids = {"page_titles.missing"};
  auto none = queries::build_exclusion_set({});
  auto admin = queries::build_exclusion_set({"/wp-admin/"});
  ASSERT_TRUE(none && admin);
  // A failed count becomes -1, which equals no expected number. The lambda returns a value and so
  // cannot use ASSERT, which would need a bare return.
  auto count = [&](const queries::ExclusionSet& set, const std::vector<std::string>& of) -> std::int64_t {
    auto n = queries::count_issue_group_urls(set, *crawl->store, of);
    EXPECT_TRUE(n) << (n ? "" : n.error().display());
    return n ? static_cast<std::int64_t>(*n) : -1;
  };
  // The URLs are collected only for the failure messages, to show which page was missing or too
  // many.
  std::string listed;
  (void)crawl->store->urls_with_issues(ids, [&](const std::string& u) { listed += u + " "; });
  EXPECT_EQ(count(*none, ids), 3) << listed;
  EXPECT_EQ(count(*admin, ids), 2) << listed;
}

TEST_F(ShopCrawl, NgramPagesAreInternalHtmlPagesAnswered200) {
  auto urls = analyses::internal_html_urls(*crawl);
  ASSERT_TRUE(urls);
  std::set<std::string> got(urls->begin(), urls->end());
  EXPECT_TRUE(got.contains(server.url("/p/red")));
  EXPECT_TRUE(got.contains(server.url("/hidden")));  // not indexable, still a page of the site
  EXPECT_FALSE(got.contains(server.url("/old")));

  // A row that meets all the conditions: internal, HTML and answered 200. The loop below breaks
  // one condition at a time, so a failure points to a single rule.
  store::PageRow row;
  row.url = "u";
  row.is_internal = true;
  row.resource_type = core::ResourceType::Html;
  row.status = 200;
  std::vector<std::string> kept;
  EXPECT_TRUE(analyses::add_ngram_page_url(kept, row));
  for (auto change : std::vector<std::function<void(store::PageRow&)>>{
           [](store::PageRow& r) { r.is_internal = false; }, [](store::PageRow& r) { r.status = 404; },
           [](store::PageRow& r) { r.resource_type = core::ResourceType::Image; }}) {
    auto other = row;
    change(other);
    // True even for a row that is left out, since the result only lets the walk go on. The one URL
    // in the list proves the skipping.
    EXPECT_TRUE(analyses::add_ngram_page_url(kept, other));
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"u"}));
}

// The one pass over the crawl counts the pages the list of their URLs names:
// a page that answered 404, an external page and a file stay out.
TEST(NgramPass, InternalHtmlNgramsAreThoseOfTheInternalHtmlUrls) {
  TempDir dir;
  auto svc = testing::open_test_service(dir.path());
  // The words go into the text and the heading alike, so that two of the three sources below have
  // something to count.
  auto with_text = [](core::PageRecord r, const std::string& text) {
    r.data->text = text;
    r.data->h1 = {text};
    return r;
  };
  // Each of the next three pages breaks one condition and has words of its own, so a page that
  // slipped in would show up as an extra n-gram.
  auto missing = with_text(testing::html_page("https://site.test/gone"), "missing words here");
  missing.fetch.status = 404;
  auto external = with_text(testing::html_page("https://other.test/"), "external words there");
  external.is_internal = false;
  auto file = with_text(testing::html_page("https://site.test/a.pdf"), "file words too");
  file.resource_type = core::ResourceType::Pdf;
  auto crawl = testing::crawl_with(*svc, "ngrams",
                                   {with_text(testing::html_page("https://site.test/"), "kept words here"),
                                    with_text(testing::html_page("https://site.test/b"), "kept words there"), missing,
                                    external, file},
                                   {});
  auto urls = analyses::internal_html_urls(*crawl);
  ASSERT_TRUE(urls);
  EXPECT_EQ(urls->size(), 2u);
  using analysis::ngrams::NgramSource;
  for (auto source : {NgramSource::Text, NgramSource::Headings, NgramSource::Anchors}) {
    // Nothing may be filtered here: with a higher minimum or with stop words skipped, a difference
    // between the two ways could drop out of both lists unseen.
    analysis::ngrams::NgramOptions options;
    options.source = source;
    options.min_count = 1;
    options.skip_stopwords = false;
    // The first call is given the URLs, the second finds the pages itself during its walk. Both
    // have to choose the same pages.
    auto listed = analyses::crawl_ngrams(*crawl, options, *urls);
    auto walked = analyses::internal_html_ngrams(*crawl, options);
    ASSERT_TRUE(listed && walked);
    // Text, count and page number are compared together and in order, so the two ways must also
    // sort ties alike.
    std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> a, b;
    for (const auto& r : *listed) a.emplace_back(r.ngram, r.count, r.pages);
    for (const auto& r : *walked) b.emplace_back(r.ngram, r.count, r.pages);
    EXPECT_EQ(b, a) << static_cast<int>(source);
    // Two empty lists would be equal too. Text and headings must therefore yield something; the
    // anchors are exempt, as the test sets no links.
    if (source != NgramSource::Anchors) EXPECT_FALSE(b.empty()) << static_cast<int>(source);
  }
}

TEST_F(ShopCrawl, ReimportWithoutThePriorityColumnClearsThePriority) {
  // Both product pages get a row with the same value, under a header that the caller chooses. Only
  // the header and the source matter to this test.
  auto write = [&](const char* name, const std::string& header, const std::string& value) {
    testing::write_text(tmp / name, header + "\n" + server.url("/p/red") + "," + value + "\n" + server.url("/p/blue") +
                                        "," + value + "\n");
    return tmp / name;
  };
  // The priority is a column index counted from zero: 1 in "url,clicks" is the clicks column.
  // Without one the import does not choose a priority.
  auto import = [&](const fs::path& file, const std::string& source, std::optional<std::size_t> priority) {
    auto done = import::import_file_blocking(*crawl, file, source, std::nullopt, priority);
    EXPECT_TRUE(done) << (done ? "" : done.error().display());
  };
  import(write("gsc.csv", "url,clicks", "5"), "gsc", 1);
  EXPECT_EQ(*crawl->store->import_priority(), (std::optional<core::ImportPriority>({"gsc", "clicks"})));
  import(write("ga.csv", "url,visits", "7"), "ga", std::nullopt);
  // An import from another source leaves the priority as it was, since it says nothing about the
  // columns of "gsc".
  EXPECT_EQ(*crawl->store->import_priority(), (std::optional<core::ImportPriority>({"gsc", "clicks"})));
  import(write("gsc2.csv", "url,clicks", "6"), "gsc", std::nullopt);
  // The same source again, still with a clicks column: the priority holds although this import did
  // not name it.
  EXPECT_EQ(*crawl->store->import_priority(), (std::optional<core::ImportPriority>({"gsc", "clicks"})));
  import(write("gsc3.csv", "url,impressions", "9"), "gsc", std::nullopt);
  // Now "gsc" comes without clicks. The column the priority pointed to is gone, so the priority is
  // cleared and does not name data that no longer exists.
  EXPECT_EQ(*crawl->store->import_priority(), std::nullopt);
}

// The file system refusing the archive is an I/O failure, told as the
// archive's: a folder where it should go, a write cut short (the file size
// limit standing in for a full disk).
TEST_F(ShopCrawl, ArchiveFailuresOfTheFileSystemAreIoZipErrors) {
  // A folder takes the archive's place, so the path cannot be written as a file.
  fs::create_directories(tmp / "fix.zip");
  auto write = [&](const fs::path& path, rlim_t size_limit) {
    // Both put back: a child that later tests fork inherits them.
    auto handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit before{};
    EXPECT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    rlimit limit = before;
    // Only the soft limit is lowered. A process may raise that again up to its hard limit, which
    // is what makes putting it back possible. A write past the limit raises SIGXFSZ, whose default
    // action ends the process; with the signal ignored the write fails with an error instead.
    limit.rlim_cur = size_limit;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto written = exports::write_ai_fix_package(*svc, *crawl, path);
    // The limit goes back before the signal handler. The other way round, a write in between could
    // still meet the low limit with the default action in place.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, handler);
    return written;
  };
  // The folder case runs without a size limit, so that only the path can be at fault. The other
  // has a free path and 64 bytes, too few for the archive.
  for (const auto& [path, size_limit] :
       std::vector<std::pair<fs::path, rlim_t>>{{tmp / "fix.zip", RLIM_INFINITY}, {tmp / "small.zip", 64}}) {
    auto written = write(path, size_limit);
    ASSERT_FALSE(written) << path;
    EXPECT_EQ(written.error().kind, ServiceErrorKind::Io) << path << ": " << written.error().message;
    // rfind with position 0 looks only at the start, so this tests that the message begins with
    // "zip: ".
    EXPECT_EQ(written.error().message.rfind("zip: ", 0), 0u) << written.error().message;
  }
}

}  // namespace
}  // namespace brinvalk::service
