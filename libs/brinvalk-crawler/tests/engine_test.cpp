#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "engine_support.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

namespace {

using Lines = std::vector<std::string>;

}  // namespace

namespace {
constexpr const char* kLookupIndexes =
    "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('idx_links_to', 'idx_issues_url')";
}  // namespace

TEST(Engine, RunEventsAndStoredPages) {
  testkit::HttpServer server;
  std::string path;
  std::atomic<std::int64_t> index_while_crawling{-1};
  server.routes({
      {"/", links_page({"/a", "/b", "/missing", "mailto:x@site.test"})},
      {"/a", links_page({"/b", "/"})},
  });
  server.route("/b", [&](const testkit::Request&) {
    index_while_crawling = count_rows(path, kLookupIndexes);
    return Response::text("plain");
  });
  CrawlHarness h(server);
  h.analysis = std::make_shared<PhasedAnalysis>();
  h.make();
  path = h.raw_store().path();
  EXPECT_EQ(engine::current_state(h.crawler()), CrawlState::Idle);
  ASSERT_TRUE(h.run());

  Lines t = h.trace();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front(), "running");
  auto pages = h.lines_starting("page ");
  std::sort(pages.begin(), pages.end());
  EXPECT_EQ(pages, (Lines{"page 200 " + h.site("/"), "page 200 " + h.site("/a"), "page 200 " + h.site("/b"),
                          "page 404 " + h.site("/missing")}));
  Lines tail(t.end() - 4, t.end());
  EXPECT_EQ(tail, (Lines{"analysing", "phase links", "phase plugins", "finished"}));

  auto stored = h.pages();
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_EQ(stored[h.site("/a")].depth, 1u);
  EXPECT_EQ(stored[h.site("/missing")].indexability_reason, "4xx error");
  EXPECT_EQ(h.raw_store().crawl_state().value(), CrawlState::Finished);
  // A new crawl's links went in without their index by target, its findings with theirs by URL.
  EXPECT_EQ(index_while_crawling.load(), 1);
  EXPECT_EQ(count_rows(path, kLookupIndexes), 2);

  auto progress = engine::progress_snapshot(h.crawler());
  EXPECT_EQ(progress.crawled, 4u);
  EXPECT_EQ(progress.errors, 1u);
  EXPECT_EQ(progress.queued, 0u);
  EXPECT_GT(progress.db_bytes, 0u);
  EXPECT_GT(progress.memory_bytes, 0u);
  EXPECT_GT(progress.elapsed_secs, 0.0);
}

TEST(Engine, RefusesToRunTwiceOrWithoutRuntimeOrClient) {
  testkit::HttpServer server;
  server.route("/", Response::html("<p>slow</p>").with_header("X", "y"));
  server.route("/", [](const testkit::Request&) {
    auto r = Response::html("<p>slow</p>");
    r.delay = std::chrono::milliseconds(300);
    return r;
  });
  CrawlHarness h(server);
  h.make();
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  auto again = engine::run_crawler(h.crawler());
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().display(), "crawl already running");
  engine::stop_crawl(h.crawler());

  // Made outside any runtime, run from outside any runtime.
  std::shared_ptr<StoreSeam> store = std::shared_ptr<store::CrawlStore>(&h.raw_store(), [](auto*) {});
  CrawlSeams seams = make_crawl_seams(core::unexpected(core::CoreError::config("bad proxy")),
                                      std::make_shared<PageParserSeam>(), std::make_shared<NoAnalysis>());
  auto no_client = engine::new_crawler(store, h.config, seams);
  EXPECT_EQ(engine::run_crawler(no_client).error().display(), "crawler not initialised: config: bad proxy");
  seams.fetch = std::shared_ptr<FetchSeam>(std::make_shared<ClientFetchSeam>(nullptr));
  auto orphan = engine::new_crawler(store, h.config, seams);
  auto refused = engine::run_crawler(orphan);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("with_runtime"), std::string::npos);
  EXPECT_EQ(engine::current_state(orphan), CrawlState::Idle);
}

