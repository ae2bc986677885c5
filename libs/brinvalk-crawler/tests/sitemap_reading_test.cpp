// A sitemap index read beside the crawl: pages are fetched while its
// sitemaps are still read, and the crawl file ends as when they were read
// first.
#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "brinvalk/testkit/closed_ports.hpp"
#include "engine_support.hpp"
#include "gate.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

namespace {

using Lines = std::vector<std::string>;
constexpr int kSitemaps = 30;


Response xml(std::string body) { return Response::text(std::move(body), 200, "application/xml"); }

// "/" links to /a; /sitemap.xml is an index of kSitemaps sitemaps, each
// listing a page of its own (the first also /a); the last one is slow:
// `last` answers it.
void serve_site(testkit::HttpServer& server, const CrawlHarness& h, std::function<Response()> last,
                std::function<Response()> home) {
  std::string index = "<sitemapindex>";
  for (int i = 0; i < kSitemaps; ++i) index += "<sitemap><loc>/sm/" + std::to_string(i) + ".xml</loc></sitemap>";
  index += "<sitemap><loc>/broken.xml</loc></sitemap></sitemapindex>";
  server.route("/sitemap.xml", xml(index));
  server.route("/broken.xml", xml("not xml"));
  for (int i = 0; i < kSitemaps - 1; ++i) {
    std::string set = "<urlset><url><loc>" + h.site("/p/" + std::to_string(i)) + "</loc></url>";
    if (i == 0) set += "<url><loc>/a</loc></url>";
    server.route("/sm/" + std::to_string(i) + ".xml", xml(set + "</urlset>"));
  }
  server.route("/sm/" + std::to_string(kSitemaps - 1) + ".xml", [last](const testkit::Request&) { return last(); });
  server.route("/", [home](const testkit::Request&) { return home(); });
  server.route("/a", Response::html("<p>a</p>"));
  server.fallback([](const testkit::Request& req) {
    if (req.path().starts_with("/p/")) return Response::html("<p>listed</p>");
    return Response::text("", 404);
  });
}

Response last_urlset(const CrawlHarness& h) {
  return xml("<urlset><url><loc>" + h.site("/p/last") + "</loc></url></urlset>");
}

std::string text_rows(const std::string& path, const std::string& select) {
  auto c = store::open_connection(path, store::ConnectionRole::Peek);
  if (!c) throw std::runtime_error(c.error().display());
  auto v = c->query_value<std::string>("SELECT group_concat(x, '\n') FROM (" + select + " ORDER BY 1)");
  return v && *v ? **v : "";
}

// What the crawl file holds of the run, without the server's port: pages
// with depth and status, the sitemap entries and the sitemap links.
struct Stored {
  std::map<std::string, std::pair<std::uint32_t, std::uint16_t>> pages;
  std::string entries, links;
  Lines warnings, infos;
};

Stored stored_of(CrawlHarness& h) {
  const std::string origin = h.site("");
  auto bare = [&](std::string text) {
    for (auto at = text.find(origin); at != std::string::npos; at = text.find(origin, at)) text.replace(at, origin.size(), "");
    return text;
  };
  Stored s;
  for (const auto& [url, page] : h.pages()) s.pages[bare(url)] = {page.depth, page.fetch.status};
  const std::string path = h.raw_store().path();
  s.entries = bare(text_rows(path, "SELECT url || ' ' || sitemap AS x FROM sitemap_urls"));
  s.links = bare(text_rows(path,
                           "SELECT f.url || ' ' || t.url AS x FROM links l JOIN urls f ON f.id = l.from_id "
                           "JOIN urls t ON t.id = l.to_id WHERE l.kind = 13"));
  for (auto& line : h.lines_starting("warn: ")) s.warnings.push_back(bare(line));
  s.infos = h.lines_starting("info: ");
  return s;
}

}  // namespace

