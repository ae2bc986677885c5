#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/crawl_files.hpp"
#include "brinvalk/service/crawl_list.hpp"
#include "brinvalk/service/crawl_runs.hpp"
#include "brinvalk/service/crawl_summary.hpp"
#include "brinvalk/service/queries.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/service/start_failures.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/store/db.hpp"
#include "brinvalk/store/files.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "crawl_fixture.hpp"

namespace brinvalk::service::crawls {
namespace {

using service::testing::TempDir;
namespace fs = std::filesystem;
namespace asio = boost::asio;

// About 200 words that no other page of the site shares.
std::string prose(int seed) {
  static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "vo", "zi", "be", "do", "fu", "ga"};
  std::string out;
  unsigned x = 2654435761u * static_cast<unsigned>(seed + 1);
  for (int w = 0; w < 200; ++w) {
    for (int k = 0; k < 3; ++k) {
      x = x * 1103515245u + 12345u;
      out += syllables[(x >> 16) % 12];
    }
    out += w % 12 == 11 ? ". " : " ";
  }
  return out;
}

std::string page(int seed, const std::string& title, const std::string& links) {
  std::string head = title.empty() ? "" : "<title>" + title + "</title>";
  return "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">" +
         head + "<meta name=\"description\" content=\"Page " + std::to_string(seed) +
         " of the fixture site, described in one sentence of a fair length for a search result.\"></head><body><h1>Page " +
         std::to_string(seed) + "</h1><p>" + prose(seed) + "</p>" + links + "</body></html>";
}

// A site of five pages served over HTTPS (an HTTP page is itself an error):
// the home page is clean, the four pages it links lack a title.
class SiteCrawl : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string links;
    for (const char* p : {"/a", "/b", "/c", "/d"}) links += std::string("<a href=\"") + p + "\">" + p + "</a> ";
    server.route("/", testkit::Response::html(page(0, "Home of the fixture site for crawls", links)));
    int seed = 1;
    for (const char* p : {"/a", "/b", "/c", "/d"})
      server.route(p, testkit::Response::html(page(seed++, "", "<a href=\"/\">home</a>")));
    ServiceSeams seams;
    seams.fetch_hooks.extra_ca_pem = testkit::test_ca_pem();
    svc = service::testing::open_test_service(tmp.path(), std::move(seams));
    config = core::default_crawl_config();
    config.start_urls = {server.url("/")};
    config.threads = 2;
    config.timeout_secs = 5;
  }

  template <class T>
  T run(asio::awaitable<T> work) {
    auto out = rt.block_on(std::move(work));
    EXPECT_TRUE(out);
    return std::move(*out);
  }

  // Waits for the crawl's end on its event channel.
  core::CrawlState wait_for_end(const std::string& id) {
    auto crawl = *get_open_crawl(*svc, id);
    std::optional<crawler::Crawler> engine;
    {
      std::lock_guard lock(crawl->crawler_mu);
      engine = crawl->crawler;
    }
    EXPECT_TRUE(engine);
    auto settled = run(wait_until_settled(*engine));
    EXPECT_FALSE(settled.closed);
    return settled.state;
  }

  testkit::HttpServer server{testkit::TlsOptions{}};
  TempDir tmp;
  std::shared_ptr<Service> svc;
  core::CrawlConfig config;
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 8}};
};

