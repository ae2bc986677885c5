#include <gtest/gtest.h>

#include <thread>

#include "engine_support.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

namespace {

using Lines = std::vector<std::string>;

std::string urlset(const std::vector<std::string>& locs) {
  std::string x = "<?xml version=\"1.0\"?><urlset>";
  for (const auto& l : locs) x += "<url><loc>" + l + "</loc></url>";
  return x + "</urlset>";
}
std::string index_of(const std::vector<std::string>& locs) {
  std::string x = "<sitemapindex>";
  for (const auto& l : locs) x += "<sitemap><loc>" + l + "</loc></sitemap>";
  return x + "</sitemapindex>";
}
Response xml(std::string body, int status = 200) { return Response::text(std::move(body), status, "application/xml"); }

// "/" linking /p0 … /p39.
void serve_forty_pages(testkit::HttpServer& server) {
  std::vector<std::string> paths;
  for (int i = 0; i < 40; ++i) paths.push_back("/p" + std::to_string(i));
  server.route("/", links_page(paths));
  server.fallback([](const testkit::Request&) { return Response::html("<p>page</p>"); });
}

void pause_once_fetched(CrawlHarness& h, testkit::HttpServer& server, const std::string& path) {
  while (server.request_count(path) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  engine::pause_crawl(h.crawler());
}

}  // namespace

TEST(EngineRuns, SitemapSeedingNotesAndLinks) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  std::map<std::string, Response> site = {
      {"/robots.txt", Response::text("User-agent: *\nAllow: /\nSitemap: /sitemap.xml\nSitemap: /index.xml\nSitemap: /broken.xml\nSitemap: /big.xml\n")},
      {"/", links_page({"/linked"})},
      {"/linked", Response::html("<p>linked</p>")},
      {"/orphan", Response::html("<p>only in the sitemap</p>")},
      {"/sitemap.xml", xml(urlset({h.site("/linked"), "/orphan", "/linked", "http://other.test/x"}))},
      {"/index.xml", xml(index_of({"/s1.xml", "/deep0.xml"}))},
      {"/s1.xml", xml(urlset({h.site("/linked")}))},
      {"/broken.xml", xml("oops", 500)},
      {"/big.xml", xml(urlset(std::vector<std::string>(200, h.site("/orphan"))))},
  };
  // A chain of indexes: the one read at depth 10 is not followed.
  for (int i = 0; i < 11; ++i)
    site["/deep" + std::to_string(i) + ".xml"] = xml(index_of({"/deep" + std::to_string(i + 1) + ".xml"}));
  server.routes(site);
  h.config.crawl_sitemaps = true;
  h.config.max_page_bytes = 4096;
  ASSERT_TRUE(h.run());

  const std::string big_length = std::to_string(site.at("/big.xml").body.size());
  Lines warnings = h.lines_starting("warn: ");
  EXPECT_EQ(warnings, (Lines{"warn: sitemap " + h.site("/broken.xml") + ": HTTP 500",
                             "warn: sitemap " + h.site("/big.xml") + ": content-length " + big_length +
                                 " exceeds limit 4096",
                             "warn: sitemap " + h.site("/deep9.xml") + ": nesting deeper than 10, skipped"}));
  EXPECT_EQ(h.lines_starting("info: "), (Lines{"info: 2 URLs found in sitemaps"}));
  EXPECT_EQ(server.request_count("/sitemap.xml"), 1u);
  EXPECT_EQ(server.request_count("/deep10.xml"), 0u);

  auto pages = h.pages();
  ASSERT_TRUE(pages.contains(h.site("/orphan")));
  EXPECT_EQ(pages.at(h.site("/orphan")).depth, 0u);
  EXPECT_TRUE(pages.at(h.site("/orphan")).in_sitemap);
  // "/linked" may be processed before the reading reaches it, and then holds
  // false until the analysis counts its sitemap links (below): not checked.
  EXPECT_FALSE(pages.at(h.site("/")).in_sitemap);
  const std::string path = h.raw_store().path();
  // (linked, sitemap.xml), (orphan, sitemap.xml), (other.test, sitemap.xml), (linked, s1.xml)
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sitemap_urls"), 4);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM links WHERE kind=13"), 4);

  // A later run over the same file stores the rows again, not the links.
  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM links WHERE kind=13"), 4);
}