TEST(SitemapReading, PagesAreFetchedBeforeTheLastSitemapAndTheCrawlEndsTheSame) {
  // Today's order for comparison: the start page waits for the last sitemap.
  Stored first;
  {
    testkit::HttpServer server;
    CrawlHarness h(server);
    Gate read;
    serve_site(
        server, h,
        [&] {
          read.release();
          return last_urlset(h);
        },
        [&] {
          read.wait();
          return links_page({"/a"});
        });
    h.config.crawl_sitemaps = true;
    ASSERT_TRUE(h.run());
    first = stored_of(h);
  }
  testkit::HttpServer server;
  CrawlHarness h(server);
  Gate fetched;
  std::atomic<bool> page_before_last{false};
  serve_site(
      server, h,
      [&] {
        page_before_last = fetched.wait();
        return last_urlset(h);
      },
      [&] {
        fetched.release();
        return links_page({"/a"});
      });
  h.config.crawl_sitemaps = true;
  ASSERT_TRUE(h.run());
  EXPECT_TRUE(page_before_last);
  const Stored beside = stored_of(h);
  EXPECT_EQ(beside.pages, first.pages);
  EXPECT_EQ(beside.entries, first.entries);
  EXPECT_EQ(beside.links, first.links);
  EXPECT_EQ(beside.warnings, first.warnings);
  EXPECT_EQ(beside.infos, first.infos);
  // One page per sitemap, /a and the start; every listed URL fetched once.
  EXPECT_EQ(beside.pages.size(), static_cast<std::size_t>(kSitemaps + 2));
  EXPECT_EQ(beside.pages.at("/p/last").first, 0u);
  EXPECT_EQ(beside.pages.at("/a").first, 1u);
  EXPECT_EQ(beside.infos, (Lines{"info: 31 URLs found in sitemaps"}));
  EXPECT_EQ(beside.warnings.size(), 1u);
  for (int i = 0; i < kSitemaps - 1; ++i) EXPECT_EQ(server.request_count("/p/" + std::to_string(i)), 1u) << i;
}

// A stop while a sitemap is held ends the run at once; the next run reads
// the sitemaps again, stores each link once and fetches no stored page again.
TEST(SitemapReading, AStopDuringTheReadingEndsItAndTheNextRunLosesNothing) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  Gate held, home;
  std::atomic<int> asked{0};
  serve_site(
      server, h,
      [&] {
        if (asked++ == 0) {
          home.release();
          held.wait();
        }
        return last_urlset(h);
      },
      [] { return links_page({"/a"}); });
  h.config.crawl_sitemaps = true;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  ASSERT_TRUE(home.wait());
  // The pages read so far were handed over: the run crawls them first.
  while (server.request_count("/p/0") == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  engine::stop_crawl(h.crawler());
  EXPECT_EQ(state_from(rx, CrawlState::Analysing), CrawlState::Finished);
  held.release();  // the run ended while the sitemap was still held
  const std::string path = h.raw_store().path();
  // The file says so: the crawl has work left even with an empty frontier.
  const std::string unread = "SELECT COUNT(*) FROM meta WHERE key='sitemaps_unread'";
  EXPECT_EQ(count_rows(path, unread), 1);
  const auto first = h.pages();
  EXPECT_LT(first.size(), static_cast<std::size_t>(kSitemaps + 2));
  std::map<std::string, std::size_t> asked_before;
  for (const auto& [url, page] : first) asked_before[url] = server.request_count(url.substr(h.site("").size()));

  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.pages().size(), static_cast<std::size_t>(kSitemaps + 2));
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sitemap_urls"), kSitemaps + 1);
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM links WHERE kind=13"), kSitemaps + 1);
  // A page stored before the stop is not fetched again (one in flight then is).
  for (const auto& [url, n] : asked_before) EXPECT_EQ(server.request_count(url.substr(h.site("").size())), n) << url;
  EXPECT_EQ(server.request_count("/p/last"), 1u);
  EXPECT_EQ(count_rows(path, unread), 0);
}