TEST_F(SiteCrawl, FinishesWithFindingsLinkScoresAndHealth) {
  auto rx = subscribe_events(*svc);
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "20240305-140709-127.0.0.1");
  EXPECT_TRUE(fs::is_regular_file(tmp / "crawls" / "20240305-140709-127.0.0.1.brinvalk"));
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);

  auto crawl = *get_open_crawl(*svc, *id);
  // The end steps run after the state change; the health score is the last.
  std::optional<core::HealthRecord> health;
  for (int i = 0; i < 3000 && !health; ++i) {
    health = *crawl->store->health_score();
    if (!health) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(health);
  EXPECT_EQ(*health, (core::HealthRecord{20, 5, 4}));
  // Over, the run lets go of the file: another program may write it while
  // it stays open here.
  bool let_go = false;
  for (int i = 0; i < 3000 && !(let_go = !store::writer_lock_held(crawl->path.string())); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(let_go);
  auto counts = *crawl->store->issue_counts();
  auto missing = std::find_if(counts.begin(), counts.end(),
                              [](const store::IssueCount& c) { return c.issue_id == "page_titles.missing"; });
  ASSERT_NE(missing, counts.end());
  EXPECT_EQ(missing->count, 4);
  auto home = *crawl->store->page_record_by_url(server.url("/"));
  ASSERT_TRUE(home);
  ASSERT_TRUE(home->link_score);
  EXPECT_GT(*home->link_score, 0.0);
  EXPECT_EQ(settings::snapshot(*svc).recent_crawls.front(), crawl->path);

  // Service listeners saw the opening and the state changes only.
  bool opened = false, finished = false;
  while (auto ev = rx.try_recv()) {
    if (std::holds_alternative<event::CrawlOpened>(*ev)) opened = true;
    if (auto* c = std::get_if<event::Crawl>(&*ev)) {
      auto* s = std::get_if<crawler::CrawlEvent::State>(&c->event.value);
      ASSERT_TRUE(s) << "only state changes reach the service's channel";
      if (s->state == core::CrawlState::Finished) finished = true;
    }
  }
  EXPECT_TRUE(opened);
  EXPECT_TRUE(finished);

  auto summary = run(summarize_open_crawl(crawl));
  ASSERT_TRUE(summary);
  EXPECT_EQ(summary->state, core::CrawlState::Finished);
  EXPECT_EQ(summary->progress.crawled, 5u);
  EXPECT_FALSE(summary->resumable);

  // A second crawl of the site in the same second gets "-2".
  auto second = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, "20240305-140709-127.0.0.1-2");
  EXPECT_EQ(wait_for_end(*second), core::CrawlState::Finished);
}

// Closing a crawl that ran lets its file go whole: the store is gone, and
// the file holds every page and its side files of the database are gone.
TEST_F(SiteCrawl, ClosingACrawlThatRanLetsItsFileGoWhole) {
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id);
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  std::weak_ptr<store::CrawlStore> store = (*get_open_crawl(*svc, *id))->store;
  const std::string path = (*get_open_crawl(*svc, *id))->path.string();
  ASSERT_TRUE(run(close_crawl(svc, *id)));
  EXPECT_TRUE(store.expired());
  for (const char* side : {"-wal", "-shm"}) EXPECT_FALSE(fs::exists(path + side)) << side;
  auto reopened = store::CrawlStore::open(path);
  ASSERT_TRUE(reopened) << reopened.error().display();
  EXPECT_EQ((*reopened)->page_count(), 5u);
}

// A run whose only start URL got no answer (a loopback port bound but not
// listening) crawled nothing: it failed, its status names the failure, and
// the file says failed once closed, asked about before or not; a run of the
// site that answers has no error.
TEST_F(SiteCrawl, ARunWhoseStartUrlsAllFailedSaysWhy) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";
  auto status_after = [&](std::vector<std::string> starts) {
    auto c = config;
    c.start_urls = std::move(starts);
    auto id = run(start_crawl(svc, c, std::nullopt, std::nullopt));
    EXPECT_TRUE(id);
    EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
    return run(summarize_open_crawl(*get_open_crawl(*svc, *id))).value();
  };
  auto stored_state = [&](const std::string& path) {
    auto listed = *run(list_crawls(svc));
    auto at = std::find_if(listed.begin(), listed.end(), [&](const CrawlListEntry& e) { return e.path == path; });
    EXPECT_NE(at, listed.end());
    EXPECT_FALSE(at == listed.end() || at->open);
    return at == listed.end() ? core::CrawlState::Idle : at->state;
  };
  auto failed = status_after({refused});
  ASSERT_TRUE(failed.last_error);
  EXPECT_EQ(failed.last_error->rfind("start URL failed: connection refused", 0), 0u) << *failed.last_error;
  EXPECT_TRUE(failed.last_error->ends_with(" (" + refused + ")")) << *failed.last_error;
  EXPECT_EQ(failed.state, core::CrawlState::Failed);
  EXPECT_FALSE(failed.resumable);
  ASSERT_TRUE(run(close_crawl(svc, failed.id)));
  EXPECT_EQ(stored_state(failed.path), core::CrawlState::Failed);

  // Closed unasked: the close settles it.
  auto c = config;
  c.start_urls = {refused};
  auto unasked = run(start_crawl(svc, c, std::string("unasked"), std::nullopt));
  ASSERT_TRUE(unasked);
  EXPECT_EQ(wait_for_end(*unasked), core::CrawlState::Finished);
  const auto unasked_path = (*get_open_crawl(*svc, *unasked))->path.string();
  ASSERT_TRUE(run(close_crawl(svc, *unasked)));
  EXPECT_EQ(stored_state(unasked_path), core::CrawlState::Failed);
  ::close(fd);

  auto answered = status_after({server.url("/")});
  EXPECT_EQ(answered.last_error, std::nullopt);
  EXPECT_EQ(answered.state, core::CrawlState::Finished);
  ASSERT_TRUE(run(close_crawl(svc, answered.id)));
  EXPECT_EQ(stored_state(answered.path), core::CrawlState::Finished);
}