// The seeds go to the frontier in pieces, all before any is claimed: a seed
// linked from one queued before it is still crawled as a seed, at depth 0,
// once. A URL listed twice, or also a start URL, is one seed at most.
TEST(EngineRuns, SitemapSeedsQueuedInPiecesAreAllSeeds) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  std::vector<std::string> listed;
  for (int i = 0; i < 7; ++i) listed.push_back("/s" + std::to_string(i));
  listed.push_back("/s3");
  server.routes({
      {"/robots.txt", Response::text("", 404)},
      {"/", Response::html("<p>home</p>")},
      {"/sitemap.xml", xml(urlset(listed))},
      {"/s0", links_page({"/s6", "/s5"})},
  });
  server.fallback([](const testkit::Request&) { return Response::html("<p>page</p>"); });
  h.config.crawl_sitemaps = true;
  h.tuning.sitemap_seed_piece = 2;
  ASSERT_TRUE(h.run());

  EXPECT_EQ(h.lines_starting("info: "), (Lines{"info: 7 URLs found in sitemaps"}));
  auto pages = h.pages();
  for (int i = 0; i < 7; ++i) {
    const std::string url = h.site("/s" + std::to_string(i));
    ASSERT_TRUE(pages.contains(url)) << url;
    EXPECT_EQ(pages.at(url).depth, 0u) << url;
    EXPECT_TRUE(pages.at(url).in_sitemap) << url;
    EXPECT_EQ(server.request_count("/s" + std::to_string(i)), 1u) << url;
  }
}

// A sitemap that comes only in part gives what came whole and says the
// rest is lost: sent without a length past the size limit, or broken.
TEST(EngineRuns, SitemapReadInPartSaysSo) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) many.push_back("/long/" + std::to_string(i) + "/" + std::string(40, 'x'));
  Response unsized = xml(urlset(many));
  unsized.close_delimited = true;
  const std::string whole = urlset({"/a", "/b"});
  server.routes({
      {"/robots.txt", Response::text("Sitemap: /unsized.xml\nSitemap: /broken.xml\n")},
      {"/", Response::html("<p>home</p>")},
      {"/unsized.xml", unsized},
      {"/broken.xml", xml(whole.substr(0, whole.find("</url>") + 6) + "<url><loc>/c</url></urlset>")},
  });
  h.config.crawl_sitemaps = true;
  h.config.max_page_bytes = 4096;
  ASSERT_TRUE(h.run());

  const std::string path = h.raw_store().path();
  const auto read_unsized =
      count_rows(path, "SELECT COUNT(*) FROM sitemap_urls WHERE sitemap='" + h.site("/unsized.xml") + "'");
  EXPECT_GT(read_unsized, 10);
  EXPECT_LT(read_unsized, 100);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sitemap_urls WHERE sitemap='" + h.site("/broken.xml") + "'"), 1);
  Lines warnings = h.lines_starting("warn: sitemap");
  ASSERT_EQ(warnings.size(), 2u) << testing::PrintToString(warnings);
  EXPECT_EQ(warnings[0], "warn: sitemap " + h.site("/unsized.xml") + ": body exceeds limit of 4096 bytes; only its first " +
                             std::to_string(read_unsized) + " entries were read");
  EXPECT_TRUE(warnings[1].starts_with("warn: sitemap " + h.site("/broken.xml") + ": sitemap xml: ")) << warnings[1];
  EXPECT_TRUE(warnings[1].ends_with("; only its first 1 entries were read")) << warnings[1];
}