// Paused while a sitemap is read, the reading goes no further until the
// crawl resumes; nothing is lost or fetched twice.
TEST(SitemapReading, APauseHoldsTheReading) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  Gate held, asked_once;
  serve_site(
      server, h,
      [&] { return last_urlset(h); },
      [] { return links_page({"/a"}); });
  server.route("/sm/10.xml", [&](const testkit::Request&) {
    asked_once.release();
    held.wait();
    return xml("<urlset><url><loc>/p/10</loc></url></urlset>");
  });
  h.config.crawl_sitemaps = true;
  h.make();
  auto rx = subscribe_crawl_events(h.crawler());
  ASSERT_TRUE(engine::run_crawler(h.crawler()));
  ASSERT_TRUE(asked_once.wait());
  engine::pause_crawl(h.crawler());
  held.release();
  // The held sitemap is answered; the next one is not asked for while paused.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(server.request_count("/sm/11.xml"), 0u);
  engine::resume_crawl(h.crawler());
  state_from(rx, CrawlState::Finished);
  EXPECT_EQ(h.pages().size(), static_cast<std::size_t>(kSitemaps + 2));
  for (int i = 0; i < kSitemaps; ++i) EXPECT_EQ(server.request_count("/sm/" + std::to_string(i) + ".xml"), 1u) << i;
  EXPECT_EQ(server.request_count("/p/10"), 1u);
}

// A sitemap that gave no answer (the site was down) is still to read: the
// crawl file says so, and the next run reads it and crawls what it lists.
TEST(SitemapReading, ASitemapThatDidNotAnswerIsReadByTheNextRun) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  std::atomic<bool> down{true};
  server.route("/", Response::html("<p>home</p>"));
  server.route("/p", Response::html("<p>listed</p>"));
  server.route("/sitemap.xml", [&](const testkit::Request&) {
    if (down) {
      Response r;
      r.drop = true;
      return r;
    }
    return xml("<urlset><url><loc>/p</loc></url></urlset>");
  });
  h.config.crawl_sitemaps = true;
  ASSERT_TRUE(h.run());
  const std::string path = h.raw_store().path();
  const std::string unread = "SELECT COUNT(*) FROM meta WHERE key='sitemaps_unread' AND value='1'";
  EXPECT_EQ(count_rows(path, unread), 1);
  EXPECT_EQ(h.pages().size(), 1u);

  down = false;
  h.make();
  ASSERT_TRUE(h.run());
  EXPECT_EQ(count_rows(path, "SELECT COUNT(*) FROM sitemap_urls"), 1);
  EXPECT_EQ(h.pages().size(), 2u);
  EXPECT_EQ(count_rows(path, unread), 0);
}

// A sitemap on another host that never answers leaves nothing to read: the
// crawl is whole, where waiting on that host would keep it unfinished.
TEST(SitemapReading, ASitemapOfAnotherHostThatDoesNotAnswerIsNoWorkLeft) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  testkit::ClosedPorts closed(1);
  server.route("/", Response::html("<p>home</p>"));
  server.route("/robots.txt", Response::text("User-agent: *\nSitemap: http://127.0.0.1:" +
                                             std::to_string(closed.ports[0]) + "/sitemap.xml\n"));
  h.config.crawl_sitemaps = true;
  ASSERT_TRUE(h.run());
  EXPECT_EQ(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM meta WHERE key='sitemaps_unread' AND value='1'"), 0);
}

namespace {

// Throws where a sitemap lists the link `boom` (on the reading's own task).
class ThrowingUrlSeam final : public UrlSeam {
 public:
  explicit ThrowingUrlSeam(std::shared_ptr<UrlSeam> inner) : inner_(std::move(inner)) {}
  core::Result<std::optional<std::string>> resolve_and_normalize_link(std::optional<std::string_view> base,
                                                                      std::string_view link,
                                                                      const core::CrawlConfig& config) const override {
    if (link == "boom") throw std::runtime_error("link resolver broke");
    return inner_->resolve_and_normalize_link(base, link, config);
  }
  bool is_internal_url(std::string_view url, const core::CrawlConfig& config) const override {
    return inner_->is_internal_url(url, config);
  }
  bool should_crawl_url(std::string_view url, const core::CrawlConfig& config) const override {
    return inner_->should_crawl_url(url, config);
  }