TEST(Engine, MaxUrlsCountsInternalPagesOnly) {
  testkit::HttpServer server;
  std::vector<std::string> paths;
  for (int i = 0; i < 30; ++i) paths.push_back("/p" + std::to_string(i));
  paths.push_back("http://other.test:" + std::to_string(server.port()) + "/ext");
  server.route("/", links_page(paths));
  server.fallback([](const testkit::Request&) { return Response::html("<p>leaf</p>"); });
  CrawlHarness h(server);
  h.config.max_urls = 10;
  h.config.threads = 4;
  ASSERT_TRUE(h.run());
  int internal = 0;
  const auto stored = h.pages();
  for (auto& [url, page] : stored) internal += page.is_internal ? 1 : 0;
  EXPECT_EQ(internal, 10);
  EXPECT_EQ(h.lines_starting("finished").size(), 1u);
  // What the limit left is waiting, in the file and in the last figures:
  // those and the stored pages make every URL found (the workers' claims
  // ahead among them).
  std::optional<CrawlProgress> last;
  for (const auto& e : h.events)
    if (auto* p = std::get_if<CrawlEvent::Progress>(&e.value)) last = p->progress;
  ASSERT_TRUE(last);
  const std::string file = h.raw_store().path();
  EXPECT_EQ(count_rows(file, "SELECT COUNT(*) FROM frontier WHERE state=1"), 0);
  EXPECT_EQ(last->queued, static_cast<std::uint64_t>(count_rows(file, "SELECT COUNT(*) FROM frontier WHERE state=0")));
  EXPECT_EQ(last->queued + stored.size(), 32u);
}

// A run that goes on from stored pages has used the limit only by its
// internal ones: the external pages it checked leave the budget alone.
TEST(Engine, MaxUrlsGoesOnFromTheStoredInternalPages) {
  testkit::HttpServer server;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) paths.push_back("http://other.test:" + std::to_string(server.port()) + "/e" + std::to_string(i));
  for (int i = 0; i < 10; ++i) paths.push_back("/p" + std::to_string(i));
  server.route("/", links_page(paths));
  server.fallback([](const testkit::Request&) { return Response::html("<p>leaf</p>"); });
  CrawlHarness h(server);
  h.config.threads = 1;
  h.config.max_urls = 3;
  ASSERT_TRUE(h.run());
  auto counts = [&] {
    std::pair<int, int> n;  // internal, external
    for (auto& [url, page] : h.pages()) (page.is_internal ? n.first : n.second) += 1;
    return n;
  };
  auto first = counts();
  EXPECT_EQ(first.first, 3);
  ASSERT_GT(first.second, 0);  // the external links come first in the page

  h.config.max_urls = 6;
  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(counts().first, 6);
}

TEST(Engine, RobotsRespectStoresRefusedPages) {
  testkit::HttpServer server;
  server.routes({
      {"/robots.txt", Response::text("User-agent: *\nDisallow: /private/\n")},
      {"/", links_page({"/private/a", "/open"})},
      {"/open", Response::html("<p>open</p>")},
      {"/private/a", Response::html("<p>secret</p>")},
  });
  CrawlHarness h(server);
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  const auto& refused = pages.at(h.site("/private/a"));
  EXPECT_EQ(refused.fetch.status, 0);
  ASSERT_TRUE(refused.fetch.error);
  EXPECT_EQ(refused.fetch.error->second, "Blocked by robots.txt");
  EXPECT_TRUE(refused.blocked_by_robots);
  EXPECT_EQ(server.request_count("/private/a"), 0u);
  EXPECT_EQ(pages.at(h.site("/open")).fetch.status, 200);
  EXPECT_EQ(server.request_count("/robots.txt"), 1u);
}

// The group is chosen by the robots token, not by the User-Agent header.
TEST(Engine, RobotsGroupChosenByTheRobotsToken) {
  testkit::HttpServer server;
  server.routes({
      {"/robots.txt", Response::text("User-agent: Brinvalk\nDisallow: /mine\n\nUser-agent: *\nDisallow: /all\n")},
      {"/", links_page({"/mine", "/all"})},
      {"/mine", Response::html("<p>mine</p>")},
      {"/all", Response::html("<p>all</p>")},
  });
  struct Case {
    std::string token;
    const char* refused;
    const char* fetched;
  };
  for (const Case& c : {Case{"Brinvalk", "/mine", "/all"}, Case{"OtherBot", "/all", "/mine"}}) {
    SCOPED_TRACE(c.token);
    CrawlHarness h(server);
    h.config.robots_user_agent = c.token;
    ASSERT_TRUE(h.run());
    auto pages = h.pages();
    EXPECT_TRUE(pages.at(h.site(c.refused)).blocked_by_robots);
    EXPECT_EQ(pages.at(h.site(c.fetched)).fetch.status, 200);
  }
  EXPECT_EQ(server.request_count("/mine"), 1u);
  EXPECT_EQ(server.request_count("/all"), 1u);
}