// A crawl that ran here is let go of as soon as it is closed: the close kept
// the engine, which holds the store, through its wait for the store, so that
// wait ran out every time (5 s for each scheduled run, whose end is recorded
// after the close) and the file stayed open till then.
TEST_F(SiteCrawl, ClosingACrawlThatRanHereLetsGoOfItsFile) {
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto crawl = *get_open_crawl(*svc, *id);
  // The run's end steps hold the crawl till they are done; then only the
  // service's list and this test do.
  for (int i = 0; i < 3000 && crawl.use_count() > 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_EQ(crawl.use_count(), 2);
  std::weak_ptr<store::CrawlStore> store = crawl->store;
  crawl.reset();
  // One wait longer than the test may take: a close that waits at all for
  // the store never comes back.
  ASSERT_TRUE(run(close_crawl(svc, *id, CloseWait{1, std::chrono::hours(1)})));
  EXPECT_TRUE(store.expired());
}

// A list crawl's failed start URLs, wherever they stand in the list: a
// failure after many answers still counts, and one listed twice does not
// make the list answered.
TEST(StartUrlFailures, ListFailuresAnywhereInTheList) {
  TempDir tmp;
  auto failed_page = [](const std::string& url) {
    auto page = service::testing::html_page(url);
    page.fetch.status = 0;
    page.fetch.error = std::pair{core::FetchErrorKind::ConnectionRefused, std::string("refused")};
    return page;
  };
  struct Case {
    std::vector<std::string> list;
    std::size_t count;
    bool all;
    std::vector<std::string> named;
  };
  const std::string a = "http://s.test/a", b = "http://s.test/b", ok = "http://s.test/ok";
  const Case cases[] = {
      {{ok, a, ok, "http://s.test/x", b, a}, 2, false, {a, b}},
      {{a, "not a url", a + "#top", b}, 2, true, {a, b}},
      {{b, b, "http://s.test/never"}, 1, false, {b}},
      {{a, b, ok}, 2, false, {a, b}},
      {{ok, "http://s.test/y"}, 0, false, {}},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto config = core::default_crawl_config();
    config.mode = core::CrawlMode::List;
    config.start_urls = c.list;
    auto store = store::CrawlStore::create((tmp / ("list" + std::to_string(n++) + ".brinvalk")).string(), config);
    ASSERT_TRUE(store);
    ASSERT_TRUE((*store)->queue_page(service::testing::html_page(ok)));
    ASSERT_TRUE((*store)->queue_page(failed_page(a)));
    ASSERT_TRUE((*store)->queue_page(failed_page(b)));
    ASSERT_TRUE((*store)->flush());
    const auto failures = start_url_failures(**store);
    EXPECT_EQ(failures.count, c.count) << c.list[0];
    EXPECT_EQ(failures.all, c.all) << c.list[0];
    std::vector<std::string> named;
    for (const auto& line : failures.lines) named.push_back(line.substr(line.rfind('(') + 1, line.size() - line.rfind('(') - 2));
    EXPECT_EQ(named, c.named) << c.list[0];
    ASSERT_TRUE((*store)->close());
  }
}

TEST_F(SiteCrawl, ListFileAndInheritedFindings) {
  // An earlier crawl of the same target: its catalogue findings carry over,
  // a plugin's do not.
  auto earlier = store::CrawlStore::create((tmp / "crawls" / "earlier.brinvalk").string(), [&] {
    auto c = config;
    c.mode = core::CrawlMode::List;
    c.start_urls = {server.url("/a"), server.url("/b")};
    return c;
  }());
  ASSERT_TRUE(earlier);
  ASSERT_TRUE((*earlier)->queue_page(service::testing::html_page(server.url("/a"))));
  ASSERT_TRUE((*earlier)->flush());
  ASSERT_TRUE((*earlier)->accept_finding("page_titles.missing", std::nullopt, "known"));
  ASSERT_TRUE((*earlier)->accept_finding("plugin.demo.thing", std::nullopt, "plugin"));
  ASSERT_TRUE((*earlier)->close());
  earlier->reset();

  service::testing::write_text(tmp / "list.txt", server.url("/b") + "\n" + server.url("/a") + "\n");
  auto id = run(start_crawl(svc, config, std::string("From a list"), tmp / "list.txt"));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(*id, "20240305-140709-From-a-list");
  auto crawl = *get_open_crawl(*svc, *id);
  auto stored = crawl->store->config();
  EXPECT_EQ(stored.mode, core::CrawlMode::List);
  EXPECT_EQ(stored.start_urls, (std::vector<std::string>{server.url("/b"), server.url("/a")}));
  auto accepted = *crawl->store->list_accepted();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].rule, "page_titles.missing");
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
}