 private:
  std::shared_ptr<UrlSeam> inner_;
};

}  // namespace

// A reading that fails part way is told as a warning; the crawl goes on, and
// the crawl file keeps its sitemaps to read.
TEST(SitemapReading, AReadingThatFailsIsReportedAndLeftToRead) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  server.route("/", Response::html("<p>home</p>"));
  server.route("/p/1", Response::html("<p>listed</p>"));
  server.route("/sitemap.xml", xml("<sitemapindex><sitemap><loc>/sm/0.xml</loc></sitemap>"
                                   "<sitemap><loc>/sm/1.xml</loc></sitemap></sitemapindex>"));
  server.route("/sm/0.xml", xml("<urlset><url><loc>/p/1</loc></url><url><loc>boom</loc></url></urlset>"));
  server.route("/sm/1.xml", xml("<urlset><url><loc>/p/2</loc></url></urlset>"));
  h.wrap_url = [](std::shared_ptr<UrlSeam> inner) { return std::make_shared<ThrowingUrlSeam>(std::move(inner)); };
  h.config.crawl_sitemaps = true;
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.lines_starting("warn: "), (Lines{"warn: sitemap reading failed: link resolver broke"}));
  EXPECT_EQ(h.lines_starting("error: "), Lines{});
  EXPECT_EQ(state_word(engine::current_state(h.crawler())), "finished");
  EXPECT_EQ(server.request_count("/sm/1.xml"), 0u);
  EXPECT_EQ(h.pages().size(), 1u);
  EXPECT_EQ(count_rows(h.raw_store().path(), "SELECT COUNT(*) FROM meta WHERE key='sitemaps_unread' AND value='1'"), 1);
}

// Under a rate limit the URLs waiting for their turn hold their places: each
// sitemap of an index is requested after at most those few, not after every
// URL the workers have claimed.
TEST(SitemapReading, UnderARateLimitEachSitemapWaitsOnlyForTheRequestsUnderWay) {
  testkit::HttpServer server;
  CrawlHarness h(server);
  std::vector<std::string> links;
  for (int i = 0; i < 60; ++i) links.push_back("/p" + std::to_string(i));
  server.route("/", links_page(links));
  server.route("/robots.txt", Response::text("User-agent: *\nSitemap: /index.xml\n"));
  std::string index = "<sitemapindex>";
  for (int i = 0; i < 6; ++i) {
    index += "<sitemap><loc>/sm/" + std::to_string(i) + ".xml</loc></sitemap>";
    server.route("/sm/" + std::to_string(i) + ".xml", xml("<urlset><url><loc>/p0</loc></url></urlset>"));
  }
  // The index answers once the pages are under way (their URLs claimed).
  Gate pages_begun;
  server.route("/index.xml", [&pages_begun, index](const testkit::Request&) {
    pages_begun.wait();
    return xml(index + "</sitemapindex>");
  });
  server.fallback([&pages_begun](const testkit::Request& req) {
    if (req.path() == "/p0") pages_begun.release();
    return Response::html("<p>page</p>");
  });
  h.config.crawl_sitemaps = true;
  h.config.max_rps = 50;
  ASSERT_TRUE(h.run());
  EXPECT_EQ(h.pages().size(), 61u);
  // Pages requested between one sitemap (the index, /sitemap.xml, its
  // entries) and the next.
  std::vector<int> between;
  int pages = -1;
  for (const auto& r : server.requests()) {
    if (r.path().ends_with(".xml")) {
      if (pages >= 0) between.push_back(pages);
      pages = 0;
    } else if (pages >= 0 && r.path().starts_with("/p")) {
      ++pages;
    }
  }
  ASSERT_EQ(between.size(), 7u);
  // Two places, and what passes while the reading takes the answer in; it
  // waited for all 59 other pages when their URLs took the turns ahead.
  for (int n : between) EXPECT_LE(n, 30) << testing::PrintToString(between);
}
