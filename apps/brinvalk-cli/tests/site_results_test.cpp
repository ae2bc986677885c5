// What the read commands show of a crawled site: whole table cells in a pipe,
// duplicate findings that name another page, a sitemap that writes nothing
// saying why, and what the exports take from the pages' link tags.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

// The head and body strings go in as raw HTML, so the tests can pass link tags and anchors. The
// title is repeated as the h1.
std::string page(const std::string& title, const std::string& head, const std::string& body) {
  return "<!DOCTYPE html><html lang=\"en\"><head><title>" + title + "</title>" + head + "</head><body><h1>" + title +
         "</h1><p>" + body + "</p></body></html>";
}

TEST(SiteResults, UrlTableCutsLongCellsAndJsonKeepsThem) {
  // With the slash the path has 141 characters, and the title below has 57 + 60 = 117, so both are
  // longer than a 72-character cell.
  const std::string long_path = "/" + std::string(140, 'x');
  const std::string long_title = "A title that goes on for well over a hundred characters, " + std::string(60, 'y');
  testkit::HttpServer server;
  server.routes({
      {"/", Response::html(page("Home", "", "<a href=\"" + long_path + "\">long</a>"))},
      {long_path, Response::html(page(long_title, "", "words"))},
  });
  DataDir data;
  ASSERT_EQ(data.run({"-q", "crawl", server.url("/")}).code, 0);
  auto r = data.run({"urls", "latest", "--tab", "internal"});
  ASSERT_EQ(r.code, 0) << r.err;
  // 72 characters at most, in a pipe as on a terminal.
  EXPECT_NE(r.out.find(server.url(long_path).substr(0, 71) + "\u2026     200"), std::string::npos) << r.out;
  // The first 71 characters plus the ellipsis make 72. substr counts bytes, which equals
  // characters here because the title is plain ASCII.
  EXPECT_NE(r.out.find(long_title.substr(0, 71) + "\u2026"), std::string::npos) << r.out;
  // The cut title alone would not prove a cut, since it must also be shown that the whole title is
  // nowhere in the output.
  EXPECT_EQ(r.out.find(long_title), std::string::npos) << r.out;
  auto j = data.run({"--json", "urls", "latest", "--tab", "internal"});
  ASSERT_EQ(j.code, 0) << j.err;
  EXPECT_NE(j.out.find(server.url(long_path)), std::string::npos) << j.out;
  EXPECT_NE(j.out.find(long_title), std::string::npos) << j.out;
}

TEST(SiteResults, ExactDuplicatesNameAnotherPage) {
  const std::string body = "The same words on two addresses of one page, long enough to count as content.";
  testkit::HttpServer server;
  // Both addresses serve the same HTML byte for byte, down to the link. That link leads the crawl
  // from "/" to "/index.html".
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
  // A fatal check, because the loop below would pass without testing anything on an empty list.
  ASSERT_EQ(hits.size(), 2u) << r.out;
  for (const auto& hit : hits) {
    const std::string url = hit.find("url")->as_string();
    // With two pages in the group, the page named in the detail must be the one the hit is not
    // about: the hit for "/" names "/index.html" and the other way round.
    const std::string other = url == server.url("/") ? server.url("/index.html") : server.url("/");
    EXPECT_EQ(hit.find("detail")->as_string(), "same content as " + other);
  }
  auto text = data.run({"issues", "latest", "--id", "content.exact_duplicates"});
  // The twelve spaces are the padding to the longer address, 10 characters more in "/index.html"
  // than in "/", plus a gap of 2.
  EXPECT_NE(text.out.find(server.url("/") + "            same content as " + server.url("/index.html")),
            std::string::npos)
      << text.out;
}

TEST(SiteResults, ASitemapThatWritesNothingSaysWhy) {
  testkit::HttpServer server;
  // Both canonical links point to another host, so neither page qualifies for the sitemap by
  // default.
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
  // Writing nothing is not a failure: the exit code stays 0, stdout stays empty for a pipe, and
  // the reason goes to stderr.
  auto text = data.run({"sitemap", "latest", "--out", out.string()});
  EXPECT_EQ(text.code, 0) << text.err;
  EXPECT_EQ(text.out, "");
  EXPECT_EQ(text.err, why);
  // With --json stdout still holds a full document with no files and 0 rows, so a reader can parse
  // it; the reason stays on stderr.
  auto as_json = data.run({"--json", "sitemap", "latest", "--out", out.string()});
  EXPECT_EQ(as_json.out, "{\n  \"files\": [],\n  \"rows\": 0\n}\n");
  EXPECT_EQ(as_json.err, why);
  EXPECT_FALSE(fs::exists(out / "sitemap.xml"));

  // Taking canonicalised pages lifts the first reason, and the pattern "." matches any address, so
  // both pages now fall to the exclude filter.
  auto excluded = data.run({"sitemap", "latest", "--out", out.string(), "--include-canonicalised", "--exclude", "."});
  EXPECT_EQ(excluded.err, "no sitemap written: all 2 page(s) were left out: 2 left out by --include / --exclude\n");
  // An image sitemap also leaves out the pages that pass but show no image.
  auto no_images = data.run(
      {"sitemap", "latest", "--out", out.string(), "--images", "--include-canonicalised", "--exclude", "/a$"});
  // "/a" falls to the pattern and "/" passes it but has no image: 1 + 1 accounts for both pages.
  EXPECT_EQ(no_images.err,
            "no sitemap written: all 2 page(s) were left out: 1 left out by --include / --exclude, 1 without an "
            "image to list\n");
  auto taken = data.run({"sitemap", "latest", "--out", out.string(), "--include-canonicalised"});
  EXPECT_EQ(taken.out, (out / "sitemap.xml").string() + "\n");
  EXPECT_EQ(taken.err, "");
}