TEST_F(SiteCrawl, LongListFileQueuedWhole) {
  // More URLs than go to the frontier at once; the last repeats the second
  // once normalised, a piece after it.
  constexpr int kUrls = 20000;
  std::string text;
  for (int i = 0; i < kUrls; ++i) text += server.url("/a?n=" + std::to_string(i)) + "\n";
  text += server.url("/a?n=1#again") + "\nnot a url\n";
  service::testing::write_text(tmp / "list.txt", text);
  config.max_urls = 2;
  auto id = run(start_crawl(svc, config, std::string("Long list"), tmp / "list.txt"));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto crawl = *get_open_crawl(*svc, *id);
  EXPECT_EQ(crawl->store->config().start_urls.size(), std::size_t{kUrls} + 1);
  EXPECT_EQ(crawl->store->page_count(), 2u);
  // Every other URL waits, or was claimed when the limit stopped the run.
  EXPECT_EQ(crawl->store->pending_frontier_count() + static_cast<std::uint64_t>(crawl->store->frontier_in_progress()),
            std::uint64_t{kUrls} - 2);
}

// A list with entries that are not URLs is crawled without them; one
// without any crawlable URL is refused before a file is made.
TEST_F(SiteCrawl, ListEntriesThatAreNotUrlsAreLeftOut) {
  service::testing::write_text(tmp / "bad.txt", "http://[::1:bad/\nhttps://bad host/\n");
  auto refused = run(start_crawl(svc, config, std::nullopt, tmp / "bad.txt"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(refused.error().message.rfind("'http://[::1:bad/' is not a URL (", 0), 0u) << refused.error().message;
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));

  service::testing::write_text(tmp / "list.txt", "http://[::1:bad/\n" + server.url("/a") + "\n");
  auto id = run(start_crawl(svc, config, std::nullopt, tmp / "list.txt"));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto crawl = *get_open_crawl(*svc, *id);
  EXPECT_EQ(crawl->store->page_count(), 1u);
  auto page = crawl->store->page_row_by_url(server.url("/a"));
  ASSERT_TRUE(page);
  EXPECT_TRUE(page->has_value());
}

