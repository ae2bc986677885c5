/*
 * Runs whole crawls against a loopback HTTP server with small Lua plugins written into a temporary
 * folder, and checks that a failing or slow hook costs the crawl neither its pages nor its end.
 * Each test starts the server, writes the plugins, opens the service on that folder, starts a
 * crawl and waits until its engine settles. Only then does it compare plugin statistics, stored
 * pages and crawl summaries with what the scripts should have caused. The plugin files have to
 * exist before the service opens, as the tests do nothing afterwards to load them.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/plugins/host.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;

// Gives back what the command line tool prints, line ends included, or an empty string if it can't
// be started. The statement sits inside double quotes for the shell, so it must hold none itself;
// SQL strings use single quotes.
std::string sqlite3(const fs::path& db, const std::string& sql) {
  std::string cmd = "sqlite3 '" + db.string() + "' \"" + sql + "\"";
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    while (auto n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Puts the manifest lines before the script. Nothing is added between the parts, so manifest_extra
// must end with its own line break.
std::string plugin(const std::string& id, const std::string& body, const std::string& manifest_extra = "") {
  return "//! id = \"" + id + "\"\n//! name = \"" + id + "\"\n" + manifest_extra + body;
}

// 25 pages on loopback and plugins that fail in each way on one page (the
// last fails on every page), beside one that fills a column and reports issues.
TEST(PluginsInACrawl, FailuresStayWithTheirPluginAndTheCrawlFinishes) {
  testkit::HttpServer server;
  std::string links;
  // Links /p0 to /p23, which with the start page makes 25. Every page carries all the links, so
  // each URL is found many times but must be counted once.
  for (int i = 0; i < 24; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
  server.fallback([links](const testkit::Request& req) {
    return testkit::Response::html("<html><head><title>T " + req.path() + "</title></head><body><h1>H</h1>" + links +
                                   "</body></html>");
  });
  TempDir tmp;
  fs::create_directories(tmp / "plugins");
  auto put = [&](const std::string& name, const std::string& text) { std::ofstream(tmp / "plugins" / name) << text; };
  // Leaves the function open: each body that follows must close it with its own "end". Pages other
  // than /p3 return before the failing part.
  const std::string on = "function on_page(page)\n if not page.url:find('/p3$') then return nil end\n";
  // Most of the time goes into library calls on long strings, with few Lua instructions per round,
  // so the deadline is expected to end it and not the operation limit.
  put("timeout.lua", plugin("timeout", on + " while true do local s = string.rep('ab', 200000):upper() end\nend\n"));
  put("budget.lua", plugin("budget", on + " local n = 0 for i = 1, 1000001 do n = n + 1 end\nend\n"));
  // The addition keeps this from being a tail call. A plain "return f()" would reuse its frame and
  // loop without ever filling the stack.
  put("deep.lua", plugin("deep", on + " local function f() return 1 + f() end return f()\nend\n"));
  // Asks for one string of 1 GiB, which is expected to be refused for its size before any time
  // limit matters.
  put("big.lua", plugin("big", on + " local s = string.rep('x', 1 << 30)\nend\n"));
  // The table contains itself, so it has no finite form as column data. The failure comes from the
  // returned value, after the hook has run to its end.
  put("cycle.lua", plugin("cycle", on + " local t = {} t.t = t return { c = t }\nend\n", "//! [[columns]]\n//! id = \"c\"\n"));
  // Level 0 keeps Lua from putting the script position before the message, so the checks below can
  // compare the exact text.
  put("always.lua", plugin("always", "function on_page(page) error('always fails', 0) end\n"));
  put("late.lua", plugin("late", "function on_crawl_complete(ctx) error('late fails', 0) end\n"));
  put("cols.lua", plugin("cols",
                         "function on_page(page)\n return { words = #page.title, issues = { { id = 'flagged', "
                         "description = 'Flagged', kind = 'warning' } } }\nend\n"
                         "function on_crawl_complete(ctx)\n return { { id = 'site', url = 'http://x.test/', detail = "
                         "'n=' .. ctx.site:count() } }\nend\n",
                         "//! [[columns]]\n//! id = \"words\"\n//! type = \"number\"\n"));
  auto svc = service::testing::open_test_service(tmp.path());
  ASSERT_EQ(svc->plugins->list_plugins().size(), 8u);

  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
  auto config = core::default_crawl_config();
  config.start_urls = {server.url("/")};
  config.threads = 2;
  // The result has two layers, checked in turn below: whether the runtime gave an answer at all,
  // and whether the crawl could be started.
  auto id = rt.block_on(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id);
  ASSERT_TRUE(*id) << (*id).error().display();
  auto crawl = *get_open_crawl(*svc, **id);
  std::optional<crawler::Crawler> engine;
  {
    std::lock_guard lock(crawl->crawler_mu);
    // The engine handle is copied under its lock, so the long wait below doesn't hold the lock.
    engine = crawl->crawler;
  }
  auto settled = rt.block_on(wait_until_settled(*engine));
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, core::CrawlState::Finished);
  // The end steps (plugin data flushed) run after the state change.
  for (int i = 0; i < 3000 && !crawl->store->health_score().value(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  // Keeps one kind per plugin; where a plugin failed more than once, the last entry in the list
  // stands.
  std::map<std::string, plugins::HookFailureKind> kinds;
  for (const auto& f : svc->plugins->recent_failures()) kinds[f.plugin_id] = f.kind;
  EXPECT_EQ(kinds["timeout"], plugins::HookFailureKind::Timeout);
  EXPECT_EQ(kinds["budget"], plugins::HookFailureKind::OperationLimit);
  EXPECT_EQ(kinds["deep"], plugins::HookFailureKind::StackOverflow);
  EXPECT_EQ(kinds["big"], plugins::HookFailureKind::DataTooLarge);
  EXPECT_EQ(kinds["cycle"], plugins::HookFailureKind::Script);
  auto always = *svc->plugins->get_plugin("always");
  EXPECT_FALSE(always->enabled());
  // Pages already in analysis when it was switched off still ran it.
  EXPECT_GE(always->stats().calls, 20u);
  // Fewer calls than the 25 pages proves that the plugin really was left out once it had been
  // switched off.
  EXPECT_LT(always->stats().calls, 25u);
  EXPECT_EQ(always->disabled_reason(), "auto-disabled after 20 consecutive failures; last: always fails");

  auto db = crawl->plugin_db_path;
  EXPECT_EQ(sqlite3(db, "PRAGMA journal_mode"), "wal\n");
  EXPECT_EQ(sqlite3(db, "SELECT count(*) FROM columns WHERE plugin_id='cols'"), "25\n");
  // The title "T /p3" has 5 characters. The query names no plugin, so it also shows that the five
  // plugins that failed on this page left no row for it.
  EXPECT_EQ(sqlite3(db, "SELECT data FROM columns WHERE url='" + server.url("/p3") + "'"), "{\"words\":5}\n");
  // The site issue gave neither kind nor description, so its row shows the defaults: "issue",
  // "medium" and an empty text.
  EXPECT_EQ(sqlite3(db, "SELECT * FROM issue_defs ORDER BY id"),
            "plugin.cols.flagged|cols|warning|medium|Flagged|\nplugin.cols.site|cols|issue|medium||\n");
  auto issues = *crawl->store->all_issues();
  int flagged = 0;
  std::optional<std::string> site_detail;
  for (const auto& i : issues) {
    flagged += i.issue_id == "plugin.cols.flagged";
    if (i.issue_id == "plugin.cols.site") site_detail = i.detail;
  }
  EXPECT_EQ(flagged, 25);
  // The completion hook's own count of the site must cover all 25 pages, so it has to run after
  // the last of them is in.
  EXPECT_EQ(site_detail, "n=25");

  // The crawl's answer names every hook that failed, once per plugin and hook.
  auto status = rt.block_on(crawl_status(svc, **id));
  ASSERT_TRUE(status && *status);
  std::map<std::string, FailedHook> failed;
  for (const auto& f : (*status)->failed_hooks) failed[f.plugin_id + " " + f.hook] = f;
  // Five plugins failed on /p3, "always" on its pages and "late" at the end of the crawl, which
  // makes 7.
  EXPECT_EQ(failed.size(), 7u);
  for (const auto* name : {"timeout", "budget", "deep", "big", "cycle"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(failed[std::string(name) + " on_page"].failures, 1u);
  }
  EXPECT_NE(failed["budget on_page"].error.find("plugin-operation-budget"), std::string::npos);
  const auto& always_failed = failed["always on_page"];
  EXPECT_EQ(always_failed.failures, always->stats().calls);
  EXPECT_EQ(always_failed.error, "always fails");
  // Its failures switched it off, so the answer says why it is missing from the other pages.
  EXPECT_TRUE(always_failed.switched_off);
  EXPECT_FALSE(failed["timeout on_page"].switched_off);
  EXPECT_EQ(failed_hook_text(always_failed), "plugin 'always' hook 'on_page' failed on " +
                                                 std::to_string(always_failed.failures) +
                                                 " pages (the plugin is now switched off), first: always fails");
  EXPECT_EQ(failed["late on_crawl_complete"], (FailedHook{"late", "on_crawl_complete", 1, "late fails"}));
  EXPECT_EQ(failed_hook_text(failed["late on_crawl_complete"]),
            "plugin 'late' hook 'on_crawl_complete' failed: late fails");
}

// A site of `pages` pages on loopback: the start page links to the others.
void serve_site(testkit::HttpServer& server, int pages) {
  std::string links;
  for (int i = 1; i < pages; ++i) links += "<a href=\"/p" + std::to_string(i) + "\">p</a> ";
  server.fallback([links](const testkit::Request& req) {
    return testkit::Response::html("<html><head><title>T " + req.path() + "</title></head><body>" +
                                   (req.path() == "/" ? links : std::string()) + "</body></html>");
  });
}

// Keeps the service together with the crawl and its engine, so that the service lives as long as a
// test uses them.
struct Run {
  std::shared_ptr<Service> svc;
  CrawlHandle crawl;
  crawler::Crawler engine;
};

// Opens the service on `data`, so the plugins must already be in its folder. The checks use EXPECT
// because the ASSERT macros can't be used in a function that returns a value.
Run start(core::async::Runtime& rt, const fs::path& data, const std::string& url) {
  auto svc = service::testing::open_test_service(data);
  auto config = core::default_crawl_config();
  config.start_urls = {url};
  config.threads = 4;
  auto id = rt.block_on(start_crawl(svc, config, std::nullopt, std::nullopt));
  EXPECT_TRUE(id && *id);
  auto crawl = *get_open_crawl(*svc, **id);
  std::lock_guard lock(crawl->crawler_mu);
  return {svc, crawl, *crawl->crawler};
}

// Scripts whose work runs in Lua's C library, where no instruction is
// counted: each page's hook ends at its deadline (or at once) as the
// plugin's failure, and the crawl stores every page.
TEST(PluginsInACrawl, HooksThatLoopInsideLibraryFunctionsEndAtTheirDeadline) {
  testkit::HttpServer server;
  serve_site(server, 7);
  TempDir tmp;
  fs::create_directories(tmp / "plugins");
  auto put = [&](const std::string& id, const std::string& body) {
    std::ofstream(tmp / "plugins" / (id + ".lua")) << plugin(id, "function on_page(page)\n" + body + "\nend\n");
  };
  // The endless finalizer must never get to run: setting the metatable is refused at once, which
  // is why this case is expected as a script error and not as a timeout.
  put("finalizer", "setmetatable({}, { __gc = function() while true do end end })\n"
                   "local t = {} for i = 1, 100000 do t[i] = { i } end");
  // Twelve lazy repeats over 100,000 letters with no "b" to find: the matcher tries a vast number
  // of ways to split the text, all within a single call.
  put("lazy", "string.find(('a'):rep(1e5), ('.-'):rep(12) .. 'b')");
  // Each of the 26 optional letters can be taken or skipped, so the matcher goes through about
  // 2^26 combinations before it can give up.
  put("optional", "local n = 26 string.find(('a'):rep(n), ('a?'):rep(n) .. ('a'):rep(n) .. 'b')");
  // Moves nil onto nil in empty tables, so memory doesn't grow and only time can end it. With 2 as
  // the target, this is the largest end index that Lua accepts without a wrap-around error.
  put("move", "table.move({}, 1, math.maxinteger - 1, 2, {})");
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
  auto run = start(rt, tmp.path(), server.url("/"));
  auto settled = rt.block_on(wait_until_settled(run.engine));
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, core::CrawlState::Finished);
  ASSERT_TRUE(run.crawl->store->flush());
  EXPECT_EQ(run.crawl->store->page_count(), 7u);

  // For each plugin, the kind of failure and a part of its last error text. Timeouts must also
  // name the library function that was running.
  const std::map<std::string, std::pair<plugins::HookFailureKind, std::string>> expected = {
      {"finalizer", {plugins::HookFailureKind::Script, "'__gc' metamethods are not available"}},
      {"lazy", {plugins::HookFailureKind::Timeout, "plugin-timeout (in string.find)"}},
      {"optional", {plugins::HookFailureKind::Timeout, "plugin-timeout (in string.find)"}},
      {"move", {plugins::HookFailureKind::Timeout, "plugin-timeout (in table.move)"}},
  };
  std::map<std::string, plugins::HookFailureKind> kinds;
  for (const auto& f : run.svc->plugins->recent_failures()) kinds[f.plugin_id] = f.kind;
  for (const auto& [id, failure] : expected) {
    SCOPED_TRACE(id);
    auto p = *run.svc->plugins->get_plugin(id);
    EXPECT_EQ(kinds[id], failure.first);
    // Every page's call failed, and counts toward switching the plugin off.
    EXPECT_EQ(p->stats().calls, 7u);
    // Seven failures in a row stay below the 20 at which a plugin is switched off, so each plugin
    // is still called for every page.
    EXPECT_EQ(p->stats().errors, 7u);
    EXPECT_EQ(p->stats().consecutive_errors, 7u);
    EXPECT_NE(p->stats().last_error.value_or("").find(failure.second), std::string::npos) << *p->stats().last_error;
  }
}

// A crawl stopped while its pages wait on a hook that runs to its deadline
// ends with the pages it stored, and can be resumed. The site is far larger
// than what the crawl has in flight: on a quiet machine a small one was
// fetched whole before the first hook ended, leaving the stop nothing to keep.
TEST(PluginsInACrawl, AStopWhileHooksRunKeepsThePagesStored) {
  constexpr int kPages = 2000;
  testkit::HttpServer server;
  serve_site(server, kPages);
  TempDir tmp;
  fs::create_directories(tmp / "plugins");
  // The temporary stream closes at the end of this statement, so the script is complete on disk
  // before the service opens.
  std::ofstream(tmp / "plugins" / "slow.lua")
      << plugin("slow", "function on_page(page)\n local n = 26\n"
                        " string.find(('a'):rep(n), ('a?'):rep(n) .. ('a'):rep(n) .. 'b')\nend\n");
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
  auto run = start(rt, tmp.path(), server.url("/"));
  // Waits for two crawled pages, so the stop arrives in the middle of the crawl and there is
  // something to keep.
  while (crawler::engine::progress_snapshot(run.engine).crawled < 2)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  crawler::engine::stop_crawl(run.engine);
  auto settled = rt.block_on(wait_until_settled(run.engine));
  ASSERT_TRUE(settled);
  EXPECT_EQ(settled->state, core::CrawlState::Finished);
  auto summary = build_open_crawl_summary(*run.crawl, run.engine, false, std::nullopt);
  ASSERT_TRUE(summary);
  // Writes out queued pages first, so the stored count can be compared with the crawl's own
  // progress below.
  ASSERT_TRUE(run.crawl->store->flush());
  EXPECT_EQ(summary->state, core::CrawlState::Finished);
  EXPECT_GE(summary->progress.crawled, 2u);
  EXPECT_LT(summary->progress.crawled, std::uint64_t(kPages));
  EXPECT_EQ(summary->progress.crawled, run.crawl->store->page_count());
  EXPECT_TRUE(summary->resumable);
  // A stopped crawl settles as Finished too. What sets it apart from a complete one is the URLs
  // left in its frontier, which a resumed crawl can go on with.
  EXPECT_GT(summary->frontier_remaining, 0u);
}

}  // namespace
}  // namespace brinvalk::service::crawls