// A sitemap at an address longer than the crawl fetches is not read: each
// of its relative entries would hold that address twice (50,000 under a
// sitemap URL of 50 KB took 15 GB). One in an index is left out the same way.
TEST(EngineRuns, SitemapsAtOverlongAddressesAreNotRead) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  const std::string long_path = "/maps/" + std::string(3000, 'm') + ".xml";
  server.routes({
      {"/robots.txt", Response::text("Sitemap: " + long_path + "\n")},
      {"/", Response::html("<p>home</p>")},
      {"/a", Response::html("<p>a</p>")},
      {"/sitemap.xml", xml(index_of({long_path, "/short.xml"}))},
      {"/short.xml", xml(urlset({"/a"}))},
      {long_path, xml(urlset({"p1", "p2"}))},
  });
  h.config.crawl_sitemaps = true;
  ASSERT_TRUE(h.run());

  EXPECT_EQ(server.request_count(long_path), 0u);
  EXPECT_EQ(server.request_count("/short.xml"), 1u);
  EXPECT_EQ(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM sitemap_urls"), 1);
  EXPECT_EQ(h.lines_starting("warn: "),
            (Lines{"warn: 2 sitemap URLs not read: longer than max_url_length (2000 bytes)"}));
}

TEST(EngineRuns, ListModeCrawlsTheListOnly) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  server.routes({
      {"/a", links_page({"/not-followed"})},
      {"/b", Response::html("<p>b</p>")},
      {"/robots.txt", Response::text("User-agent: *\nDisallow: /b\n")},
  });
  h.config.mode = core::CrawlMode::List;
  h.config.crawl_sitemaps = true;
  h.config.start_urls = {h.site("/a"), h.site("/b"), "http://other.test:" + std::to_string(server.port()) + "/a"};
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  EXPECT_EQ(pages.size(), 3u);
  for (auto& [url, page] : pages) EXPECT_TRUE(page.is_internal) << url;
  EXPECT_TRUE(pages.at(h.site("/b")).blocked_by_robots);
  EXPECT_EQ(server.request_count("/not-followed"), 0u);
  EXPECT_EQ(server.request_count("/sitemap.xml"), 0u);
  EXPECT_EQ(server.request_count("/llms.txt"), 0u);
}

// A redirect into a disallowed folder is recorded as a redirect, and its
// target as blocked, without the target ever being requested; a robots.txt
// that is ignored lets the redirect be followed.
TEST(EngineRuns, RedirectsAreNotFollowedWhereRobotsTxtDisallows) {
  for (auto mode : {core::RobotsMode::Respect, core::RobotsMode::Ignore}) {
    testkit::HttpServer server;
    CrawlHarness h(server);
    server.routes({
        {"/", links_page({"/old", "/hop"})},
        {"/old", Response::redirect(301, "/private/page")},
        {"/hop", Response::redirect(302, "/old")},
        {"/private/page", Response::html("<p>private</p>")},
        {"/robots.txt", Response::text("User-agent: *\nDisallow: /private/\n")},
    });
    h.config.robots = mode;
    ASSERT_TRUE(h.run());
    auto pages = h.pages();
    const bool respect = mode == core::RobotsMode::Respect;
    EXPECT_EQ(server.request_count("/private/page"), respect ? 0u : 3u) << static_cast<int>(mode);
    EXPECT_EQ(pages.at(h.site("/old")).fetch.status, 301);
    EXPECT_EQ(pages.at(h.site("/hop")).fetch.status, 302);
    EXPECT_EQ(pages.at(h.site("/private/page")).blocked_by_robots, respect);
  }
}

// The walk of a redirect chain stops where the crawl may not go: at an
// excluded URL (a logout, say) in a site crawl. A list crawl takes no
// exclusions.
TEST(EngineRuns, RedirectsAreNotFollowedToExcludedUrls) {
  for (auto mode : {core::CrawlMode::Site, core::CrawlMode::List}) {
    testkit::HttpServer server;
    CrawlHarness h(server);
    server.routes({
        {"/", links_page({"/leave"})},
        {"/leave", Response::redirect(302, "/logout?next=1")},
        {"/logout", Response::html("<p>bye</p>")},
    });
    h.config.mode = mode;
    if (mode == core::CrawlMode::List) h.config.start_urls = {h.site("/leave")};
    h.config.exclude = {".*/logout.*"};
    ASSERT_TRUE(h.run());
    EXPECT_EQ(server.request_count("/logout"), mode == core::CrawlMode::Site ? 0u : 1u);
    EXPECT_EQ(h.pages().at(h.site("/leave")).fetch.status, 302);
  }
}

