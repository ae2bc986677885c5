// Findings a practitioner acts on, end to end: sites with the traps of real
// documentation sites crawled by the program, read back through `issues
// --json`, the bulk exports and MCP over stdio.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/closed_ports.hpp"
#include "brinvalk/testkit/finding_sites.hpp"
#include "../../../libs/brinvalk-export/tests/xlsx_oracle.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;

json::Value json_of(const RunResult& r) {
  EXPECT_EQ(r.code, 0) << r.err;
  auto v = json::parse(r.out);
  EXPECT_TRUE(v) << r.out;
  return v ? *v : json::Value();
}

// The URLs of one finding, as `issues --id` lists them.
std::set<std::string> finding_urls(const DataDir& data, const std::string& id) {
  std::set<std::string> out;
  auto v = json_of(data.run({"--json", "issues", "latest", "--id", id, "--limit", "1000"}));
  if (at(v, "hits").is_array())
    for (const auto& h : at(v, "hits").as_array()) out.insert(text(at(h, "url")));
  return out;
}

std::shared_ptr<store::CrawlStore> open_latest(const DataDir& data) {
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk")
      if (auto s = store::CrawlStore::open(e.path().string())) return std::shared_ptr<store::CrawlStore>(std::move(*s));
  return nullptr;
}

fs::path crawl_file(const DataDir& data) {
  for (const auto& e : fs::directory_iterator(data.crawls()))
    if (e.path().extension() == ".brinvalk") return e.path();
  return {};
}

TEST(FindingsSites, SharesStayWithinTheirBaseAndFileCanonicalsLeavePagesIndexable) {
  testkit::ClosedPorts dead(20);  // 20 unreachable external URLs beside 5 HTML pages
  testkit::HttpServer site;
  testkit::serve_findings_site(site, dead.ports);
  DataDir data;
  auto crawled = data.run({"crawl", site.url("/")});
  ASSERT_EQ(crawled.code, 0) << crawled.err;

  // Every share is of the URLs its finding can apply to.
  auto summary = json_of(data.run({"--json", "issues", "latest"}));
  EXPECT_EQ(at(summary, "total_urls").as_uint(), 5u);
  std::map<std::string, std::pair<std::uint64_t, double>> findings;  // id: count, percent
  for (const auto& f : at(summary, "issues").as_array()) {
    findings[text(at(f, "id"))] = {at(f, "count").as_uint(), at(f, "percent").as_double()};
    EXPECT_LE(at(f, "percent").as_double(), 100.0) << text(at(f, "id"));
  }
  // 20 of the 26 URLs (5 pages, the image and the 20 dead ones), not 400 % of the pages.
  EXPECT_EQ(findings["response_codes.no_response"], std::pair(std::uint64_t{20}, 76.92));
  EXPECT_EQ(findings["security.http_urls"], std::pair(std::uint64_t{6}, 100.0));

  // The pages with file: canonicals stay indexable, so their shared title is found.
  const std::set<std::string> pair = {site.url("/a"), site.url("/b")};
  EXPECT_EQ(finding_urls(data, "page_titles.duplicate"), pair);
  EXPECT_EQ(finding_urls(data, "canonicals.non_indexable_canonical"), pair);
  {
    auto crawl = open_latest(data);
    ASSERT_TRUE(crawl);
    auto a = *crawl->page_record_by_url(site.url("/a"));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->indexability, core::Indexability::Indexable);
    EXPECT_EQ(a->indexability_reason, std::nullopt);
  }
  // A class page that says "a file was not found" is no soft 404; a real one is.
  EXPECT_EQ(finding_urls(data, "content.soft_404"), std::set<std::string>{site.url("/oops")});

  // An agent reads the same shares through MCP.
  std::vector<std::string> args = {crawl_file(data).string()};
  for (auto& a : data.argv({"mcp"})) args.push_back(a);
  auto seen = json::parse(run_node_script("findings_session.mjs", args));
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps)";
  std::size_t rows = 0;
  for (const auto& f : at(at(*seen, "issues"), "issues").as_array()) {
    ++rows;
    const auto& [count, percent] = findings[text(at(f, "id"))];
    EXPECT_EQ(at(f, "urls").as_uint(), count) << text(at(f, "id"));
    EXPECT_EQ(at(f, "percent").as_double(), std::round(percent * 10.0) / 10.0) << text(at(f, "id"));
  }
  EXPECT_EQ(rows, findings.size());
}

