// The crawl command's configuration, progress line, result block, copy of
// the crawl file and import source name.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>

#include "brinvalk/service/clock.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/files.hpp"
#include "cli/command_tree.hpp"
#include "cli_test_util.hpp"
#include "commands/crawl_parts.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
using namespace brinvalk::cli::crawl;

// Exercises the pieces behind the crawl command one at a time: parsed flags and a JSON file become
// a configuration, plain structs become progress, result and JSON text, and a crawl file is copied
// with its plugin data. The copy tests work on real databases in a temporary directory: a store
// writes pages, save_crawl_copy copies them, and peek_crawl_config reads the page count back from
// the copy. The tests that force a write failure lower the file size limit of the whole process,
// so they must restore it straight after the call under test.
struct TempDir {
  TempDir() {
    // mkdtemp overwrites the six X's in place, so the template has to be a writable array and not
    // a pointer to a literal. The path member then keeps its own copy of the finished name.
    char name[] = "/tmp/brinvalk-crawl-parts-XXXXXX";
    path = mkdtemp(name);
  }
  // Each test declares its TempDir first, so it is destroyed last, after the services and stores
  // declared later have let go of their files in it.
  ~TempDir() { fs::remove_all(path); }
  fs::path path;
};

TEST(CrawlConfigFromFlags, StartUrlsAndOverrides) {
  EXPECT_EQ(normalize_start_url("  example.com/a "), "https://example.com/a");
  EXPECT_EQ(normalize_start_url(" http://x.test/ "), "http://x.test/");
  EXPECT_EQ(normalize_start_url("ftp://x.test/"), "ftp://x.test/");

  TempDir tmp;
  auto svc = service::open_service({.data_dir = tmp.path / "data"}, std::make_shared<service::SystemClock>());
  ASSERT_TRUE(svc);
  auto file = tmp.path / "c.json";
  std::ofstream(file) << R"({"start_urls": ["https://file.test/"], "threads": 9, "include": ["/keep/"],
                            "exclude": ["/drop/"]})";
  // The file and the flags overlap on purpose. Threads go from 9 to 2, and the two --include flags
  // replace the file's list, so /keep/ is gone rather than joined by /a/ and /b/. Nothing
  // overrides exclude or the start URLs, so those come from the file.
  auto args = command_as<CrawlArgs>({"crawl", "--config", file.string(), "--threads", "2",
                                     "--include", "/a/", "--include", "/b/", "--max-depth", "3"});
  auto config = build_crawl_config(**svc, args);
  ASSERT_TRUE(config) << config.error().full();
  EXPECT_EQ(config->start_urls, std::vector<std::string>{"https://file.test/"});
  EXPECT_EQ(config->threads, 2u);
  EXPECT_EQ(config->include, (std::vector<std::string>{"/a/", "/b/"}));
  EXPECT_EQ(config->exclude, std::vector<std::string>{"/drop/"});
  EXPECT_EQ(config->max_depth, 3u);

  // Without a file the defaults are the base: the address passes through the same normalising, the
  // flag turns one setting off, and the user agent stays the default.
  auto plain = build_crawl_config(**svc, command_as<CrawlArgs>({"crawl", "site.test", "--no-performance"}));
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->start_urls, std::vector<std::string>{"https://site.test"});
  EXPECT_FALSE(plain->measure_performance);
  EXPECT_EQ(plain->user_agent, core::default_crawl_config().user_agent);

  EXPECT_EQ(build_crawl_config(**svc, command_as<CrawlArgs>({"crawl", "a.test", "--threads", "0"})).error().message,
            "--threads must be at least 1");
  auto bad = build_crawl_config(**svc, command_as<CrawlArgs>({"crawl", "a.test", "--include", "/ok/", "--exclude", "("}));
  ASSERT_FALSE(bad);
  // rfind with position 0 is a "starts with" test. Our prefix and the offending pattern are
  // pinned, but not the text after them that explains the regex error.
  EXPECT_EQ(bad.error().message.rfind("invalid regex '(': ", 0), 0u) << bad.error().message;
  // A broken pattern of the file is refused too, unless a flag replaces its list.
  std::ofstream(file) << R"({"exclude": ["[a-"], "url_rewrite": {"regex_replace": [["(", "x"]]}})";
  // The file now has two broken patterns, one in exclude and one in url_rewrite. The error names
  // '[a-', so exclude is checked before the rewrite rules.
  auto from_file = build_crawl_config(**svc, command_as<CrawlArgs>({"crawl", "--config", file.string(), "a.test"}));
  ASSERT_FALSE(from_file);
  EXPECT_EQ(from_file.error().message.rfind("invalid regex '[a-': ", 0), 0u) << from_file.error().message;
  // --exclude replaces the file's broken list before the check, so '[a-' no longer matters and the
  // check gets as far as the rewrite pattern '('. No flag here replaces that one.
  auto rewrite = build_crawl_config(
      **svc, command_as<CrawlArgs>({"crawl", "--config", file.string(), "--exclude", "/x/", "a.test"}));
  ASSERT_FALSE(rewrite);
  EXPECT_EQ(rewrite.error().message.rfind("invalid regex '(': ", 0), 0u) << rewrite.error().message;
  EXPECT_EQ(build_crawl_config(**svc, command_as<CrawlArgs>({"crawl", "--profile", "nope"})).error().message,
            "profile 'nope' does not exist");
}

// A worker per concurrent request: a huge count, from a flag or a file,
// is refused before anything starts instead of exhausting the memory.
TEST(CrawlConfigFromFlags, ThreadsAreBounded) {
  TempDir tmp;
  auto svc = service::open_service({.data_dir = tmp.path / "data"}, std::make_shared<service::SystemClock>());
  ASSERT_TRUE(svc);
  auto file = tmp.path / "c.json";
  // This count does not fit in 32 bits; cut down to them it would read 1215752191. The expected
  // message quotes it in full, so the bound has to be checked before any narrowing.
  std::ofstream(file) << R"({"start_urls": ["https://file.test/"], "threads": 99999999999})";
  // 256 is the last accepted count and 257 the first refused. The wording tells a flag from a
  // file, and the last row shows that a file's count is not held against the user once --threads
  // replaces it.
  const struct {
    std::vector<std::string> args;
    std::string error;  // empty: accepted
  } cases[] = {
      {{"crawl", "a.test", "--threads", "256"}, ""},
      {{"crawl", "a.test", "--threads", "257"}, "--threads must be at most 256"},
      {{"crawl", "a.test", "--threads", "99999999999"}, "--threads must be at most 256"},
      {{"crawl", "--config", file.string()}, "the configuration's threads must be at most 256 (it has 99999999999)"},
      {{"crawl", "--config", file.string(), "--threads", "8"}, ""},
  };
  for (const auto& c : cases) {
    auto config = build_crawl_config(**svc, command_as<CrawlArgs>(c.args));
    if (c.error.empty())
      EXPECT_TRUE(config) << c.args.back() << ": " << config.error().full();
    else
      EXPECT_EQ(config ? std::string("accepted") : config.error().message, c.error) << c.args.back();
  }
}

TEST(CrawlOutput, ProgressLineAndResultBlock) {
  crawler::CrawlProgress p;
  p.crawled = 12;
  p.queued = 3;
  p.errors = 1;
  // 4.25 is exact in binary, so one decimal is a true tie and rounds to the even digit: 4.2, not
  // 4.3. The 65 seconds below become 1m05s, with the seconds padded to two digits.
  p.urls_per_sec = 4.25;
  p.elapsed_secs = 65;
  EXPECT_EQ(format_progress(core::CrawlState::Running, p, ""), "[crawling] 12 crawled, 3 queued, 1 errors, 4.2 URLs/s, 1m05s");
  EXPECT_EQ(format_progress(core::CrawlState::Paused, p, "x"), "[paused] 12 crawled, 3 queued, 1 errors, 4.2 URLs/s, 1m05s");
  // "[analysing] " is 12 characters long, so just the label is compared here and the rest of the
  // line is left open.
  EXPECT_EQ(format_progress(core::CrawlState::Analysing, p, "").substr(0, 12), "[analysing] ");
  auto waiting = p;
  waiting.waiting = core::HostWait{"shop.test:8080", 60};
  EXPECT_EQ(format_progress(core::CrawlState::Running, waiting, ""),
            "[crawling] 12 crawled, 3 queued, 1 errors, 4.2 URLs/s, 1m05s, waiting 60 s for shop.test:8080: it asked to "
            "retry later");
  // A host wait is shown while the crawl runs but not while it is paused: the paused line is the
  // same with and without one.
  EXPECT_EQ(format_progress(core::CrawlState::Paused, waiting, ""), format_progress(core::CrawlState::Paused, p, ""));
  EXPECT_EQ(phase_text({37.6f, "links"}), "links 38%");

  CrawlRunOutput out;
  out.id = "c1";
  out.file = "/d/c1.brinvalk";
  out.state = core::CrawlState::Finished;
  out.interrupted = true;
  out.stats = p;
  // With no issues, exports, import, copy or failed hooks set, the block is just these four lines.
  // Later checks rely on that order: index 2 is the state, and offset 4 is where the optional
  // lines begin.
  EXPECT_EQ(result_lines(out, std::nullopt),
            (std::vector<std::string>{"crawl      c1", "file       /d/c1.brinvalk", "state      Finished (interrupted)",
                                      "pages      12 crawled, 1 errors, 1m05s"}));
  out.interrupted = false;
  out.incomplete = true;
  out.stats.network_failures = 2;
  EXPECT_EQ(result_lines(out, std::nullopt)[2], "state      Finished (incomplete: 2 pages lost to network errors)");
  out.incomplete = false;
  out.stats.network_failures = 0;
  out.issues = CrawlIssueTotals{5, 2, 1, 0, 80, false};
  out.exports = {"/o/a.csv"};
  out.saved = "/s/copy.brinvalk";
  ImportResult import{"gsc", "g.csv", 10, 7, 2, 1};
  auto lines = result_lines(out, import);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 4, lines.end()),
            (std::vector<std::string>{"findings   2 errors, 1 notices, 0 improvements", "health     80/100",
                                      "exported   /o/a.csv",
                                      "imported   gsc: 10 rows read, 7 matched, 2 not in crawl, 1 skipped",
                                      "saved      /s/copy.brinvalk"}));
  // The fifth value marks a plugin as switched off; left out, it adds nothing to the line. An
  // on_page failure reports its page count and the first message, an on_crawl_complete failure
  // just the message.
  out.failed_hooks = {{"eeat", "on_page", 3, "boom"},
                      {"eeat", "on_crawl_complete", 1, "late"},
                      {"seo", "on_page", 20, "bad", true},
                      {"seo", "on_crawl_complete", 1, "off", true}};
  lines = result_lines(out, import);
  EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
            (std::vector<std::string>{
                "plugin     plugin 'eeat' hook 'on_page' failed on 3 pages, first: boom",
                "plugin     plugin 'eeat' hook 'on_crawl_complete' failed: late",
                "plugin     plugin 'seo' hook 'on_page' failed on 20 pages (the plugin is now switched off), first: bad",
                "plugin     plugin 'seo' hook 'on_crawl_complete' failed (the plugin is now switched off): off"}));
  // A message made of page text keeps to its line and sends no escape to the terminal.
  out.failed_hooks = {{"esc", "on_page", 2, "title: a\nb \x1b[31mred\r\u0085!"}};
  // Each control character becomes one space: the newline, the escape, the carriage return and
  // U+0085, which is two bytes in UTF-8 but still gives one space. The harmless rest of the colour
  // code, "[31m", stays as text.
  EXPECT_EQ(result_lines(out, import).back(), "plugin     plugin 'esc' hook 'on_page' failed on 2 pages, first: title: a b  [31mred  !");
  out.failed_hooks = {{"eeat", "on_page", 3, "boom"}};
  auto json = core::json::to_pretty(out);
  ASSERT_TRUE(json);
  EXPECT_NE(json->find("\"state\": \"finished\",\n  \"interrupted\": false,\n  \"incomplete\": false,\n  \"stats\": {\n    \"crawled\": 12,"),
            std::string::npos)
      << *json;
  // The import stays null although one was printed above, because result_lines took it as a
  // separate argument and it was never stored in out. Unset values are written as null, not
  // dropped.
  EXPECT_NE(json->find("\"exports\": [\n    \"/o/a.csv\"\n  ],\n  \"import\": null,\n  \"saved\": "
                       "\"/s/copy.brinvalk\",\n  \"error\": null,\n  \"failed_hooks\": [\n    {\n      \"plugin\": \"eeat\",\n"
                       "      \"hook\": \"on_page\",\n      \"failures\": 3,\n      \"error\": \"boom\",\n"
                       "      \"switched_off\": false\n    }\n  ]\n}"),
            std::string::npos)
      << *json;
}