// A robots.txt in trouble refuses the whole site, and the pages say so: a
// bare "Blocked by robots.txt" sends the user looking for a rule.
TEST(Engine, RobotsServerErrorRefusesSayingTheStatus) {
  testkit::HttpServer server;
  server.routes({
      {"/robots.txt", Response::text("busy", 503)},
      {"/", links_page({"/a"})},
  });
  CrawlHarness h(server);
  h.config.retries_5xx = 0;
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  const auto& refused = pages.at(h.site("/"));
  EXPECT_EQ(refused.fetch.status, 0);
  ASSERT_TRUE(refused.fetch.error);
  EXPECT_EQ(refused.fetch.error->first, core::FetchErrorKind::BlockedByRobots);
  EXPECT_EQ(refused.fetch.error->second, "Blocked by robots.txt: robots.txt answered HTTP 503");
  EXPECT_TRUE(refused.blocked_by_robots);
  EXPECT_EQ(server.request_count("/"), 0u);
}

TEST(Engine, RedirectStoredOnceTargetOneLevelDeeper) {
  testkit::HttpServer server;
  server.routes({
      {"/", links_page({"/old", "/old"})},
      {"/old", Response::redirect(301, "/new")},
      {"/new", links_page({"/old"})},
  });
  CrawlHarness h(server);
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  ASSERT_EQ(pages.size(), 3u);
  const auto& old = pages.at(h.site("/old"));
  EXPECT_EQ(old.fetch.status, 301);
  EXPECT_EQ(old.depth, 1u);
  EXPECT_EQ(pages.at(h.site("/new")).depth, 2u);
  EXPECT_EQ(h.lines_starting("page 301").size(), 1u);
}

// A redirect's page keeps the cookies its own response set; those of the
// pages it leads to are theirs (each is crawled as its own page).
TEST(Engine, ARedirectKeepsOnlyItsOwnCookies) {
  testkit::HttpServer server;
  server.routes({
      {"/", links_page({"/r1"})},
      {"/r1", Response::redirect(301, "/r2").with_header("Set-Cookie", "a=1; Path=/")},
      {"/r2", Response::redirect(302, "/final")},
      {"/final", Response::html("<p>final</p>").with_header("Set-Cookie", "sess=x; Path=/")},
  });
  CrawlHarness h(server);
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  using Cookies = std::vector<std::string>;
  EXPECT_EQ(pages.at(h.site("/r1")).fetch.cookies, (Cookies{"a=1; Path=/"}));
  EXPECT_EQ(pages.at(h.site("/r2")).fetch.cookies, Cookies{});
  EXPECT_EQ(pages.at(h.site("/final")).fetch.cookies, (Cookies{"sess=x; Path=/"}));
}

TEST(Engine, MaxDepth) {
  testkit::HttpServer server;
  server.routes({
      {"/", links_page({"/d1"})},
      {"/d1", links_page({"/d2"})},
      {"/d2", links_page({"/d3"})},
      {"/d3", links_page({"/d4"})},
  });
  CrawlHarness h(server);
  h.config.max_depth = 2;
  ASSERT_TRUE(h.run());
  auto pages = h.pages();
  EXPECT_EQ(pages.size(), 3u);
  EXPECT_FALSE(pages.contains(h.site("/d3")));
}