TEST_F(SiteCrawl, StartRefusals) {
  config.start_urls = {"", "  \t"};
  auto none = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message, "at least one start URL is required");
  EXPECT_EQ(none.error().kind, ServiceErrorKind::InvalidInput);

  service::testing::write_text(tmp / "empty.txt", "no urls here\n");
  auto empty = run(start_crawl(svc, config, std::nullopt, tmp / "empty.txt"));
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "the list file contains no URLs");
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));

  config.start_urls = {server.url("/")};
  config.max_urls = 0;  // a screen's or a profile's limit, which would fetch nothing
  auto nothing = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(nothing);
  EXPECT_EQ(nothing.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(nothing.error().message, "max_urls is 0, so the crawl would fetch no page: leave it unset for no limit");
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));
  config.max_urls.reset();

  config.threads = 99999999999;  // from a schedule's or an agent's configuration
  auto workers = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(workers);
  EXPECT_EQ(workers.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(workers.error().message, "threads must be at most 256 (it has 99999999999)");
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));
  config.threads = 2;

  config.include = {"("};
  auto pattern = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(pattern);
  EXPECT_EQ(pattern.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(pattern.error().message.rfind("invalid regex '(': ", 0), 0u) << pattern.error().message;
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));
  config.include.clear();

  // Profiles and schedules refuse these; a crawl started from a file or an
  // agent's configuration ran with them and reported every page wrong.
  config.custom_searches = {{"price", "(", true, true}};
  auto search = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(search);
  EXPECT_EQ(search.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(search.error().message.rfind("custom search 'price': invalid regex '(': ", 0), 0u) << search.error().message;
  config.custom_searches.clear();
  config.custom_extractors = {{"sku", core::ExtractorKind::CssPath, "h1", std::nullopt},
                              {"sku", core::ExtractorKind::CssPath, "title", std::nullopt}};
  auto named = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(named);
  EXPECT_EQ(named.error().message, "two custom extractors are named 'sku': a crawl keeps one column per name");
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));
  config.custom_extractors.clear();

  // Kept in the crawl file, a broken one would fail every issue query of the crawl.
  config.issue_exclude_url_patterns = {"/wp-admin/", " ", "/x("};
  auto hidden = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(hidden);
  EXPECT_EQ(hidden.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(hidden.error().message.rfind("issue_exclude_url_patterns: invalid pattern: ", 0), 0u) << hidden.error().message;
  EXPECT_TRUE(fs::is_empty(tmp / "crawls"));
  config.issue_exclude_url_patterns = {"/wp-admin/", " ", "*.pdf"};

  config.start_urls = {server.url("/")};
  config.render = core::RenderMode::JavaScript;
  auto rendered = run(start_crawl(svc, config, std::string("JS site"), std::nullopt));
  ASSERT_FALSE(rendered);
  EXPECT_EQ(rendered.error().kind, ServiceErrorKind::Render);
  // The crawl stays open with its error; nothing is left starting.
  auto crawl = *get_open_crawl(*svc, "20240305-140709-JS-site");
  EXPECT_EQ(crawl->get_last_error(), rendered.error().message);
  EXPECT_FALSE(crawl->starting);
  EXPECT_FALSE(crawl->renderer);
}

// A start URL written with "user:password@" logs in with them; no page URL,
// stored start URL or crawl file keeps the password.
TEST_F(SiteCrawl, StartUrlCredentialsBecomeTheCrawlsLogin) {
  server.route("/", testkit::require_basic("ann", "p@ss:w", testkit::Response::html(page(0, "Members", "<a href=\"/a\">a</a>"))));
  auto with_login = [&](std::string path) {
    auto url = server.url(path);
    return url.insert(url.find("://") + 3, "ann:p%40ss%3Aw@");
  };
  config.start_urls = {with_login("/")};
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto crawl = *get_open_crawl(*svc, *id);
  EXPECT_EQ(crawl->store->config().start_urls, core::StartUrls({server.url("/")}));
  auto home = *crawl->store->page_record_by_url(server.url("/"));
  ASSERT_TRUE(home);
  EXPECT_EQ(home->fetch.status, 200);
  EXPECT_TRUE(*crawl->store->page_record_by_url(server.url("/a")));
  // The file and its write-ahead log; the secrets file beside them keeps the login.
  for (const auto& entry : fs::directory_iterator(tmp / "crawls")) {
    if (entry.path().native().ends_with("-secrets.json")) continue;
    auto bytes = service::testing::read_text(entry.path());
    EXPECT_EQ(bytes.find("p@ss"), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find("p%40ss"), std::string::npos) << entry.path();
  }

  // One crawl has one login: two different ones, or one beside the
  // configuration's own, are refused before any file is made.
  auto files = [&] { return std::distance(fs::directory_iterator(tmp / "crawls"), fs::directory_iterator()); };
  const auto before = files();
  config.start_urls = {with_login("/"), server.url("/a").insert(server.url("/a").find("://") + 3, "bob:x@")};
  auto two = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(two);
  EXPECT_EQ(two.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(two.error().message.find("x@"), std::string::npos) << two.error().message;
  config.start_urls = {with_login("/")};
  config.auth = core::HttpAuth{"carl", "other"};
  auto beside = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_FALSE(beside);
  EXPECT_EQ(beside.error().kind, ServiceErrorKind::InvalidInput);
  EXPECT_EQ(files(), before);
}

TEST_F(SiteCrawl, StoredRunningStatesSummariseAsInterrupted) {
  struct Case {
    core::CrawlState stored;
    core::CrawlState shown;
    bool interrupted, in_analysis;
  };
  for (auto c : std::vector<Case>{{core::CrawlState::Analysing, core::CrawlState::Failed, true, true},
                                  {core::CrawlState::Running, core::CrawlState::Paused, true, false},
                                  {core::CrawlState::Finished, core::CrawlState::Finished, false, false}}) {
    auto crawl = service::testing::crawl_with(*svc, "stored" + std::to_string(int(c.stored)), {}, {}, config);
    ASSERT_TRUE(crawl->store->set_state(c.stored));
    ASSERT_TRUE(crawl->store->enqueue_frontier({{server.url("/x"), 1}}));
    auto summary = run(summarize_open_crawl(crawl));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->state, c.shown);
    EXPECT_EQ(summary->interrupted, c.interrupted);
    EXPECT_EQ(summary->interrupted_in_analysis, c.in_analysis);
    EXPECT_EQ(summary->frontier_remaining, 1u);
    EXPECT_TRUE(summary->resumable);
  }
}

