// The progress line while a crawl reads its sitemaps beside its pages: it
// says so, for the crawl waits for them before it ends.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

using testkit::Response;

TEST(CrawlSitemapProgress, TheProgressLineSaysThatSitemapsAreRead) {
  testkit::HttpServer server;
  std::atomic<bool> release{false};
  const std::string child = server.url("/s1.xml");
  server.fallback([&](const testkit::Request& req) {
    if (req.path() == "/sitemap.xml")
      return Response::text("<sitemapindex><sitemap><loc>" + child + "</loc></sitemap></sitemapindex>", 200, "application/xml");
    if (req.path() == "/s1.xml") {
      // Held until the test has seen the progress line.
      while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return Response::text("<urlset><url><loc>" + server.url("/") + "</loc></url></urlset>", 200, "application/xml");
    }
    if (req.path() == "/") return Response::html(html_page("Home", ""));
    return Response::text("", 404);
  });
  DataDir data;
  const auto config = data.root() / "config.json";
  std::ofstream(config) << R"({"crawl_sitemaps": true})";
  Started crawl(data.argv({"crawl", server.url("/"), "--config", config.string()}), {});
  for (int i = 0; i < 3000 && crawl.err_so_far().find("reading sitemaps: 1 read, 1 waiting") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  release = true;
  EXPECT_NE(crawl.err_so_far().find("reading sitemaps: 1 read, 1 waiting"), std::string::npos) << crawl.err_so_far();
  auto r = crawl.wait();
  EXPECT_EQ(r.code, 0) << r.out << r.err;
}

}  // namespace
}  // namespace brinvalk::cli::test