// A list in the configuration (typed, pasted, sent by an agent) is held to
// the URL length limit as a list file is; white space around an entry does
// not count.
TEST(EngineRuns, ListModeSkipsUrlsPastTheLengthLimit) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  server.fallback([](const testkit::Request&) { return Response::html("<p>page</p>"); });
  h.config.mode = core::CrawlMode::List;
  const std::string at_limit = h.site("/" + std::string(20, 'a'));
  const std::string past_limit = h.site("/" + std::string(21, 'b'));
  h.config.max_url_length = at_limit.size();
  h.config.start_urls = {"  " + at_limit + "  ", past_limit};
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  EXPECT_EQ(pages.size(), 1u);
  EXPECT_TRUE(pages.contains(at_limit));
  EXPECT_EQ(server.request_count("/" + std::string(21, 'b')), 0u);
  EXPECT_EQ(h.lines_starting("warn: ignoring start URL"),
            (Lines{"warn: ignoring start URL of " + std::to_string(past_limit.size()) +
                   " bytes, longer than the URL length limit (" + std::to_string(at_limit.size()) + "): " + past_limit}));
}

TEST(EngineRuns, SiteFactsOfTheFirstStartOrigin) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  server.routes({{"/", Response::html("<p>home</p>")},
                 {"/robots.txt", Response::text("User-agent: *\nAllow: /\n")},
                 {"/llms.txt", Response::text("# site", 200)}});
  ASSERT_TRUE(h.run());
  auto facts = h.raw_store().site_facts();
  ASSERT_TRUE(facts && *facts);
  EXPECT_EQ((*facts)->origin, "http://site.test:" + std::to_string(server.port()));
  EXPECT_EQ((*facts)->robots_txt, "User-agent: *\nAllow: /\n");
  EXPECT_EQ((*facts)->llms_txt_status, 200);
  EXPECT_EQ(server.request_count("/robots.txt"), 1u);
}

// A later run of the crawl (a resume) to which the site gives no answer
// keeps what the first run learned; one that gets answers records them.
TEST(EngineRuns, SiteFactsOfAnEarlierRunStayWhenTheSiteGivesNoAnswer) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  server.routes({{"/", Response::html("<p>home</p>")},
                 {"/robots.txt", Response::text("User-agent: GPTBot\nDisallow: /\n")},
                 {"/llms.txt", Response::text("gone", 404)}});
  ASSERT_TRUE(h.run());
  auto first = h.raw_store().site_facts();
  ASSERT_TRUE(first && *first);
  EXPECT_EQ((*first)->llms_txt_status, 404);

  Response silent;
  silent.drop = true;
  server.routes({{"/robots.txt", silent}, {"/llms.txt", silent}});
  h.make();
  ASSERT_TRUE(h.run());
  auto second = h.raw_store().site_facts();
  ASSERT_TRUE(second && *second);
  EXPECT_EQ((*second)->llms_txt_status, 404);
  EXPECT_EQ((*second)->robots_txt, "User-agent: GPTBot\nDisallow: /\n");

  server.routes({{"/robots.txt", Response::text("User-agent: *\nAllow: /\n")}, {"/llms.txt", Response::text("# s")}});
  h.make();
  ASSERT_TRUE(h.run());
  auto third = h.raw_store().site_facts();
  ASSERT_TRUE(third && *third);
  EXPECT_EQ((*third)->llms_txt_status, 200);
  EXPECT_EQ((*third)->robots_txt, "User-agent: *\nAllow: /\n");
}