TEST_F(SiteCrawl, AFinishedCrawlAtItsUrlLimitIsNotResumable) {
  struct Case {
    std::optional<std::uint64_t> max_urls;
    int pages;
    bool queued, resumable;
    bool sitemaps_unread = false;  // a stop cut the sitemap reading
    int external = 0;              // stored pages outside the limit
  };
  int n = 0;
  for (auto c : std::vector<Case>{{2, 2, true, false},
                                  {2, 1, true, true},
                                  {std::nullopt, 2, true, true},
                                  {std::nullopt, 2, false, false},
                                  {std::nullopt, 2, false, true, true},
                                  {2, 2, false, true, true},
                                  {2, 1, true, true, false, 1}}) {
    auto limited = config;
    limited.max_urls = c.max_urls;
    std::vector<core::PageRecord> pages;
    for (int i = 0; i < c.pages; ++i) pages.push_back(service::testing::html_page(server.url("/p" + std::to_string(i))));
    for (int i = 0; i < c.external; ++i) {
      pages.push_back(service::testing::html_page("https://other.test/e" + std::to_string(i)));
      pages.back().is_internal = false;
    }
    auto crawl = service::testing::crawl_with(*svc, "limit" + std::to_string(n++), pages, {}, limited);
    ASSERT_TRUE(crawl->store->set_state(core::CrawlState::Finished));
    if (c.queued) ASSERT_TRUE(crawl->store->enqueue_frontier({{server.url("/x"), 1}}));
    if (c.sitemaps_unread) ASSERT_TRUE(crawl->store->set_sitemaps_unread(true));
    auto summary = run(summarize_open_crawl(crawl));
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->state, core::CrawlState::Finished);
    EXPECT_EQ(summary->progress.crawled, static_cast<std::uint64_t>(c.pages + c.external));
    EXPECT_EQ(summary->resumable, c.resumable) << n;
    // The crawl list marks the same crawls as stopped short.
    auto entry = run(open_crawl_entry(svc, crawl));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->interrupted, c.resumable) << n;
  }
}

}  // namespace
}  // namespace brinvalk::service::crawls