TEST(CrawlOutput, ImportSourceName) {
  // Only the last extension is removed, so prices.monthly.csv keeps its inner dot. A given name is
  // trimmed and wins unless it is blank, and a name that merely starts with a dot has no extension
  // to lose.
  EXPECT_EQ(build_import_spec("data/prices.monthly.csv", std::nullopt), "prices.monthly");
  EXPECT_EQ(build_import_spec("data/prices.csv", std::string("   ")), "prices");
  EXPECT_EQ(build_import_spec("data/prices.csv", std::string(" gsc ")), "gsc");
  EXPECT_EQ(build_import_spec("data/.hidden", std::nullopt), ".hidden");
}

TEST(CrawlCopy, TakesWhatTheLogHoldsAndThePluginData) {
  TempDir tmp;
  auto path = tmp.path / "c.brinvalk";
  auto config = core::default_crawl_config();
  config.start_urls = {"https://c.test/"};
  // The store stays open to the end of the test. Closing it would move the logged page into the
  // main file, and the copy would no longer have to read the log.
  auto live = store::CrawlStore::create(path.string(), config);
  ASSERT_TRUE(live);
  core::PageRecord page;
  page.url = "https://c.test/";
  page.fetch.status = 200;
  ASSERT_TRUE((*live)->queue_page(page));
  ASSERT_TRUE((*live)->flush());  // in the log, not yet in the file
  std::ofstream(path.string() + "-plugins.db") << "";  // empty: not copied

  auto copy = tmp.path / "new" / "dir" / "copy.brinvalk";
  auto saved = save_crawl_copy(path, copy);
  ASSERT_TRUE(saved) << saved.error().full();
  // Nothing may sit beside the copy that it depends on. With no -wal there, the page counted below
  // must be in the copied file itself.
  EXPECT_FALSE(fs::exists(copy.string() + "-wal"));
  EXPECT_FALSE(fs::exists(copy.string() + "-plugins.db"));
  auto peek = store::peek_crawl_config(copy.string());
  ASSERT_TRUE(peek) << peek.error().display();
  EXPECT_EQ(peek->page_count, 1u);

  auto missing = save_crawl_copy(tmp.path / "none.brinvalk", tmp.path / "x.brinvalk");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot read " + (tmp.path / "none.brinvalk").string());
}