TEST(EngineRuns, FailuresEndTheRunFailed) {
  struct Case {
    std::string name;
    std::function<void(CrawlHarness&)> setup;
    Lines states;
    Lines errors;
  };
  const std::vector<Case> cases = {
      {"store refuses a page",
       [](CrawlHarness& h) {
         h.wrap_store = [url = h.site("/")](std::shared_ptr<StoreSeam> inner) {
           auto faulty = std::make_shared<FaultyStore>(inner);
           faulty->fail_url = url;
           return faulty;
         };
       },
       {"running", "failed"},
       {"error: storing crawl data failed: storage: disk full"}},
      {"frontier cannot be read",
       [](CrawlHarness& h) {
         h.wrap_store = [](std::shared_ptr<StoreSeam> inner) {
           auto faulty = std::make_shared<FaultyStore>(inner);
           faulty->fail_claims = true;
           return faulty;
         };
       },
       {"running", "failed"},
       {"error: frontier read failed: storage: database is locked"}},
      {"post-crawl analysis fails",
       [](CrawlHarness& h) {
         auto a = std::make_shared<PhasedAnalysis>();
         a->fail_with = "boom";
         h.analysis = a;
       },
       {"running", "analysing", "failed"},
       {"error: post-crawl analysis failed: boom"}},
      {"no valid start URL",
       [](CrawlHarness& h) { h.config.start_urls = {"ftp://site.test/", "http://[bad"}; },
       {"running", "failed"},
       {"error: no valid start URLs"}},
  };
  for (const auto& c : cases) {
    testkit::HttpServer server;
    server.routes({{"/", links_page({"/a"})}, {"/a", Response::html("<p>a</p>")}});
    CrawlHarness h(server);
    c.setup(h);
    ASSERT_TRUE(h.run()) << c.name;
    Lines states;
    for (auto& t : h.trace())
      if (t == "running" || t == "analysing" || t == "finished" || t == "failed") states.push_back(t);
    EXPECT_EQ(states, c.states) << c.name;
    EXPECT_EQ(h.lines_starting("error: "), c.errors) << c.name;
  }
}

// A full disk at the run's last write: the pages the store took into its
// buffer but could not write are not counted as crawled, nor as errors (the
// result said "0 crawled, 49 errors").
TEST(EngineRuns, AFailedLastFlushCountsOnlyThePagesInTheFile) {
  testkit::HttpServer server;
  server.routes({{"/", links_page({"/a", "/b", "/gone"})},
                 {"/a", Response::html("<p>a</p>")},
                 {"/b", Response::html("<p>b</p>")},
                 {"/gone", Response::text("gone", 404)}});
  CrawlHarness h(server);
  h.wrap_store = [](std::shared_ptr<StoreSeam> inner) {
    auto faulty = std::make_shared<FaultyStore>(inner);
    faulty->fail_flushes = true;
    return faulty;
  };
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.lines_starting("error: "), Lines{"error: flushing the store failed: storage: disk full"});
  auto c = store::open_connection(h.raw_store().path(), store::ConnectionRole::Peek);
  ASSERT_TRUE(c) << c.error().display();
  auto in_file = c->query_value<std::int64_t>("SELECT COUNT(*) FROM pages");
  ASSERT_TRUE(in_file && *in_file);
  auto errors_in_file = c->query_value<std::int64_t>("SELECT COUNT(*) FROM pages WHERE status>=400 OR error_kind IS NOT NULL");
  ASSERT_TRUE(errors_in_file && *errors_in_file);
  const auto progress = engine::progress_snapshot(h.crawler());
  EXPECT_EQ(progress.crawled, static_cast<std::uint64_t>(**in_file));
  EXPECT_EQ(progress.errors, static_cast<std::uint64_t>(**errors_in_file));
}

// The analysis rewrites every page: its batches are committed as they come,
// not held in a group (a group held thousands of rewritten pages at once).
TEST(EngineRuns, TheAnalysisWritesAreCommittedBatchByBatch) {
  testkit::HttpServer server;
  server.routes({{"/", links_page({"/a"})}, {"/a", Response::html("<p>a</p>")}});
  CrawlHarness h(server);
  struct Rewrite final : AnalysisSeam {
    std::string path;
    std::int64_t committed = -1;
    std::vector<core::Issue> analyse_page(const core::PageRecord&, const core::CrawlConfig&) override { return {}; }
    core::Status crawl_finished(StoreSeam& store, const core::CrawlConfig&, PhaseSink&) override {
      for (int i = 0; i < 1000; ++i) {
        core::PageRecord r;
        r.url = "http://site.test/extra/" + std::to_string(i);
        r.fetch.url = r.fetch.final_url = r.url;
        r.fetch.status = 200;
        if (auto st = store.queue_page(r); !st) return st;
      }
      committed = count_rows(path, "SELECT COUNT(*) FROM pages");
      return {};
    }
  };
  auto a = std::make_shared<Rewrite>();
  h.analysis = a;
  h.make();
  a->path = h.raw_store().path();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(a->committed, 1002);
}