namespace brinvalk::service::crawls {
namespace {

// The workers crawl the whole site while /sitemap.xml is held; a stop then
// cuts the reading. The crawl is interrupted wherever it is listed, and its
// resume reads the sitemap to its end.
TEST_F(SiteCrawl, AStopWhileTheSitemapIsReadLeavesTheCrawlToResume) {
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, open = false;
  server.route("/sitemap.xml", [&](const testkit::Request&) {
    std::unique_lock lock(mu);
    asked = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
    return testkit::Response::text("<urlset><url><loc>" + server.url("/a") + "</loc></url><url><loc>" +
                                       server.url("/e") + "</loc></url></urlset>",
                                   200, "application/xml");
  });
  server.route("/e", testkit::Response::html(page(9, "Listed only in the sitemap of the fixture site", "")));
  auto release = [&] {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  };
  config.crawl_sitemaps = true;
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return asked; }));
  }
  // Every linked page stored: only the sitemap is left.
  auto crawl = *get_open_crawl(*svc, *id);
  for (int i = 0; i < 6000; ++i) {
    auto now = run(summarize_open_crawl(crawl));
    if (now && now->progress.crawled == 5) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(stop_crawl(*svc, *id));
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  release();
  auto status = run(crawl_status(svc, *id));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->counters.crawled, 5u);
  EXPECT_TRUE(status->resumable);
  auto entry_of = [&](const fs::path& path) {
    auto listed = *run(list_crawls(svc));
    auto at = std::find_if(listed.begin(), listed.end(), [&](const CrawlListEntry& e) { return e.path == path; });
    EXPECT_NE(at, listed.end());
    return at == listed.end() ? CrawlListEntry{} : *at;
  };
  const fs::path path = crawl->path;
  EXPECT_TRUE(entry_of(path).interrupted);
  crawl.reset();
  ASSERT_TRUE(run(close_crawl(svc, *id)));
  auto closed = entry_of(path);
  EXPECT_FALSE(closed.open);
  EXPECT_EQ(closed.state, core::CrawlState::Finished);
  EXPECT_TRUE(closed.interrupted);

  auto reopened = *run(open_crawl(svc, path));
  ASSERT_TRUE(run(resume_crawl(svc, reopened)));
  EXPECT_EQ(wait_for_end(reopened), core::CrawlState::Finished);
  status = run(crawl_status(svc, reopened));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->counters.crawled, 6u);
  EXPECT_FALSE(status->resumable);
  auto lease = (*get_open_crawl(*svc, reopened))->store->take_reader();
  ASSERT_TRUE(lease);
  EXPECT_EQ(store::query_count(lease->conn(), "SELECT COUNT(*) FROM sitemap_urls").value_or(0), 2u);
  EXPECT_FALSE(entry_of(path).interrupted);
}

// Earlier builds kept a login written into the start URL in every URL they
// stored. Such a crawl, paused with its start URL waiting, is resumed under
// that form: every page once, none again under its bare URL.
TEST_F(SiteCrawl, AResumedCrawlStoredWithALoginInItsUrlsKeepsThatForm) {
  std::string login_url = server.url("/");
  login_url.insert(std::string_view("https://").size(), "ann:pw@");
  config.start_urls = {login_url};
  const fs::path path = tmp / "crawls" / "20240305-140000-127.0.0.1.brinvalk";
  fs::create_directories(path.parent_path());
  {
    auto old = store::CrawlStore::create(path.string(), config);
    ASSERT_TRUE(old) << old.error().display();
    ASSERT_TRUE((*old)->enqueue_frontier({store::FrontierEntry{login_url, 0}}));
    ASSERT_TRUE((*old)->set_state(core::CrawlState::Paused));
    ASSERT_TRUE((*old)->close());
  }
  auto id = *run(open_crawl(svc, path));
  ASSERT_TRUE(run(resume_crawl(svc, id)));
  EXPECT_EQ(wait_for_end(id), core::CrawlState::Finished);
  auto lease = (*get_open_crawl(*svc, id))->store->take_reader();
  ASSERT_TRUE(lease);
  EXPECT_EQ(store::query_count(lease->conn(), "SELECT COUNT(*) FROM pages").value_or(0), 5u);
  EXPECT_EQ(store::query_count(lease->conn(), "SELECT COUNT(*) FROM pages WHERE instr(url, 'ann:pw@') = 0").value_or(1),
            0u);
}

// Holds a page's answer until released, so a test acts while it is fetched.
struct HeldPage {
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false, open = false;

  testkit::Response answer(std::string body) {
    std::unique_lock lock(mu);
    asked = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(60), [&] { return open; });
    return testkit::Response::html(std::move(body));
  }
  bool wait_asked() {
    std::unique_lock lock(mu);
    return cv.wait_for(lock, std::chrono::seconds(60), [&] { return asked; });
  }
  void release() {
    std::lock_guard lock(mu);
    open = true;
    cv.notify_all();
  }
};

// Paused, then stopped, then resumed at once: the resume waits for the stop
// to end and starts the run again, instead of refusing while it winds down.
TEST_F(SiteCrawl, AResumeRightAfterAStopOfAPausedCrawlStartsItAgain) {
  HeldPage held;
  server.route("/b", [&](const testkit::Request&) { return held.answer(page(2, "", "<a href=\"/\">home</a>")); });
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(held.wait_asked());
  ASSERT_TRUE(pause_crawl(*svc, *id));
  ASSERT_TRUE(stop_crawl(*svc, *id));
  held.release();
  auto resumed = rt.block_on(resume_crawl(svc, *id));
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(*resumed) << resumed->error().message;
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto status = run(crawl_status(svc, *id));
  ASSERT_TRUE(status);
  EXPECT_EQ(status->counters.crawled, 5u);
  EXPECT_FALSE(status->resumable);
}

