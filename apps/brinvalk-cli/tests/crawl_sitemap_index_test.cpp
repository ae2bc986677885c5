// A sitemap index read beside a crawl that is killed (kill -9) mid-reading
// and resumed: the crawl file ends as that of a crawl never killed.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <fstream>
#include <set>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

using testkit::Response;
constexpr int kSitemaps = 12;

// One number the sqlite3 program prints for the crawl file in `crawls`.
long long count_in(const std::filesystem::path& crawls, const std::string& sql) {
  std::filesystem::path file;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(crawls, ec))
    if (e.path().extension() == ".brinvalk") file = e.path();
  std::string cmd = "sqlite3 '" + file.string() + "' '" + sql + "'";
  long long n = -1;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%lld", &n) != 1) n = -1;
    ::pclose(p);
  }
  return n;
}

std::set<std::string> hits_of(const DataDir& data, const std::string& id) {
  std::set<std::string> urls;
  auto r = data.run({"--json", "issues", "latest", "--id", id, "--limit", "1000"});
  auto v = core::json::parse(r.out);
  if (!v) return {"unreadable: " + r.out + r.err};
  if (at(*v, "hits").is_array())
    for (const auto& h : at(*v, "hits").as_array()) urls.insert(text(at(h, "url")));
  return urls;
}

TEST(CrawlSitemapIndex, AKilledCrawlResumedEndsAsOneNeverKilled) {
  testkit::HttpServer server;
  std::atomic<bool> hold{false}, held{false};
  server.fallback([&](const testkit::Request& req) {
    const std::string& path = req.path();
    if (path == "/sitemap.xml") {
      std::string index = "<sitemapindex>";
      for (int i = 0; i < kSitemaps; ++i) index += "<sitemap><loc>/sm/" + std::to_string(i) + ".xml</loc></sitemap>";
      return Response::text(index + "</sitemapindex>", 200, "application/xml");
    }
    if (path.starts_with("/sm/")) {
      const int i = std::stoi(path.substr(4));
      if (i == kSitemaps / 2 && hold) {
        held = true;
        for (int n = 0; n < 6000 && hold; ++n) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      // Slow enough that what came before is stored before the held one is asked for.
      if (i == kSitemaps / 2 - 1 && hold) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      std::string set = "<urlset><url><loc>" + server.url("/p/" + std::to_string(i)) + "</loc></url>";
      if (i == 0) set += "<url><loc>" + server.url("/") + "</loc></url>";
      return Response::text(set + "</urlset>", 200, "application/xml");
    }
    if (path == "/") return Response::html(html_page("Home", "<a href=\"/a\">a</a>"));
    if (path == "/a") return Response::html(html_page("A", ""));
    if (path == "/p/3") return Response::text("gone", 404);
    if (path.starts_with("/p/")) return Response::html(html_page("Listed " + path, ""));
    return Response::text("", 404);
  });
  const std::vector<std::string> ids = {"sitemaps.in_sitemap", "sitemaps.not_in_sitemap",
                                        "sitemaps.non_200_in_sitemap", "sitemaps.orphan_urls"};

  DataDir whole;
  const auto config = whole.root() / "config.json";
  std::ofstream(config) << R"({"crawl_sitemaps": true, "threads": 2})";
  ASSERT_EQ(whole.run({"crawl", server.url("/"), "--config", config.string()}).code, 0);

  DataDir killed;
  hold = true;
  {
    Started crawl(killed.argv({"crawl", server.url("/"), "--config", config.string()}), {});
    // The sitemap in the middle held, pages and the entries read so far in
    // the crawl file: the resumed run must link only the rest.
    auto committed = [&] {
      return held && count_in(killed.crawls(), "SELECT COUNT(*) FROM pages") > 0 &&
             count_in(killed.crawls(), "SELECT COUNT(*) FROM links WHERE kind=13") > 0;
    };
    for (int i = 0; i < 600 && !committed(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(committed());
    crawl.signal(SIGKILL);
    EXPECT_EQ(crawl.wait().signal, SIGKILL);
  }
  hold = false;
  auto resumed = killed.run({"crawl", "--resume", server.url("/")});
  ASSERT_EQ(resumed.code, 0) << resumed.out << resumed.err;

  for (const auto& data : {&whole, &killed}) {
    EXPECT_EQ(count_in(data->crawls(), "SELECT COUNT(*) FROM pages"), kSitemaps + 2);
    EXPECT_EQ(count_in(data->crawls(), "SELECT COUNT(*) FROM sitemap_urls"), kSitemaps + 1);
    EXPECT_EQ(count_in(data->crawls(), "SELECT COUNT(*) FROM links WHERE kind=13"), kSitemaps + 1);
    // Pages crawled before their sitemap was read are marked by the analysis.
    EXPECT_EQ(count_in(data->crawls(), "SELECT COUNT(*) FROM pages WHERE in_sitemap=1"), kSitemaps + 1);
  }
  for (const auto& id : ids) EXPECT_EQ(hits_of(killed, id), hits_of(whole, id)) << id;
  EXPECT_EQ(hits_of(whole, "sitemaps.not_in_sitemap"), (std::set<std::string>{server.url("/a")}));
  EXPECT_EQ(hits_of(whole, "sitemaps.non_200_in_sitemap"), (std::set<std::string>{server.url("/p/3")}));
}

}  // namespace
}  // namespace brinvalk::cli::test
