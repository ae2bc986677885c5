// Links that cannot be fetched (names that do not resolve, refused ports,
// a server that answers 503) beside a site's own pages.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "brinvalk/testkit/closed_ports.hpp"
#include "engine_support.hpp"
#include "gate.hpp"

using namespace brinvalk;
using namespace brinvalk::crawler;
using namespace brinvalk::crawler::test;
using testkit::Response;

// A chain of ten pages, each linking forty outside URLs before the next
// page: 200 URLs on 10 names whose lookup answers only once the site is
// crawled, and then fails; 100 refused ports; 100 URLs answering 503 three
// times, the third only once the site is crawled. A crawl whose outside
// checks held its places would never get to the site's last page (the
// waits give up after a minute and the test fails).
TEST(DeadLinks, OutsideFailuresAreStoredAsBeforeWhileTheSiteGoesOn) {
  const std::size_t kPages = 10;
  // Before the servers and the crawl, which use them until they end.
  // Opened once every page of the site has been asked for; a wait that gives
  // up after a minute fails a crawl that holds the site back behind the
  // outside checks instead of hanging it.
  Gate site_crawled;
  std::mutex mu;
  std::set<std::string> pages_asked;
  std::map<std::string, int> lookups;
  std::map<std::string, int> busy_answers;
  int lookups_running = 0, most_lookups_at_once = 0, gave_up = 0;

  testkit::HttpServer site;
  testkit::HttpServer busy;
  CrawlHarness h(site);
  h.config.threads = 4;
  h.config.retries_5xx = 2;

  h.lookup = [&](const std::string& host) {
    {
      std::lock_guard lock(mu);
      ++lookups[host];
      most_lookups_at_once = std::max(most_lookups_at_once, ++lookups_running);
    }
    bool in_time = site_crawled.wait();
    std::lock_guard lock(mu);
    --lookups_running;
    if (!in_time) ++gave_up;
    return std::vector<std::string>{};
  };
  busy.fallback([&](const testkit::Request& r) {
    int n;
    {
      std::lock_guard lock(mu);
      n = ++busy_answers[r.path()];
    }
    if (n == 3 && !site_crawled.wait()) {
      std::lock_guard lock(mu);
      ++gave_up;
    }
    return Response::text("busy", 503);
  });

  std::vector<std::string> dead, refused, unavailable;
  for (int i = 0; i < 200; ++i) dead.push_back("http://h" + std::to_string(i % 10) + ".dead.test/" + std::to_string(i));
  testkit::ClosedPorts closed(100);
  for (auto port : closed.ports) refused.push_back("http://127.0.0.1:" + std::to_string(port) + "/");
  for (int i = 0; i < 100; ++i) unavailable.push_back(busy.url("/u" + std::to_string(i)));
  std::vector<std::string> outside;
  for (int i = 0; i < 100; ++i) {
    // Mixed, so that every page holds some of each.
    outside.insert(outside.end(), {dead[2 * i], dead[2 * i + 1], refused[i], unavailable[i]});
  }
  auto page_path = [](std::size_t k) { return k == 0 ? std::string("/") : "/p" + std::to_string(k); };
  site.fallback([&](const testkit::Request& r) {
    for (std::size_t k = 0; k < kPages; ++k) {
      if (r.path() != page_path(k)) continue;
      {
        std::lock_guard lock(mu);
        pages_asked.insert(r.path());
        if (pages_asked.size() == kPages) site_crawled.release();
      }
      std::vector<std::string> links(outside.begin() + 40 * k, outside.begin() + 40 * (k + 1));
      if (k + 1 < kPages) links.push_back(page_path(k + 1));
      return links_page(links);
    }
    return Response::text("none", 404);
  });

  ASSERT_TRUE(h.run());
  EXPECT_EQ(gave_up, 0);
  EXPECT_LE(most_lookups_at_once, static_cast<int>(fetch::kLookupsAtOnce));
  // A failed name is not asked again for each of its twenty URLs; once its
  // back-off (half a second, doubling) has run out it may be, which a loaded
  // machine reaches while the URLs are still being handed out.
  ASSERT_EQ(lookups.size(), 10u);
  for (int i = 0; i < 10; ++i) {
    const std::string host = "h" + std::to_string(i) + ".dead.test";
    ASSERT_TRUE(lookups.contains(host)) << host;
    EXPECT_LE(lookups[host], 4) << host;
  }

  auto pages = h.pages();
  for (std::size_t k = 0; k < kPages; ++k) EXPECT_EQ(pages[h.site(page_path(k))].fetch.status, 200) << k;
  for (const auto& url : dead) {
    ASSERT_TRUE(pages.contains(url)) << url;
    const auto& f = pages.at(url).fetch;
    EXPECT_EQ(f.status, 0) << url;
    ASSERT_TRUE(f.error) << url;
    EXPECT_EQ(f.error->first, core::FetchErrorKind::Dns) << url;
    const std::string host = url.substr(7, url.find('/', 7) - 7);
    EXPECT_EQ(f.error->second, "Couldn't resolve host name: Could not resolve host: " + host) << url;
  }
  for (const auto& url : refused) {
    ASSERT_TRUE(pages.contains(url)) << url;
    const auto& f = pages.at(url).fetch;
    EXPECT_EQ(f.status, 0) << url;
    ASSERT_TRUE(f.error) << url;
    EXPECT_EQ(f.error->first, core::FetchErrorKind::ConnectionRefused) << url;
    EXPECT_TRUE(f.error->second.starts_with("Couldn't connect to server: Failed to connect to 127.0.0.1 port "))
        << f.error->second;
  }
  for (const auto& url : unavailable) {
    ASSERT_TRUE(pages.contains(url)) << url;
    EXPECT_EQ(pages.at(url).fetch.status, 503) << url;
    EXPECT_FALSE(pages.at(url).fetch.error) << url;
    EXPECT_EQ(busy.request_count(url.substr(url.find("/u"))), 3u) << url;
  }
}
