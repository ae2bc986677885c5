// Hostile input against the real program on 127.0.0.1: every run ends, within
// the crawl's limits, and says why it waits.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
using testkit::Response;

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A configuration file with the given start URL that reads sitemaps.
fs::path sitemap_config(const DataDir& data, const std::string& start, std::optional<std::uint64_t> max_urls) {
  auto config = core::default_crawl_config();
  config.start_urls = {start};
  config.crawl_sitemaps = true;
  config.max_urls = max_urls;
  const auto file = data.root() / "sitemaps.json";
  std::ofstream(file) << *core::json::to_compact(config);
  return file;
}

std::size_t sitemap_requests(const testkit::HttpServer& server) {
  std::size_t n = 0;
  for (const auto& r : server.requests()) n += r.path().ends_with(".xml");
  return n;
}

// Peak resident memory of the largest child waited for, in bytes.
long children_peak_rss() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return usage.ru_maxrss * 1024;
}

TEST(CrawlBounds, SitemapIndexesThatFanOutAreReadNoFurtherThanMaxUrls) {
  // Every index lists 1,000 indexes never seen before.
  testkit::HttpServer server;
  server.fallback([](const testkit::Request& r) {
    if (r.path() == "/") return Response::html(html_page("Home", ""));
    std::uint64_t n = 0;
    if (r.path().starts_with("/idx/")) n = std::stoull(r.path().substr(5));
    else if (r.path() != "/sitemap.xml") return Response::text("none", 404);
    std::string body = "<sitemapindex>";
    for (std::uint64_t k = 1; k <= 1000; ++k)
      body += "<sitemap><loc>/idx/" + std::to_string(n * 1000 + k) + ".xml</loc></sitemap>";
    return Response::text(body + "</sitemapindex>", 200, "application/xml");
  });
  DataDir data;
  auto config = sitemap_config(data, server.url("/"), 20);
  auto r = data.run({"crawl", "--config", config.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "state      Finished\n")) << r.out;
  EXPECT_EQ(sitemap_requests(server), 20u);
  EXPECT_TRUE(has(r.err, "warn: sitemap limit reached: 19981 more sitemaps not read (at most 20 per crawl)\n")) << r.err;
  EXPECT_LT(children_peak_rss(), 512L << 20);
}

// A sitemap that asks to be asked again in a minute, five times over: the
// progress line says so, and the first Ctrl-C ends the run.
TEST(CrawlBounds, CtrlCEndsSitemapSeedingThatWaitsForARetryAfter) {
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html(html_page("Home", ""))},
      {"/sitemap.xml", Response::text("later", 503).with_header("Retry-After", "60")},
  });
  DataDir data;
  auto config = sitemap_config(data, server.url("/"), std::nullopt);
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  Started crawl(data.argv({"-v", "crawl", "--config", config.string()}), options);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  const std::string shown = " s for " + host + ": it asked to retry later";
  for (int i = 0; i < 300 && !has(crawl.err_so_far(), ", waiting "); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  crawl.signal(SIGINT);
  auto r = crawl.wait();
  ASSERT_EQ(r.code, 130) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "state      Finished (interrupted)\n")) << r.out;
  EXPECT_EQ(server.request_count("/sitemap.xml"), 1u);
  std::string progress;
  for (const auto& line : lines_of(r.err))
    if (has(line, ", waiting ")) progress = line;
  // The start page is fetched beside the sitemap, before or after the host's back-off.
  EXPECT_TRUE(progress.starts_with("[crawling] ") && has(progress, " errors, ")) << r.err;
  EXPECT_TRUE(progress.ends_with(shown + ", reading sitemaps: 0 read, 1 waiting")) << r.err;
}

// 2 GiB that hold no more than a sitemap's head and then nothing (a file of
// holes): read as it comes, the list ends where the document breaks.
TEST(CrawlBounds, ATwoGigabyteSitemapListIsReadAsItComes) {
  testkit::HttpServer server;
  server.routes({{"/a", Response::html(html_page("A", ""))}, {"/b", Response::html(html_page("B", ""))}});
  DataDir data;
  const auto list = data.root() / "huge.xml";
  std::ofstream(list) << "<?xml version=\"1.0\"?>\n<urlset><url><loc>" << server.url("/a") << "</loc></url><url><loc>"
                      << server.url("/b") << "</loc></url>\n";
  fs::resize_file(list, std::uintmax_t{2} << 30);
  auto r = data.run({"crawl", "--list", list.string()});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "pages      2 crawled, 0 errors, ")) << r.out;
  EXPECT_EQ(server.request_count("/a"), 1u);
  EXPECT_LT(children_peak_rss(), 512L << 20);
}

}  // namespace
}  // namespace brinvalk::cli::test
