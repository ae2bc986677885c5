// `crawl --list` with a list of 200,000 URLs: what the list costs besides its
// pages stays in proportion to it, and one Ctrl-C stops the crawl, whether
// it comes while the list is set up or while pages are fetched.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace json = core::json;

constexpr int kListUrls = 200'000;

std::string write_list(const DataDir& data, const testkit::HttpServer& server) {
  const auto path = (data.root() / "list.txt").string();
  std::ofstream out(path);
  for (int i = 0; i < kListUrls; ++i) out << server.url("/p" + std::to_string(i)) << "\n";
  return path;
}

TEST(CrawlLongList, FiftyOfTwoHundredThousandUrlsAreCrawledAndTheRunEnds) {
  testkit::HttpServer server;
  server.fallback([](const testkit::Request&) { return testkit::Response::html(html_page("Page", "")); });
  DataDir data;
  const auto list = write_list(data, server);
  auto r = data.run({"--json", "-q", "crawl", "--list", list, "--max-urls", "50"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  auto v = json::parse(r.out);
  ASSERT_TRUE(v) << r.out;
  EXPECT_EQ(v->find("state")->as_string(), "finished");
  EXPECT_EQ(v->find("stats")->find("crawled")->as_uint(), 50u) << r.out;
}

TEST(CrawlLongList, OneCtrlCStopsIt) {
  testkit::HttpServer server;
  slow_site(server, 1);
  DataDir data;
  const auto list = write_list(data, server);
  RunOptions options;
  options.env.emplace_back("HOME", data.root().string());
  {
    // Once pages are being fetched: the crawl winds down and the process ends.
    Started crawl(data.argv({"crawl", "--list", list, "--threads", "2"}), options);
    for (int i = 0; i < 6000 && server.requests().size() < 3; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(server.requests().size(), 3u) << crawl.err_so_far();
    crawl.signal(SIGINT);
    auto r = crawl.wait();
    ASSERT_EQ(r.code, 130) << r.out << r.err;
    EXPECT_NE(r.out.find("state      Finished (interrupted)\n"), std::string::npos) << r.out;
  }
  {
    // At once: before the program listens (the signal ends it), while the
    // list is read and stored, or once pages are fetched.
    Started crawl(data.argv({"crawl", "--list", list, "--threads", "2"}), options);
    crawl.signal(SIGINT);
    auto r = crawl.wait();
    EXPECT_TRUE(r.code == 130 || r.signal == SIGINT) << r.code << " " << r.out << r.err;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
