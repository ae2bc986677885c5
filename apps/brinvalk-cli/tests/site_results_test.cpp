// What the read commands show of a crawled site: whole table cells in a pipe,
// duplicate findings that name another page, and a sitemap that writes
// nothing saying why.
#include <gtest/gtest.h>

#include <filesystem>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body><h1>" + title +
         "</h1><p>" + body + "</p></body></html>";
}

TEST(SiteResults, TablesInAPipeKeepWholeCells) {
  const std::string long_path = "/" + std::string(140, 'x');
  const std::string long_title = "A title that goes on for well over a hundred characters, " + std::string(60, 'y');
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html(page("Home", "", "<a href=\"" + long_path + "\">long</a>"))},
      {long_path, Response::html(page(long_title, "", "words"))},
  });
  DataDir data;
  ASSERT_EQ(data.run({"-q", "crawl", server.url("/")}).code, 0);
  RunOptions narrow;
  narrow.env.emplace_back("COLUMNS", "40");
  auto r = data.run({"urls", "latest", "--tab", "internal"}, narrow);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.out.find(server.url(long_path) + "     200"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(long_title), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\u2026"), std::string::npos) << r.out;
}

TEST(SiteResults, ExactDuplicatesNameAnotherPage) {
  const std::string body = "The same words on two addresses of one page, long enough to count as content.";
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html(page("Home", "", body + " <a href=\"/index.html\">index</a>"))},
      {"/index.html", Response::html(page("Home", "", body + " <a href=\"/index.html\">index</a>"))},
  });
  DataDir data;
  ASSERT_EQ(data.run({"-q", "crawl", server.url("/")}).code, 0);
  auto r = data.run({"--json", "issues", "latest", "--id", "content.exact_duplicates"});
  ASSERT_EQ(r.code, 0) << r.err;
  auto v = json::parse(r.out);
  ASSERT_TRUE(v) << r.out;
  const auto& hits = v->find("hits")->as_array();
  ASSERT_EQ(hits.size(), 2u) << r.out;
  for (const auto& hit : hits) {
    const std::string url = hit.find("url")->as_string();
    const std::string other = url == server.url("/") ? server.url("/index.html") : server.url("/");
    EXPECT_EQ(hit.find("detail")->as_string(), "same content as " + other);
  }
  auto text = data.run({"issues", "latest", "--id", "content.exact_duplicates"});
  EXPECT_NE(text.out.find(server.url("/") + "            same content as " + server.url("/index.html")),
            std::string::npos)
      << text.out;
}

TEST(SiteResults, ASitemapThatWritesNothingSaysWhy) {
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html(page("Home", "<link rel=\"canonical\" href=\"https://docs.example/\">",
                                "<a href=\"/a\">a</a>"))},
      {"/a", Response::html(page("A", "<link rel=\"canonical\" href=\"https://docs.example/a\">", "a"))},
  });
  DataDir data;
  ASSERT_EQ(data.run({"-q", "crawl", server.url("/")}).code, 0);
  const auto out = data.root() / "maps";
  const std::string why =
      "no sitemap written: all 2 page(s) were left out: 2 canonicalised elsewhere (--include-canonicalised takes "
      "them)\n";
  auto text = data.run({"sitemap", "latest", "--out", out.string()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, why);
  auto as_json = data.run({"--json", "sitemap", "latest", "--out", out.string()});
  EXPECT_EQ(as_json.out, "{\n  \"files\": [],\n  \"rows\": 0\n}\n");
  EXPECT_EQ(as_json.err, why);
  EXPECT_FALSE(fs::exists(out / "sitemap.xml"));

  auto excluded = data.run({"sitemap", "latest", "--out", out.string(), "--include-canonicalised", "--exclude", "."});
  EXPECT_EQ(excluded.err, "no sitemap written: all 2 page(s) were left out: 2 left out by --include / --exclude\n");
  auto taken = data.run({"sitemap", "latest", "--out", out.string(), "--include-canonicalised"});
  EXPECT_EQ(taken.out, (out / "sitemap.xml").string() + "\n");
  EXPECT_EQ(taken.err, "");
}

}  // namespace
}  // namespace brinvalk::cli::test