// A page whose processing throws is dropped; the error names the page and
// the job's failure as every failed blocking job reads.
TEST(EngineRuns, AProcessingFailureNamesThePage) {
  testkit::HttpServer server;
  server.routes({{"/", links_page({"/a"})}, {"/a", Response::html("<p>a</p>")}});
  CrawlHarness h(server);
  auto a = std::make_shared<PhasedAnalysis>();
  a->throw_on_page = "boom";
  h.analysis = a;
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.lines_starting("error: "), Lines{"error: processing " + h.site("/") + " panicked: worker thread failed: boom"});
  EXPECT_TRUE(h.pages().empty());
}

TEST(EngineRuns, InvalidStartUrlsWarnAndTheFrontierStillRuns) {
  testkit::HttpServer server;
  server.routes({{"/", links_page({"/a"})}, {"/a", Response::html("<p>a</p>")}});
  CrawlHarness h(server);
  h.config.threads = 0;  // one worker
  ASSERT_TRUE(h.run());
  ASSERT_EQ(h.pages().size(), 2u);

  // Same crawl file, nothing valid to start from, one URL still waiting.
  ASSERT_TRUE(h.raw_store().enqueue_frontier({{h.site("/late"), 1}}));
  server.route("/late", Response::html("<p>late</p>"));
  h.config.start_urls = {"mailto:x@site.test"};
  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.lines_starting("warn: "), (Lines{"warn: ignoring non-http(s) start URL mailto:x@site.test"}));
  EXPECT_EQ(h.pages().size(), 3u);
  EXPECT_EQ(h.lines_starting("finished").size(), 2u);
}

TEST(EngineRuns, PauseFlushesAndResumeFinishes) {
  testkit::HttpServer server;
  std::vector<std::string> paths;
  for (int i = 0; i < 20; ++i) paths.push_back("/p" + std::to_string(i));
  server.route("/", links_page(paths));
  server.fallback([](const testkit::Request&) {
    auto r = Response::html("<p>page</p>");
    r.delay = std::chrono::milliseconds(30);
    return r;
  });
  CrawlHarness h(server);
  h.tuning.writer_flush_interval = std::chrono::milliseconds(60000);  // only size, flush or finish store pages
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  pause_once_fetched(h, server, "/p3");
  engine::pause_crawl(h.crawler());  // nothing more
  EXPECT_EQ(engine::current_state(h.crawler()), CrawlState::Paused);
  // The pages in flight finish and reach the crawl file; nothing new starts.
  std::uint64_t stored = 0;
  for (int i = 0; i < 500 && stored == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stored = static_cast<std::uint64_t>(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM pages"));
  }
  EXPECT_GE(stored, 4u);
  const std::size_t requests = server.requests().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(server.requests().size(), requests);
  EXPECT_EQ(static_cast<std::uint64_t>(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM pages")), stored);

  const double paused_at = engine::progress_snapshot(h.crawler()).elapsed_secs;
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(engine::progress_snapshot(h.crawler()).elapsed_secs, paused_at);  // pauses do not count

  engine::resume_crawl(h.crawler());
  engine::resume_crawl(h.crawler());
  Lines states;
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value)) {
      states.push_back(state_word(s->state));
      if (s->state == CrawlState::Finished || s->state == CrawlState::Failed) break;
    }
  }
  EXPECT_EQ(states, (Lines{"running", "paused", "running", "analysing", "finished"}));
  EXPECT_EQ(h.pages().size(), 21u);
}