// A paused crawl that was stopped is winding down, not paused: its status
// says it is still working until the run has ended finished.
TEST_F(SiteCrawl, APausedCrawlStoppedShowsRunningUntilItEnds) {
  HeldPage held;
  server.route("/b", [&](const testkit::Request&) { return held.answer(page(2, "", "<a href=\"/\">home</a>")); });
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(held.wait_asked());
  ASSERT_TRUE(pause_crawl(*svc, *id));
  EXPECT_EQ(run(crawl_status(svc, *id))->state, core::CrawlState::Paused);
  ASSERT_TRUE(stop_crawl(*svc, *id));
  auto stopping = run(crawl_status(svc, *id));
  EXPECT_EQ(stopping->state, core::CrawlState::Running);
  EXPECT_FALSE(stopping->resumable);
  held.release();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  EXPECT_EQ(run(crawl_status(svc, *id))->state, core::CrawlState::Finished);
}

// Resumed before the stopped run's supervision stored its time: the new run
// starts from the crawl's time so far, not from what the file holds yet.
TEST_F(SiteCrawl, AResumeCountsOnFromTheEarlierRunsTimeNotYetStored) {
  auto rx = subscribe_events(*svc);
  // The time is stored before the end is announced.
  auto wait_for_announced_end = [&] {
    for (;;) {
      auto ev = rt.block_on(rx.recv());
      if (!ev || !*ev) return false;
      const auto* c = std::get_if<event::Crawl>(&**ev);
      const auto* change = c ? std::get_if<crawler::CrawlEvent::State>(&c->event.value) : nullptr;
      if (change && change->state == core::CrawlState::Finished) return true;
    }
  };
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  ASSERT_TRUE(wait_for_announced_end());
  auto crawl = *get_open_crawl(*svc, *id);
  // As if the earlier runs had 49.6 s, and this one's end were still unstored.
  crawl->secs_before_run = 49.6;
  ASSERT_TRUE(crawl->store->set_elapsed_secs(0));
  ASSERT_TRUE(crawl->store->enqueue_frontier({{server.url("/x"), 1}}));
  ASSERT_TRUE(crawl->store->flush());
  auto resumed = rt.block_on(resume_crawl(svc, *id));
  ASSERT_TRUE(resumed);
  ASSERT_TRUE(*resumed) << resumed->error().message;
  ASSERT_TRUE(wait_for_announced_end());
  EXPECT_GE(crawl->store->elapsed_secs()->value_or(0), 49u);
  // The fraction is kept for the next run.
  EXPECT_GE(crawl->secs_before_run.load(), 49.6);
}

// Deleting an open crawl closes it first: the lookup's own reference must not
// keep it in use.
TEST_F(SiteCrawl, DeletesAnOpenCrawlOnceItsRunIsOver) {
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto path = (*get_open_crawl(*svc, *id))->path;
  auto deleted = run(delete_crawl(svc, path));
  EXPECT_TRUE(deleted) << deleted.error().display();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(get_open_crawl(*svc, *id));
}

// A task's job may still hold the store alone once the crawl has left the
// registry: the file is deleted after that job lets go, not refused as
// written elsewhere.
TEST_F(SiteCrawl, DeleteWaitsForTheLastHolderOfTheStore) {
  auto id = run(start_crawl(svc, config, std::nullopt, std::nullopt));
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(wait_for_end(*id), core::CrawlState::Finished);
  auto open = *get_open_crawl(*svc, *id);
  auto path = open->path;
  std::shared_ptr<store::CrawlStore> held = open->store;
  open.reset();
  std::atomic<bool> over{false}, let_go{false};
  std::thread holder([&] {
    while (!over && get_open_crawl(*svc, *id)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Long enough for the delete to get ahead of it when nothing waits.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    let_go = true;
    held.reset();
  });
  auto deleted = run(delete_crawl(svc, path));
  const bool after_holder = let_go;
  over = true;
  holder.join();
  EXPECT_TRUE(deleted) << deleted.error().display();
  EXPECT_TRUE(after_holder);
  EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace brinvalk::service::crawls