// A file that can't be opened gives an empty string, not an error, so a missing sitemap reads as
// one that lists no page.
std::string file_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The fields of one CSV line (quoted fields, doubled quotes).
std::vector<std::string> csv_fields(const std::string& line) {
  // Starting with one empty field means even an empty line yields a field, so fields[0] can be
  // read without a check.
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // The doubled quote has to be tested before the single one, or it would close and reopen the
    // field and lose the character. The cell "rel=""next""" comes out as rel="next", the form the
    // headers are looked up in.
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      out.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      out.emplace_back();
    } else if (c != '\r') {
      // getline leaves the carriage return of a CRLF line end in the text; dropping it keeps it
      // out of the last field.
      out.back() += c;
    }
  }
  return out;
}

// A crawled page is stored without its own links; the exports read its
// rel="next", rel="prev" and mobile alternate from the crawl's links.
TEST(SiteResults, ExportsReadThePagesLinkTags) {
  testkit::HttpServer server;
  const std::string mobile = "<link rel=\"alternate\" media=\"only screen and (max-width: 640px)\" href=\"/m/\">";
  // The three pages form a chain: "/" has only a next link, "/2" has both and "/3" has only a prev
  // link.
  server.routes({
      {"/", Response::html(page("One", "<link rel=\"next\" href=\"/2\">" + mobile, "<a href=\"/2\">2</a>"))},
      {"/2", Response::html(page("Two", "<link rel=\"prev\" href=\"/\"><link rel=\"next\" href=\"/3\">",
                                 "<a href=\"/3\">3</a>"))},
      {"/3", Response::html(page("Three", "<link rel=\"prev\" href=\"/2\">", "end"))},
  });
  DataDir data;
  ASSERT_EQ(data.run({"-q", "crawl", server.url("/")}).code, 0);

  // Each page's cell under the header.
  auto column = [&](const std::string& tab, const std::string& header) {
    const auto file = data.root() / (tab + ".csv");
    auto r = data.run({"export", "latest", "--tab", tab, "--out", file.string()});
    EXPECT_EQ(r.code, 0) << r.err;
    std::stringstream lines(file_text(file));
    std::string line;
    std::getline(lines, line);
    const auto headers = csv_fields(line);
    // A header that is not found gives the number of headers as its index. Rows of that length
    // then fail the bounds check below, and the map stays empty.
    const auto at = std::find(headers.begin(), headers.end(), header) - headers.begin();
    // Keyed by the first cell of the row, which the tests look up as the page's address.
    std::map<std::string, std::string> out;
    while (std::getline(lines, line)) {
      auto fields = csv_fields(line);
      if (static_cast<std::size_t>(at) < fields.size()) out[fields[0]] = fields[at];
    }
    return out;
  };
  auto next = column("internal", "rel=\"next\"");
  auto prev = column("internal", "rel=\"prev\"");
  EXPECT_EQ(next[server.url("/")], server.url("/2"));
  EXPECT_EQ(next[server.url("/2")], server.url("/3"));
  EXPECT_EQ(next[server.url("/3")], "");
  EXPECT_EQ(prev[server.url("/")], "");
  EXPECT_EQ(prev[server.url("/3")], server.url("/2"));
  EXPECT_EQ(column("mobile", "Mobile Alternate")[server.url("/")], server.url("/m/"));

  // A page with a prev link leaves the sitemap unless paginated pages are taken.
  const auto out = data.root() / "maps";
  auto listed = [&](std::vector<std::string> extra) {
    std::vector<std::string> args{"sitemap", "latest", "--out", out.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = data.run(args);
    EXPECT_EQ(r.code, 0) << r.err;
    std::string text = file_text(out / "sitemap.xml");
    std::vector<std::string> urls;
    // The address is matched with both tags around it because the address of "/" is the beginning
    // of the other two.
    for (const char* path : {"/", "/2", "/3"})
      if (text.find("<loc>" + server.url(path) + "</loc>") != std::string::npos) urls.push_back(path);
    return urls;
  };
  // "/" stays although it has a next link: the prev link is what makes "/2" and "/3" count as
  // paginated.
  EXPECT_EQ(listed({}), (std::vector<std::string>{"/"}));
  EXPECT_EQ(listed({"--include-paginated"}), (std::vector<std::string>{"/", "/2", "/3"}));
  fs::remove(out / "sitemap.xml");
  // The pattern lets "/2" and "/3" through, where they drop out as paginated, and leaves out "/".
  // The counts 2 and 1 add up to the 3 pages.
  auto none = data.run({"sitemap", "latest", "--out", out.string(), "--include", "/[23]$"});
  EXPECT_EQ(none.err,
            "no sitemap written: all 3 page(s) were left out: 2 paginated (--include-paginated takes them), 1 left out "
            "by --include / --exclude\n");
}

}  // namespace
}  // namespace brinvalk::cli::test