// The short path to /c is found last: /slow answers only once the long
// path's /b was asked for. /c is still stored at its click depth 2, so at
// max_depth 3 it leads on to /d, however the fetches interleave.
TEST(Engine, DepthIsTheShortestClickPath) {
  testkit::HttpServer server;
  server.routes({
      {"/", links_page({"/slow", "/a"})},
      {"/a", links_page({"/b"})},
      {"/b", links_page({"/c"})},
      {"/c", links_page({"/d"})},
      {"/d", Response::html("<p>d</p>")},
  });
  server.route("/slow", [&](const testkit::Request&) {
    for (int i = 0; i < 400 && server.request_count("/b") == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // time enough to take /c the long way
    return links_page({"/c"});
  });
  CrawlHarness h(server);
  h.config.max_depth = 3;
  ASSERT_TRUE(h.run());
  std::map<std::string, std::uint32_t> depths;
  for (const auto& [url, page] : h.pages()) depths[url.substr(h.site("").size())] = page.depth;
  EXPECT_EQ(depths, (std::map<std::string, std::uint32_t>{
                        {"/", 0}, {"/a", 1}, {"/slow", 1}, {"/b", 2}, {"/c", 2}, {"/d", 3}}));
}

// A request under way at a stop is dropped there: the run ends without
// waiting for the server's answer (held here for up to 10 s).
TEST(Engine, StopDuringSlowFetchThenContinue) {
  testkit::HttpServer server;
  server.route("/", links_page({"/slow", "/next"}));
  server.route("/next", Response::html("<p>next</p>"));
  std::atomic<int> slow_calls{0};
  std::mutex mu;
  std::condition_variable cv;
  bool released = false, answered = false;
  server.route("/slow", [&](const testkit::Request&) {
    if (slow_calls++ == 0) {
      std::unique_lock lock(mu);
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
      answered = true;
    }
    return Response::html("<p>slow</p>");
  });
  auto release = [&] {
    std::lock_guard lock(mu);
    released = true;
    cv.notify_all();
  };
  CrawlHarness h(server);
  h.config.threads = 1;
  h.config.timeout_secs = 30;  // longer than the answer is held
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  while (server.request_count("/slow") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  engine::stop_crawl(h.crawler());
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value); s && s->state >= CrawlState::Analysing) {
      EXPECT_EQ(s->state, CrawlState::Finished);  // no analysis after a stop
      std::lock_guard lock(mu);
      EXPECT_FALSE(answered);  // the answer is still held
      break;
    }
  }
  release();
  EXPECT_EQ(count_rows(h.raw_store().path(), kLookupIndexes), 2);  // built without the analysis too
  auto first = h.pages();
  EXPECT_TRUE(first.contains(h.site("/")));
  EXPECT_FALSE(first.contains(h.site("/slow")));
  EXPECT_GT(h.raw_store().pending_frontier_count(), 0u);

  // The same handle runs again and takes up the frontier where it stopped.
  ASSERT_TRUE(h.run());
  auto second = h.pages();
  EXPECT_EQ(second.size(), 3u);
  EXPECT_TRUE(second.contains(h.site("/slow")));
  EXPECT_EQ(server.request_count("/"), 1u);
  auto progress = engine::progress_snapshot(h.crawler());
  EXPECT_EQ(progress.crawled, 3u);  // counting goes on from the stored pages
  EXPECT_TRUE(h.lines_starting("error: ").empty());
}

// Holds the processing of one page until released (or 10 s passed).
class HeldAnalysis final : public AnalysisSeam {
 public:
  explicit HeldAnalysis(std::string suffix) : suffix_(std::move(suffix)) {}
  std::vector<core::Issue> analyse_page(const core::PageRecord& page, const core::CrawlConfig&) override {
    if (!page.url.ends_with(suffix_)) return {};
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    if (!cv_.wait_for(lock, std::chrono::seconds(10), [&] { return released_; })) timed_out_ = true;
    left_ = true;
    return {};
  }
  core::Status crawl_finished(StoreSeam&, const core::CrawlConfig&, PhaseSink&) override { return {}; }
  void wait_entered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }
  bool timed_out() {
    std::lock_guard lock(mu_);
    return timed_out_;
  }
  bool left() {
    std::lock_guard lock(mu_);
    return left_;
  }

 private:
  std::string suffix_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false, released_ = false, timed_out_ = false, left_ = false;
};

// A page in processing when the stop comes is dropped there: nothing of it
// is stored, and the run ends finished once that processing has ended.
TEST(Engine, StopDuringProcessingDropsThePage) {
  testkit::HttpServer server;
  server.route("/", links_page({"/held"}));
  server.route("/held", Response::html("<p>held</p>"));
  auto held = std::make_shared<HeldAnalysis>("/held");
  CrawlHarness h(server);
  h.config.threads = 1;
  h.analysis = held;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  held->wait_entered();
  engine::stop_crawl(h.crawler());
  std::jthread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    held->release();
  });
  for (;;) {
    auto ev = rx.blocking_recv();
    if (!ev) continue;
    if (auto* s = std::get_if<CrawlEvent::State>(&ev->value); s && s->state >= CrawlState::Analysing) {
      EXPECT_EQ(s->state, CrawlState::Finished);
      EXPECT_TRUE(held->left());  // the blocking job had returned
      break;
    }
  }
  EXPECT_FALSE(held->timed_out());
  auto pages = h.pages();
  EXPECT_TRUE(pages.contains(h.site("/")));
  EXPECT_FALSE(pages.contains(h.site("/held")));
  EXPECT_GT(h.raw_store().pending_frontier_count(), 0u);  // waits for the next run
}