// A crawl file with `pages` pages, in the file itself, and plugin data
// beside it when asked.
fs::path crawl_with_pages(const fs::path& path, int pages, bool plugin_data) {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://c.test/"};
  auto live = store::CrawlStore::create(path.string(), config);
  EXPECT_TRUE(live);
  // ASSERT macros need a function returning void, so this helper uses EXPECT, which carries on
  // after a failure. The checks on live keep it from using a store that was not created.
  for (int i = 0; i < pages && live; ++i) {
    core::PageRecord page;
    page.url = "https://c.test/p" + std::to_string(i);
    page.fetch.status = 200;
    EXPECT_TRUE((*live)->queue_page(page));
  }
  if (live) EXPECT_TRUE((*live)->close());
  if (plugin_data) {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open((path.string() + "-plugins.db").c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  return path;
}

// Copying a closed crawl and its plugin data (both in WAL mode) leaves
// their folder as it was: a read-only connection cannot take away the empty
// -wal and the -shm its read makes.
TEST(CrawlCopy, LeavesNoLogFilesBesideTheSource) {
  TempDir tmp;
  auto source = crawl_with_pages(tmp.path / "src" / "c.brinvalk", 2, true);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((source.string() + "-plugins.db").c_str(), &db), SQLITE_OK);
    // WAL mode is recorded in the database file, so it outlasts this connection and applies when
    // the copy opens the file. Closing the last connection removes the log files, which the
    // listing below confirms before the copy starts.
    ASSERT_EQ(sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(source.parent_path())) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  const auto before = names();
  ASSERT_EQ(before, (std::vector<std::string>{"c.brinvalk", "c.brinvalk-plugins.db"}));
  auto saved = save_crawl_copy(source, tmp.path / "copy.brinvalk");
  ASSERT_TRUE(saved) << saved.error().full();
  EXPECT_EQ(names(), before);
  auto peek = store::peek_crawl_config((tmp.path / "copy.brinvalk").string());
  ASSERT_TRUE(peek) << peek.error().display();
  EXPECT_EQ(peek->page_count, 2u);
}

// A copy that cannot be written whole (here the process's file size limit,
// in place of a full disk) leaves the copy made before at that path as it
// was: it was removed first, and the failed copy left a file with a journal
// that read as damaged. A copy of a crawl without plugin data leaves none of
// an older copy's beside it.
TEST(CrawlCopy, AFailedCopyKeepsTheEarlierOneAndNoOtherCrawlsPluginDataStays) {
  TempDir tmp;
  auto small = crawl_with_pages(tmp.path / "small.brinvalk", 1, true);
  auto big = crawl_with_pages(tmp.path / "big.brinvalk", 3000, false);
  const auto copy = tmp.path / "out" / "copy.brinvalk";
  ASSERT_TRUE(save_crawl_copy(small, copy));
  ASSERT_TRUE(fs::exists(copy.string() + "-plugins.db"));

  // By default SIGXFSZ ends the process. Ignored, it lets the oversized write fail with an error
  // that the copy can report.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limit = before;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again. The size of the small copy is the ceiling, and the next check makes sure the big crawl
  // is above it.
  limit.rlim_cur = fs::file_size(copy);
  ASSERT_GT(fs::file_size(big), limit.rlim_cur);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto failed = save_crawl_copy(big, copy);
  // Restored before any ASSERT, because a failing one returns at once and would leave the limit on
  // for the tests that follow.
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot write " + copy.string());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(copy.parent_path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"copy.brinvalk", "copy.brinvalk-plugins.db"}));
  auto kept = store::peek_crawl_config(copy.string());
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(kept->page_count, 1u);

  // The same copy succeeds without the limit, so the limit was what stopped it. It replaces the
  // 1-page crawl with 3000 pages, and the small crawl's plugin data goes too, since the big one
  // has none.
  ASSERT_TRUE(save_crawl_copy(big, copy));
  auto replaced = store::peek_crawl_config(copy.string());
  ASSERT_TRUE(replaced) << replaced.error().display();
  EXPECT_EQ(replaced->page_count, 3000u);
  EXPECT_FALSE(fs::exists(copy.string() + "-plugins.db"));
  EXPECT_EQ((fs::status(copy).permissions() & fs::perms::all), fs::perms::owner_read | fs::perms::owner_write);
}

// The crawl file and its plugin data are copied whole before either takes
// its place: a plugin database that cannot be written (the file size limit
// again) leaves the earlier pair, not the new crawl beside the earlier
// crawl's plugin data.
TEST(CrawlCopy, APluginDataCopyThatFailsLeavesTheEarlierPair) {
  TempDir tmp;
  auto first = crawl_with_pages(tmp.path / "first.brinvalk", 1, true);
  auto second = crawl_with_pages(tmp.path / "second.brinvalk", 2, false);
  {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((second.string() + "-plugins.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE big(x); INSERT INTO big VALUES(zeroblob(4000000));", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    sqlite3_close(db);
  }
  const auto copy = tmp.path / "out" / "copy.brinvalk";
  ASSERT_TRUE(save_crawl_copy(first, copy));

  std::signal(SIGXFSZ, SIG_IGN);
  rlimit before{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit limit = before;
  // The limit lies between the two files: the crawl file fits with 64 KiB to spare, while the
  // plugin database with its 4,000,000-byte blob does not. The failure therefore falls on the
  // second file, as the -plugins.db in the message confirms.
  limit.rlim_cur = fs::file_size(second) + 65536;
  ASSERT_GT(fs::file_size(second.string() + "-plugins.db"), limit.rlim_cur);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  auto failed = save_crawl_copy(second, copy);
  setrlimit(RLIMIT_FSIZE, &before);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "cannot write " + copy.string() + "-plugins.db");
  auto kept = store::peek_crawl_config(copy.string());
  ASSERT_TRUE(kept) << kept.error().display();
  EXPECT_EQ(kept->page_count, 1u);
  sqlite3* db = nullptr;
  // Opened read-only because a plain sqlite3_open would create a missing file and hide its loss.
  // Table t exists only in the first crawl's plugin data, the second has big, so a working SELECT
  // shows whose data was kept.
  ASSERT_EQ(sqlite3_open_v2((copy.string() + "-plugins.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, "SELECT x FROM t", nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

}  // namespace
}  // namespace brinvalk::cli::test