TEST(FindingsSites, ALinkHubKeepsEveryDistinctTargetUnderTheLinkCap) {
  testkit::HttpServer site;
  testkit::serve_link_hub(site);
  DataDir data;
  auto crawled = data.run({"crawl", site.url("/")});
  ASSERT_EQ(crawled.code, 0) << crawled.err;
  const std::string hub = site.url("/");

  // Every page the hub links to is among its outlinks, each found at depth 1.
  const fs::path out = data.root() / "out";
  auto bulk = data.run({"bulk-export", "latest", "outlinks_of:" + hub + ",broken_links", "--out", out.string()});
  ASSERT_EQ(bulk.code, 0) << bulk.err;
  const auto files = lines_of(bulk.out);
  ASSERT_EQ(files.size(), 2u) << bulk.out;
  auto destinations = [](const std::string& file) {
    std::multiset<std::string> to;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // Type,Source,Destination,...
    while (std::getline(in, line)) {
      auto a = line.find(','), b = line.find(',', a + 1), c = line.find(',', b + 1);
      to.insert(line.substr(b + 1, c - b - 1));
    }
    return to;
  };
  const auto outlinks = destinations(files[0]);
  EXPECT_EQ(outlinks.size(), 10000u);
  std::set<std::string> distinct(outlinks.begin(), outlinks.end());
  EXPECT_EQ(distinct.size(), std::size_t(testkit::kHubTargets));
  EXPECT_TRUE(distinct.contains(site.url("/t250")));
  // The gone page past the first 10,000 links is a broken link of the hub.
  EXPECT_TRUE(destinations(files[1]).contains(site.url("/t499")));
  {
    auto crawl = open_latest(data);
    ASSERT_TRUE(crawl);
    auto late = *crawl->page_record_by_url(site.url("/t498"));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->depth, 1u);
  }

  // The crawl says that the hub's links were cut, and by how much.
  auto hits = json_of(data.run({"--json", "issues", "latest", "--id", "links.high_internal_outlinks"}));
  ASSERT_EQ(at(hits, "hits").as_array().size(), 1u) << text(hits);
  const auto& hit = at(hits, "hits").as_array()[0];
  EXPECT_EQ(text(at(hit, "url")), hub);
  EXPECT_EQ(text(at(hit, "detail")), "12000 links found, 2000 left out by the limit of 10000 links per page");
}

TEST(FindingsSites, SitemapUrlsBlockedOrOnAnotherHostSaySo) {
  testkit::ClosedPorts other(1);
  testkit::HttpServer site;
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.ports[0]) + "/page";
  site.routes({{"/robots.txt", testkit::Response::text("User-agent: *\nDisallow: /private\n")},
               {"/sitemap.xml", testkit::Response::text("<?xml version=\"1.0\"?>"
                                                        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                                                        "<url><loc>" + site.url("/") + "</loc></url>"
                                                        "<url><loc>" + site.url("/private") + "</loc></url>"
                                                        "<url><loc>" + elsewhere + "</loc></url></urlset>",
                                                        200, "application/xml")},
               {"/", testkit::Response::html(html_page("Home", "<a href=\"/private\">private</a>"))}});
  DataDir data;
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"({"crawl_sitemaps": true})";
  auto crawled = data.run({"crawl", site.url("/"), "--config", config.string()});
  ASSERT_EQ(crawled.code, 0) << crawled.err;
  auto detail_of = [&](const std::string& id) {
    std::map<std::string, std::string> out;
    auto v = json_of(data.run({"--json", "issues", "latest", "--id", id}));
    for (const auto& h : at(v, "hits").as_array()) out[text(at(h, "url"))] = text(at(h, "detail"));
    return out;
  };
  EXPECT_EQ(detail_of("sitemaps.non_200_in_sitemap"),
            (std::map<std::string, std::string>{{site.url("/private"), "blocked by robots.txt"}}));
  EXPECT_EQ(detail_of("sitemaps.non_indexable_in_sitemap"),
            (std::map<std::string, std::string>{
                {elsewhere, "on another host than its sitemap " + site.url("/sitemap.xml")}}));
}