// Under a rate limit a pause holds back the URLs waiting for their turn as
// well (no request until the resume), and its flush stores what was fetched.
TEST(EngineRuns, PauseHoldsBackTheUrlsWaitingForTheirTurn) {
  testkit::HttpServer server;
  serve_forty_pages(server);
  CrawlHarness h(server);
  h.config.max_rps = 20;
  h.tuning.writer_flush_interval = std::chrono::milliseconds(60000);
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  pause_once_fetched(h, server, "/p3");
  std::int64_t stored = 0;
  for (int i = 0; i < 300 && stored == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stored = count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM pages");
  }
  // Every page fetched by then is stored, and no request follows.
  auto pages_requested = [&server] {
    std::int64_t n = 0;
    for (const auto& r : server.requests()) n += r.path() == "/" || r.path().starts_with("/p");
    return n;
  };
  const std::int64_t requested = pages_requested();
  EXPECT_EQ(stored, requested);
  EXPECT_LT(requested, 30);
  // Those held back are still to crawl: the progress counts them queued.
  EXPECT_EQ(engine::progress_snapshot(h.crawler()).queued, static_cast<std::uint64_t>(41 - requested));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(pages_requested(), requested);

  // The URLs held back take new turns: no burst once the crawl resumes.
  const auto resumed = std::chrono::steady_clock::now();
  engine::resume_crawl(h.crawler());
  EXPECT_EQ(state_from(rx, CrawlState::Finished), CrawlState::Finished);
  EXPECT_EQ(h.pages().size(), 41u);
  std::int64_t soon = 0;
  for (const auto& r : server.requests())
    soon += r.received >= resumed && r.received < resumed + std::chrono::milliseconds(500);
  EXPECT_LE(soon, 12);  // 20 a second
}

// A stop while the URLs waiting for their turn are held back by a pause ends
// the run without fetching them.
TEST(EngineRuns, StopWhilePausedUnderARateLimitEnds) {
  testkit::HttpServer server;
  serve_forty_pages(server);
  CrawlHarness h(server);
  h.config.max_rps = 20;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  pause_once_fetched(h, server, "/p3");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::size_t requests = server.requests().size();
  engine::stop_crawl(h.crawler());
  EXPECT_EQ(state_from(rx, CrawlState::Analysing), CrawlState::Finished);
  EXPECT_EQ(server.requests().size(), requests);
}

// A resume that follows a stop asked for while paused leaves the stop to
// wind the run down: it ends finished without analysis, the rest of the
// site waiting in the frontier.
TEST(EngineRuns, AResumeAfterAStopWhilePausedKeepsTheStop) {
  testkit::HttpServer server;
  serve_forty_pages(server);
  CrawlHarness h(server);
  h.config.max_rps = 20;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  pause_once_fetched(h, server, "/p3");
  engine::stop_crawl(h.crawler());
  EXPECT_FALSE(engine::resume_crawl(h.crawler()));
  EXPECT_FALSE(engine::pause_crawl(h.crawler())) << "a pause does not take back the stop either";
  Lines states;
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value)) {
      states.push_back(state_word(s->state));
      if (s->state == CrawlState::Finished || s->state == CrawlState::Failed) break;
    }
  }
  EXPECT_EQ(states, (Lines{"running", "paused", "finished"}));
  EXPECT_LT(h.pages().size(), 41u);
  EXPECT_GT(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM frontier WHERE state = 0"), 0);
}

// Pages of over 1 MiB are processed one or two at a time, so workers wait
// with theirs (their bodies on disk meanwhile): each page is still stored
// as served, down to the link at its very end.
// A pause's flush is part of the run: paused while the site files are read
// (nothing in flight, no writer yet), the pause flush goes to the store at
// once and takes its time there; a stop right after ends the run only once
// that flush has ended.
TEST(EngineRuns, StopRightAfterAPauseEndsAfterThePauseFlush) {
  testkit::HttpServer server;
  server.route("/robots.txt", [](const testkit::Request&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return Response::text("User-agent: *\nAllow: /\n");
  });
  server.route("/", links_page({"/a"}));
  CrawlHarness h(server);
  h.config.crawl_sitemaps = true;
  std::shared_ptr<FaultyStore> faulty;
  h.wrap_store = [&](std::shared_ptr<StoreSeam> inner) {
    faulty = std::make_shared<FaultyStore>(inner);
    faulty->first_flush_delay = std::chrono::milliseconds(600);
    return faulty;
  };
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  while (server.request_count("/robots.txt") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  engine::pause_crawl(h.crawler());
  while (faulty->flushes_started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  engine::stop_crawl(h.crawler());
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value); s && s->state >= CrawlState::Analysing) {
      EXPECT_EQ(s->state, CrawlState::Finished);
      EXPECT_EQ(faulty->flushes_started.load(), 2);  // the pause's and the run's own
      EXPECT_EQ(faulty->flushes_ended.load(), 2);
      break;
    }
  }
}