// A finding on a URL the crawl has no page for (a sitemap's URL on another
// host) is counted, listed, filtered and exported alike: the URL table under
// its filter holds that URL's row beside the pages, on every surface.
TEST(FindingsSites, AFindingOnAUrlWithoutAPageIsListedUnderItsFilterEverywhere) {
  testkit::ClosedPorts other(1);
  testkit::HttpServer site;
  const std::string elsewhere = "http://127.0.0.1:" + std::to_string(other.ports[0]) + "/page";
  site.routes({{"/robots.txt", testkit::Response::text("User-agent: *\nAllow: /\n")},
               {"/sitemap.xml", testkit::Response::text("<?xml version=\"1.0\"?>"
                                                        "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">"
                                                        "<url><loc>" + site.url("/") + "</loc></url>"
                                                        "<url><loc>" + site.url("/hidden") + "</loc></url>"
                                                        "<url><loc>" + elsewhere + "</loc></url></urlset>",
                                                        200, "application/xml")},
               {"/hidden", testkit::Response::html("<html><head><title>Hidden</title>"
                                                   "<meta name=\"robots\" content=\"noindex\"></head>"
                                                   "<body><p>Not for search.</p></body></html>")},
               {"/", testkit::Response::html(html_page("Home", "<a href=\"/hidden\">hidden</a>"))}});
  DataDir data;
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"({"crawl_sitemaps": true})";
  auto crawled = data.run({"crawl", site.url("/"), "--config", config.string()});
  ASSERT_EQ(crawled.code, 0) << crawled.err;
  const std::string id = "sitemaps.non_indexable_in_sitemap";
  const std::set<std::string> named = {site.url("/hidden"), elsewhere};
  ASSERT_EQ(finding_urls(data, id), named);
  std::uint64_t counted = 0;
  const auto summary = json_of(data.run({"--json", "issues", "latest"}));
  for (const auto& f : at(summary, "issues").as_array())
    if (text(at(f, "id")) == id) counted = at(f, "count").as_uint();
  EXPECT_EQ(counted, 2u);

  // The URL table: both rows, the one without a page holding its URL alone,
  // under the keys of every row.
  auto listed = json_of(data.run({"--json", "urls", "latest", "--filter", id}));
  EXPECT_EQ(at(listed, "total").as_uint(), 2u);
  std::map<std::string, json::Value> rows;
  for (const auto& r : at(listed, "rows").as_array()) rows[text(at(r, "url"))] = r;
  ASSERT_EQ(rows.size(), 2u) << text(listed);
  ASSERT_TRUE(rows.contains(elsewhere) && rows.contains(site.url("/hidden")));
  const auto& page = rows[site.url("/hidden")].as_object();
  const auto& bare = rows[elsewhere];
  EXPECT_EQ(bare.as_object().size(), page.size());
  for (const auto& [key, value] : page) {
    const json::Value* v = bare.find(key);
    ASSERT_TRUE(v) << key;
    if (value.is_null()) EXPECT_TRUE(v->is_null()) << key;
  }
  EXPECT_EQ(at(bare, "status").as_uint(), 0u);
  EXPECT_EQ(at(bare, "crawled_at").as_uint(), 0u);
  EXPECT_EQ(text(at(bare, "indexability")), "non_indexable");
  EXPECT_TRUE(at(bare, "title").is_null());
  EXPECT_EQ(text(at(rows[site.url("/hidden")], "title")), "Hidden");
  auto searched = json_of(data.run({"--json", "urls", "latest", "--filter", id, "--search", "/page"}));
  EXPECT_EQ(at(searched, "total").as_uint(), 1u);

  // The export of the filter, read back by openpyxl: the same two URLs, the
  // one without a page with empty cells.
  const fs::path out = data.root() / "filter.xlsx";
  auto exported = data.run({"export", "latest", "--filter", id, "--out", out.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  if (have_openpyxl()) {
    auto dump = openpyxl_dump(out);
    EXPECT_NE(dump.find("\n'" + site.url("/hidden") + "'|"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\n'" + elsewhere + "'|None|None|None|None|None|None|None|None\n"), std::string::npos) << dump;
    EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), 4) << dump;  // the sheet, the header and two rows
  }

  // An agent sees the same through MCP.
  std::vector<std::string> args = {crawl_file(data).string(), id};
  for (auto& a : data.argv({"mcp"})) args.push_back(a);
  auto seen = json::parse(run_node_script("filter_session.mjs", args));
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps)";
  std::uint64_t issue_count = 0;
  for (const auto& f : at(at(*seen, "issues"), "issues").as_array())
    if (text(at(f, "id")) == id) issue_count = at(f, "urls").as_uint();
  EXPECT_EQ(issue_count, 2u);
  EXPECT_EQ(at(at(*seen, "issue_urls"), "total").as_uint(), 2u);
  const auto& table = at(*seen, "urls");
  EXPECT_EQ(at(table, "total").as_uint(), 2u) << text(table);
  std::set<std::string> table_urls;
  for (const auto& r : at(table, "rows").as_array()) table_urls.insert(text(at(r, "url")));
  EXPECT_EQ(table_urls, named);
  EXPECT_EQ(at(at(*seen, "export"), "rows").as_uint(), 2u) << text(at(*seen, "export"));
}

// A redirect that leaves the site and ends in an error there: the fetch saw
// the error, though the crawl has no page for the URL it ended at (another
// site's redirect is checked, not followed).
TEST(FindingsSites, ARedirectEndingInAnErrorOnAnotherSiteIsAnError) {
  testkit::HttpServer site, other;
  other.routes({{"/moved", testkit::Response::redirect(301, "/gone")},
                {"/gone", testkit::Response::text("no", 404)},
                {"/kept", testkit::Response::redirect(301, "/page")},
                {"/page", testkit::Response::html("<p>ok</p>")}});
  site.routes({{"/", testkit::Response::html(html_page("Home", "<a href=\"/out\">out</a> <a href=\"/fine\">fine</a>"))},
               {"/out", testkit::Response::redirect(301, other.url("/moved"))},
               {"/fine", testkit::Response::redirect(302, other.url("/kept"))}});
  DataDir data;
  auto crawled = data.run({"crawl", site.url("/")});
  ASSERT_EQ(crawled.code, 0) << crawled.err;
  auto v = json_of(data.run({"--json", "issues", "latest", "--id", "response_codes.redirect_to_error"}));
  std::map<std::string, std::string> hits;
  for (const auto& h : at(v, "hits").as_array()) hits[text(at(h, "url"))] = text(at(h, "detail"));
  EXPECT_EQ(hits, (std::map<std::string, std::string>{{site.url("/out"), "ends in 404"}}));
  EXPECT_EQ(finding_urls(data, "response_codes.redirect_chain"),
            (std::set<std::string>{site.url("/out"), site.url("/fine")}));
}

}  // namespace
}  // namespace brinvalk::cli::test