TEST(EngineRuns, LargePagesFetchedTogetherAreProcessedWhole) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  h.config.threads = 4;
  std::vector<std::string> paths;
  std::map<std::string, Response> routes;
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    std::string body = "<html><head><title>Large " + n + "</title></head><body><p>";
    while (body.size() < (std::size_t{3} << 19)) body += "word" + n + " ";
    body += "</p><a href=\"/tail" + n + "\">tail</a></body></html>";
    paths.push_back("/large" + n);
    routes.emplace("/large" + n, Response::html(std::move(body)));
    routes.emplace("/tail" + n, Response::html("<p>tail</p>"));
  }
  routes.emplace("/", links_page(paths));
  server.routes(routes);
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  for (int i = 0; i < 6; ++i) {
    const std::string n = std::to_string(i);
    const auto& page = pages.at(h.site("/large" + n));
    ASSERT_TRUE(page.data) << n;
    EXPECT_EQ(page.data->titles, std::vector<std::string>{"Large " + n});
    EXPECT_GT(page.fetch.size_bytes, std::size_t{3} << 19);
    EXPECT_EQ(server.request_count("/tail" + n), 1u) << n;
  }
}

// The progress record's thread count is the URLs being fetched, never more
// than the threads set, however many URLs wait for a place or are processed.
TEST(EngineRuns, ThreadsInUseAreTheFetchesUnderWay) {
  testkit::HttpServer server;
  std::vector<std::string> paths;
  for (int i = 0; i < 24; ++i) paths.push_back("/p" + std::to_string(i));
  server.route("/", links_page(paths));
  std::mutex mu;
  std::condition_variable cv;
  int answering = 0;
  bool open = false;
  server.fallback([&](const testkit::Request& req) {
    if (!req.path().starts_with("/p")) return Response::text("not found", 404);
    std::unique_lock lock(mu);
    ++answering;
    cv.notify_all();
    cv.wait(lock, [&] { return open; });
    return Response::html("<p>page</p>");
  });
  CrawlHarness h(server);
  h.config.threads = 3;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  {
    std::unique_lock lock(mu);
    cv.wait(lock, [&] { return answering == 3; });
  }
  EXPECT_EQ(engine::progress_snapshot(h.crawler()).active_threads, 3u);
  {
    std::lock_guard lock(mu);
    open = true;
  }
  cv.notify_all();
  std::uint64_t most = 0;
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* p = std::get_if<CrawlEvent::Progress>(&ev->value)) most = std::max(most, p->progress.active_threads);
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value); s && s->state == CrawlState::Finished) break;
  }
  EXPECT_LE(most, 3u);
  EXPECT_EQ(engine::progress_snapshot(h.crawler()).active_threads, 0u);
  EXPECT_EQ(h.pages().size(), 25u);
}

// A redirect's fetch ends on its target, which is rendered once, as its own
// page; the redirect keeps nothing of the target's rendering.
TEST(EngineRuns, ARedirectIsNotRenderedAsItsTarget) {
  class CountingRender final : public RenderSeam {
   public:
    asio::awaitable<void> render_page(core::FetchResult& result) override {
      {
        std::lock_guard lock(mu);
        rendered.push_back(result.url);
      }
      result.console_log = {"[error] from " + result.final_url};
      co_return;
    }
    std::mutex mu;
    std::vector<std::string> rendered;
  };
  testkit::HttpServer server;
  CrawlHarness h(server);
  h.config.render = core::RenderMode::JavaScript;
  auto render = std::make_shared<CountingRender>();
  h.render = render;
  server.routes({{"/", links_page({"/old"})},
                 {"/old", Response::redirect(301, "/new")},
                 {"/new", Response::html("<p>new</p>")}});
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  EXPECT_TRUE(pages.at(h.site("/old")).fetch.console_log.empty());
  EXPECT_EQ(pages.at(h.site("/new")).fetch.console_log, Lines{"[error] from " + h.site("/new")});
  std::sort(render->rendered.begin(), render->rendered.end());
  EXPECT_EQ(render->rendered, (Lines{h.site("/"), h.site("/new")}));
}
