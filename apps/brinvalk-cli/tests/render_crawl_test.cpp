// `crawl --render js` end to end: Debian's chromium renders a loopback site.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/store/codec/records_json.hpp"
#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/core/url_list_file.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
namespace json = core::json;
using testkit::Response;

// Holds one trigger for each thing the tests look for: an image without alt text for the
// accessibility check, a console.error for the script error finding, and a link to /js-only that
// exists only after the script has run. Changing the markup changes what several tests below
// expect.
const char* kHome = R"(<!DOCTYPE html><html><head><title>Home</title></head><body>
<h1>Home</h1><img src="/pixel.png"><a href="/plain">plain</a>
<script>
  console.error("boom");
  var a = document.createElement('a'); a.href = '/js-only'; a.textContent = 'js'; document.body.appendChild(a);
</script></body></html>)";

// GoogleTest makes a new fixture for each test, so the servers, their request logs and the data
// directory are not shared between tests.
class RenderCrawl : public ::testing::Test {
 protected:
  testkit::HttpServer site;
  testkit::HttpServer bucket;  // where a download would go: never asked
  DataDir data;

  // The default site. A test that needs other pages sets its own routes over these before it
  // starts the crawl.
  void SetUp() override {
    site.routes({{"/", Response::html(kHome)},
                 {"/plain", Response::html(html_page("Plain", ""))},
                 {"/js-only", Response::html(html_page("From script", ""))},
                 {"/pixel.png", Response::text("png", 200, "image/png")}});
  }
  // Built anew on each call, so a test can add to its copy, such as a TMPDIR, without changing
  // another run.
  RunOptions options() {
    RunOptions o;
    // No managed build: the browser named is used, and nothing downloaded.
    o.env = {{"BRINVALK_CHROME", "/usr/lib/chromium/chromium"},
             {"BRINVALK_TEST_CHROMIUM_BUCKET", bucket.url("/chrome-for-testing-public")},
             {"BRINVALK_TEST_RETRY_MS", "1"}};
    return o;
  }
  // The one crawl file; empty when there is none or more.
  fs::path crawl_file() {
    auto files = std::vector<fs::path>(fs::directory_iterator(data.crawls()), fs::directory_iterator());
    // The whole extension has to match, so a neighbour such as "x.brinvalk-tmp" is dropped too and
    // does not make the count two.
    std::erase_if(files, [](const fs::path& p) { return p.extension() != ".brinvalk"; });
    return files.size() == 1 ? files[0] : fs::path();
  }
  // Gives null both when there is not exactly one crawl file and when it does not open; the tests
  // assert on the pointer before using it.
  std::shared_ptr<store::CrawlStore> open_crawl() {
    auto file = crawl_file();
    if (file.empty()) return nullptr;
    auto store = store::CrawlStore::open(file.string());
    return store ? std::shared_ptr<store::CrawlStore>(std::move(*store)) : nullptr;
  }
};

TEST_F(RenderCrawl, RendersPagesFollowsScriptLinksAndAudits) {
  auto config = data.root() / "config.json";
  // The raw string needs its own delimiter J, because the clicker's code contains a parenthesis
  // followed by a quote, which would end a plain one. The stream is a temporary, so the file is
  // complete before the program reads it.
  std::ofstream(config) << R"J({"store_html": true, "custom_scripts": [
      {"name": "heading", "code": "document.querySelector('h1').textContent", "action": false},
      {"name": "clicker", "code": "throw new Error('no button')", "action": true}]})J";
  // The run turns on in one go all that the checks below read: rendering, the accessibility check,
  // a throttled performance profile and, through the config file, stored HTML and two page
  // scripts.
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--accessibility", "--performance-profile", "mobile",
                       "--config", config.string(), "--threads", "2"},
                      options());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(bucket.requests().empty());
  EXPECT_EQ(run.err.find("Chromium Resolving"), std::string::npos) << run.err;
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  EXPECT_TRUE(*crawl->page_record_by_url(site.url("/js-only")));  // found only through the script's link
  // The outer star takes the value out of the store's result; what is left is an optional, empty
  // when the page has no stored HTML, so it is asserted next.
  auto html = *crawl->page_html_by_url(site.url("/"));
  ASSERT_TRUE(html && html->rendered);
  EXPECT_NE(html->rendered->find("/js-only"), std::string::npos);
  auto home = *crawl->page_record_by_url(site.url("/"));
  ASSERT_TRUE(home);
  ASSERT_TRUE(home->perf);
  EXPECT_TRUE(home->perf->throttled);
  bool image_alt = false;
  // Collects with |= since the rule may stand anywhere among the violations.
  for (const auto& v : home->axe_violations) image_alt |= v.id == "image-alt";
  EXPECT_TRUE(image_alt);
  ASSERT_TRUE(home->data);
  const std::string* heading = home->data->custom_js.find("heading");
  const std::string* clicker = home->data->custom_js.find("clicker");
  ASSERT_TRUE(heading && clicker);
  EXPECT_EQ(*heading, "Home");
  // A page script that throws fails neither the page nor the crawl, which ended with 0 above: the
  // error text is stored as the script's value.
  EXPECT_TRUE(clicker->starts_with("error: ")) << *clicker;

  // Findings from what only the browser could see: the link the script added and its
  // console.error.
  auto issues = data.run({"issues", "latest"}, options());
  EXPECT_NE(issues.out.find("javascript.contains_js_links"), std::string::npos) << issues.out;
  EXPECT_NE(issues.out.find("javascript.pages_with_js_errors"), std::string::npos) << issues.out;
}

TEST_F(RenderCrawl, APageThatNavigatesElsewhereIsStoredAsItsOwnWithARedirect) {
  // A second server has another port and so another origin, which makes its URLs external to the
  // crawl.
  testkit::HttpServer other;
  other.route("/secret", Response::html(html_page("Secret", "<p>the other address's answer</p>")));
  site.route("/", Response::html(html_page("Home", "<a href=\"/leaving\">leaving</a>")));
  // The script stands in the body and runs while the page is being parsed, so the move starts
  // before the load event.
  site.route("/leaving", Response::html(html_page("Leaving", "<p>on my way</p><script>location.href = '" +
                                                                 other.url("/secret") + "'</script>")));
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"J({"store_html": true})J";
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--config", config.string()}, options());
  ASSERT_EQ(run.code, 0) << run.err;
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  auto leaving = *crawl->page_record_by_url(site.url("/leaving"));
  ASSERT_TRUE(leaving && leaving->data);
  // The title must come from the page as served. "Secret" here would mean that another site's
  // answer was stored under this URL.
  EXPECT_EQ(leaving->data->titles, std::vector<std::string>{"Leaving"});
  auto html = *crawl->page_html_by_url(site.url("/leaving"));
  ASSERT_TRUE(html);
  EXPECT_FALSE(html->rendered);  // it left before it had loaded
  bool redirect = false;
  auto links = crawl->outlinks_of(site.url("/leaving"));
  ASSERT_TRUE(links);
  // The move is kept as a link of kind Redirect from the page to its target, so the address the
  // browser went to is not lost.
  for (const auto& l : *links) redirect |= l.kind == core::LinkKind::Redirect && l.to == other.url("/secret");
  EXPECT_TRUE(redirect);
  // The target is an outside URL: checked by the crawl, as any other link.
  auto target = *crawl->page_record_by_url(other.url("/secret"));
  ASSERT_TRUE(target);
  // The record exists because the target was checked, but it must not count as a page of the site.
  EXPECT_FALSE(target->is_internal);
}

// A move made while the page loads, in its head: within the site the
// browser follows it and shows the target's page (crawled as its own URL);
// to another site it stops there, with none of the body read.
TEST_F(RenderCrawl, APageThatMovesOnWhileItLoadsKeepsItsOwnContent) {
  testkit::HttpServer other;
  other.route("/x", Response::html(html_page("Elsewhere", "")));
  site.route("/", Response::html(html_page("Home", "<a href=\"/first\">first</a><a href=\"/away\">away</a>")));
  // The title comes before the script and the heading after it. The move therefore starts before
  // the browser has parsed the heading, and a stored "First heading" can only come from the HTML
  // the crawl fetched itself.
  auto moving = [](const std::string& name, const std::string& to) {
    return Response::html("<html><head><title>" + name + "</title><script>location.replace('" + to +
                          "')</script></head><body><h1>" + name + " heading</h1></body></html>");
  };
  site.route("/first", moving("First", "/landing"));
  site.route("/away", moving("Away", other.url("/x")));
  site.route("/landing", Response::html("<html><head><title>Landing</title></head><body><h1>Landing heading</h1>"
                                        "</body></html>"));
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"J({"store_html": true})J";
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--config", config.string()}, options());
  ASSERT_EQ(run.code, 0) << run.err;
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  // One move within the site and one away from it; both have to end alike, with no rendered HTML
  // and a redirect link.
  for (const auto& [from, to] : {std::pair{site.url("/first"), site.url("/landing")},
                                  std::pair{site.url("/away"), other.url("/x")}}) {
    auto html = *crawl->page_html_by_url(from);
    // There may be no stored HTML at all; what must not exist is a rendered version under the
    // address the browser left.
    EXPECT_FALSE(html && html->rendered) << from;
    bool redirect = false;
    auto links = crawl->outlinks_of(from);
    ASSERT_TRUE(links);
    for (const auto& l : *links) redirect |= l.kind == core::LinkKind::Redirect && l.to == to;
    EXPECT_TRUE(redirect) << from;
  }
  // Lets go of the store before the program is started on the same crawl file.
  crawl.reset();

  auto urls = data.run({"urls", "latest", "--json"}, options());
  ASSERT_EQ(urls.code, 0) << urls.err;
  auto answer = json::parse(urls.out);
  const auto* rows = answer ? answer->find("rows") : nullptr;
  ASSERT_TRUE(rows && rows->is_array()) << urls.out;
  std::map<std::string, std::pair<std::string, std::string>> seen;  // url: title, h1
  for (const auto& row : rows->as_array()) {
    // A missing key and a value that is no string both become "", so a null title shows up as a
    // failed comparison and not as a crash.
    auto text = [&](const char* key) {
      const auto* v = row.find(key);
      return v && v->is_string() ? v->as_string() : std::string();
    };
    seen[text("url")] = {text("title"), text("h1")};
  }
  // A URL missing from the rows gets an empty pair from operator[], which fails these comparisons
  // as well.
  EXPECT_EQ(seen[site.url("/first")], (std::pair<std::string, std::string>{"First", "First heading"}));
  EXPECT_EQ(seen[site.url("/away")], (std::pair<std::string, std::string>{"Away", "Away heading"}));
  EXPECT_EQ(seen[site.url("/landing")], (std::pair<std::string, std::string>{"Landing", "Landing heading"}));
}

// A page that registers a service worker answering every navigation: the
// pages after it are still the server's, each asked of the server by the
// browser (which has no service workers), and every request of the browser
// carries the crawl's user agent.
TEST_F(RenderCrawl, AServiceWorkersAnswersAreNotStoredAsThePages) {
  // The guard matters: in a browser without service workers, calling register on an undefined
  // object would throw.
  site.route("/", Response::html(html_page("Home", "<a href=\"/a\">a</a><a href=\"/b\">b</a><a href=\"/c\">c</a>"
                                                   "<a href=\"/d\">d</a><script>if (navigator.serviceWorker) "
                                                   "navigator.serviceWorker.register('/sw.js')</script>")));
  // skipWaiting and clients.claim let a worker take control without waiting for a reload. If it
  // were ever registered, it could answer the navigations that follow with the title "Worker".
  site.route("/sw.js", Response::text(R"(
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', e => e.waitUntil(clients.claim()));
self.addEventListener('fetch', e => e.respondWith(new Response('<title>Worker</title>',
                                                               {headers: {'Content-Type': 'text/html'}})));)",
                                      200, "application/javascript"));
  for (std::string page : {"a", "b", "c", "d"})
    site.route("/" + page, Response::html(html_page("Server " + page, "")));
  // One thread renders the pages one at a time, which gives a worker registered by an earlier page
  // the chance to answer for a later one.
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--threads", "1", "--user-agent", "CrawlAgent/2.0"},
                      options());
  ASSERT_EQ(run.code, 0) << run.err;
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  for (std::string page : {"a", "b", "c", "d"}) {
    SCOPED_TRACE(page);
    auto record = *crawl->page_record_by_url(site.url("/" + page));
    ASSERT_TRUE(record && record->data);
    // The title names the page, so a worker's answer and a mix-up between the four pages would
    // both be seen.
    EXPECT_EQ(record->data->titles, std::vector<std::string>{"Server " + page});
    // A count of 1 would mean that something other than the server had answered the browser.
    EXPECT_EQ(site.request_count("/" + page), 2u);  // the crawl's fetch, then the browser's
  }
  // The worker's script was not even asked for, so the registration never got as far as a
  // download.
  EXPECT_EQ(site.request_count("/sw.js"), 0u);
  // Goes through the whole request log, so it covers the browser's requests for anything beside
  // the pages as well.
  for (const auto& req : site.requests()) EXPECT_EQ(req.header("user-agent"), "CrawlAgent/2.0") << req.target;
}

// A page served in the language, and for the user agent, asked for: the
// fetch and the browser ask alike, so the rendered title is the served one,
// and no finding says the page's scripts changed it. A configured language
// goes to both; with no user agent configured, both send the browser's.
TEST_F(RenderCrawl, APageIsAskedForAlikeFetchedAndRendered) {
  // The handler runs on the server's side while the test waits for the program, hence the lock
  // there. The test itself reads and clears the list only between runs, when no request is under
  // way.
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> asked;  // language and agent of each request for the page
  // Answers by language and agent, so that a difference between the two requests shows up as a
  // difference in the title. "Accueil" appears only when the language sent starts with neither
  // "de" nor "en", or when none is sent.
  site.route("/", [&](const testkit::Request& req) {
    const auto lang = req.header("accept-language").value_or("");
    const auto agent = req.header("user-agent").value_or("");
    {
      std::lock_guard lock(mu);
      asked.emplace_back(lang, agent);
    }
    std::string title = lang.starts_with("de") ? "Startseite" : lang.starts_with("en") ? "Home" : "Accueil";
    // "Chrome/" tells a browser's agent from the crawler's own. With "de-DE" and the crawler's
    // agent the title is "Startseite for robots"; with "en-US,en;q=0.9" and a browser's agent it
    // is just "Home".
    if (agent.find("Chrome/") == std::string::npos) title += " for robots";
    return Response::html(html_page(title, "")).with_header("Vary", "Accept-Language, User-Agent");
  });
  auto config = data.root() / "config.json";
  // Each row is a config file with the language and title it must lead to. The last one shows that
  // a user agent of only a space counts as not configured: the title has lost its " for robots".
  struct Case {
    std::string config;
    std::string lang;
    std::string title;
  } cases[] = {{"{}", "en-US,en;q=0.9", "Home for robots"},
               {R"J({"headers": [["Accept-Language", "de-DE"]]})J", "de-DE", "Startseite for robots"},
               {R"J({"user_agent": " "})J", "en-US,en;q=0.9", "Home"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    // Each case needs an empty folder, because crawl_file() accepts exactly one crawl; the request
    // list is cleared for the same reason, as two entries are expected per run.
    fs::remove_all(data.crawls());
    asked.clear();
    std::ofstream(config) << c.config;
    auto run = data.run({"crawl", site.url("/"), "--render", "js", "--max-urls", "1", "--config", config.string()},
                        options());
    ASSERT_EQ(run.code, 0) << run.err;
    // The crawl's fetch, then the browser's.
    ASSERT_EQ(asked.size(), 2u);
    // Compares language and agent together: the browser's request must match the fetch in both.
    EXPECT_EQ(asked[0], asked[1]);
    EXPECT_EQ(asked[0].first, c.lang);
    // A headless Chromium names itself HeadlessChrome by default; that name must not reach the
    // server.
    EXPECT_EQ(asked[0].second.find("HeadlessChrome"), std::string::npos) << asked[0].second;
    auto crawl = open_crawl();
    ASSERT_TRUE(crawl);
    auto record = *crawl->page_record_by_url(site.url("/"));
    ASSERT_TRUE(record && record->data);
    EXPECT_EQ(record->data->titles, std::vector<std::string>{c.title});
    // The listing is narrowed to the one finding, so the page's URL anywhere in the output would
    // mean that the finding was raised for it.
    auto found = data.run({"issues", "latest", "--id", "javascript.title_updated_by_js"});
    EXPECT_EQ(found.out.find(site.url("/")), std::string::npos) << found.out;
  }
}

// A table file read back by Python (csv, or openpyxl for a workbook's first
// sheet): its rows, every cell as text, a whole float without its fraction.
std::vector<std::vector<std::string>> table_rows(const fs::path& file) {
  // After -c, sys.argv[1] is the file. The encoding utf-8-sig drops a byte order mark, which would
  // otherwise stick to the first header, and newline="" leaves line breaks inside quoted cells to
  // the csv reader.
  static const char* script = R"PY(
import csv, json, sys
path = sys.argv[1]
if path.endswith(".xlsx"):
    import openpyxl
    def text(v):
        if v is None: return ""
        if isinstance(v, float) and v.is_integer(): return str(int(v))
        return str(v)
    sheet = openpyxl.load_workbook(path).worksheets[0]
    rows = [[text(v) for v in row] for row in sheet.iter_rows(values_only=True)]
else:
    with open(path, newline="", encoding="utf-8-sig") as f:
        rows = list(csv.reader(f))
print(json.dumps(rows))
)PY";
  auto run = run_process({"/usr/bin/python3", "-c", script, file.string()});
  auto v = json::parse(run.out);
  // An EXPECT, since GoogleTest's fatal assertions work only in functions returning void. On
  // failure the caller gets an empty table.
  EXPECT_TRUE(v && v->is_array()) << file << ": " << run.out << run.err;
  std::vector<std::vector<std::string>> rows;
  if (v && v->is_array())
    for (const auto& row : v->as_array()) {
      auto& cells = rows.emplace_back();
      for (const auto& c : row.as_array()) cells.push_back(c.as_string());
    }
  return rows;
}

// The cells of the row whose first cell is `key`, by header.
std::map<std::string, std::string> row_of(const std::vector<std::vector<std::string>>& rows, const std::string& key) {
  // Row 0 holds the headers, so the search starts at 1. The rows {"URL","Title"} and {"/a","Home"}
  // with the key "/a" give URL: "/a" and Title: "Home". No match gives an empty map, a row shorter
  // than the header leaves out its last columns, and of several matching rows the last one wins.
  std::map<std::string, std::string> out;
  for (std::size_t r = 1; r < rows.size(); ++r)
    if (!rows[r].empty() && rows[r][0] == key)
      for (std::size_t c = 0; c < rows[0].size() && c < rows[r].size(); ++c) out[rows[0][c]] = rows[r][c];
  return out;
}

// A set, so that neither the order of the rows nor a URL listed twice affects a comparison.
// Anything that is not an array gives an empty set.
std::set<std::string> urls_of(const json::Value& rows) {
  std::set<std::string> out;
  if (rows.is_array())
    for (const auto& r : rows.as_array()) out.insert(text(at(r, "url")));
  return out;
}

// What the browser, the page scripts, an extractor and a plugin measured on
// a page reaches every surface that shows it: the URL listings, the tab
// exports as CSV and XLSX, the findings export and MCP over stdio. The
// stored record is the oracle.
// A noindex in the served HTML that a script takes away, and one in a PDF's
// X-Robots-Tag, keep their pages out of the index on every surface: the
// URL listing, the tab export and MCP.
TEST_F(RenderCrawl, ServedAndHeaderNoindexReachEverySurface) {
  site.route("/", Response::html(html_page("Home", "<a href=\"/hidden\">h</a><a href=\"/doc.pdf\">d</a>")));
  // The two versions of the page disagree: the served HTML says noindex, and the document after
  // the script does not. The script stands after the tag, so it finds it and removes it.
  site.route("/hidden", Response::html(R"(<!DOCTYPE html><html><head><title>Hidden</title>
<meta name="robots" content="noindex"></head><body><h1>Hidden</h1>
<script>document.querySelector('meta[name=robots]').remove();</script></body></html>)"));
  // A PDF has no meta tag to read, so the response header is the only source of its noindex.
  site.route("/doc.pdf", Response::text("%PDF-1.4", 200, "application/pdf").with_header("X-Robots-Tag", "noindex"));
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--threads", "2"}, options());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string hidden = site.url("/hidden"), pdf = site.url("/doc.pdf");

  auto listed = data.run({"--json", "urls", "latest", "--limit", "50"});
  ASSERT_EQ(listed.code, 0) << listed.err;
  auto rows = json::parse(listed.out);
  ASSERT_TRUE(rows) << listed.out;
  std::map<std::string, const json::Value*> by_url;
  // The map points into `rows` and copies nothing, so `rows` has to stay alive and unchanged for
  // as long as the map is used.
  for (const auto& r : at(*rows, "rows").as_array()) by_url[text(at(r, "url"))] = &r;
  for (const auto& url : {hidden, pdf}) {
    SCOPED_TRACE(url);
    ASSERT_TRUE(by_url.contains(url));
    EXPECT_EQ(text(at(*by_url[url], "indexability_reason")), "noindex");
    // The reason alone is not enough: the state itself must differ from that of the home page,
    // which carries no noindex.
    EXPECT_NE(text(at(*by_url[url], "indexability")), text(at(*by_url[site.url("/")], "indexability")));
  }
  // JSON numbers are read as double, so the value is cast before the bit test; the lowest bit has
  // to be set for a page with this header.
  EXPECT_EQ(static_cast<std::uint64_t>(at(*by_url[pdf], "robots_flags").as_double()) & 1, 1u);

  const fs::path file = data.root() / "out" / "internal.csv";
  auto exported = data.run({"export", "latest", "--tab", "internal", "--out", file.string()});
  ASSERT_EQ(exported.code, 0) << exported.err;
  const auto table = table_rows(file);
  // The home page is the measure for an indexable row, so the test needs no fixed text for that
  // state.
  auto home_row = row_of(table, site.url("/"));
  for (const auto& url : {hidden, pdf}) {
    SCOPED_TRACE(url);
    auto row = row_of(table, url);
    // Asserted first because operator[] on a missing column would add an empty cell, and an empty
    // cell also differs from the home page's, so the check below would pass for nothing.
    ASSERT_TRUE(row.contains("Indexability"));
    EXPECT_NE(row["Indexability"], home_row["Indexability"]);
    EXPECT_EQ(row["Indexability Reason"], "noindex");
  }

  // The node script gets the crawl file, the page's URL and then the whole command line that
  // starts the MCP server.
  std::vector<std::string> args = {crawl_file().string(), hidden};
  for (auto& a : data.argv({"mcp"})) args.push_back(a);
  auto seen = json::parse(run_node_script("page_values.mjs", args));
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps)";
  EXPECT_EQ(text(at(at(at(*seen, "details"), "record"), "indexability_reason")), "noindex");
}

TEST_F(RenderCrawl, EveryMeasuredValueReachesEverySurface) {
  auto config = data.root() / "config.json";
  // Three kinds of result: a number, an empty string and null. The first is stored as the text
  // "42" and the other two both as "". As store_html is not set, there is no HTML whose size an
  // export could show.
  std::ofstream(config) << R"J({"custom_scripts": [
      {"name": "num", "code": "6 * 7", "action": false},
      {"name": "blank", "code": "''", "action": false},
      {"name": "nothing", "code": "null", "action": false}],
    "custom_extractors": [{"name": "heading", "kind": {"kind": "css_path"}, "expr": "h1"}]})J";
  fs::create_directories(data.dir() / "plugins");
  // A plugin with one numeric column, the length of the page's URL, which the test can work out
  // for itself. It has to be in place before the crawl starts.
  std::ofstream(data.dir() / "plugins" / "vals.lua")
      << "//! id = \"vals\"\n//! name = \"Values\"\n//! [[columns]]\n//! id = \"n\"\n//! label = \"URL length\"\n"
         "//! type = \"number\"\nfunction on_page(p) return { n = #p.url } end\n";
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--accessibility", "--config", config.string(),
                       "--threads", "2"},
                      options());
  ASSERT_EQ(run.code, 0) << run.err;
  const std::string home_url = site.url("/");
  // The pages that are rendered; the image is crawled too but runs no page scripts, so it must not
  // appear in the script listings.
  const std::set<std::string> html_pages = {home_url, site.url("/plain"), site.url("/js-only")};

  // The record is moved out of the inner block, so that the store is closed by the time the
  // commands below read the crawl, while its values stay at hand for comparison.
  core::PageRecord home;
  {
    auto crawl = open_crawl();
    ASSERT_TRUE(crawl);
    auto found = crawl->page_record_by_url(home_url);
    ASSERT_TRUE(found && *found);
    home = std::move(**found);
  }
  ASSERT_TRUE(home.perf && home.data);
  const core::PerfMetrics& perf = *home.perf;
  // The measurements belong to the record itself and are not kept a second time in its fetch part.
  EXPECT_FALSE(home.fetch.perf);
  EXPECT_TRUE(perf.fcp_ms && perf.ttfb_ms && perf.load_ms);
  EXPECT_GE(perf.request_count, 2u);  // the page and its image
  EXPECT_GT(perf.transfer_bytes, 0u);
  // Builds the text that the "Axe Rules" column must show: the ids in the record's order with "; "
  // between them, so "a" and "b" give "a; b" with nothing before the first.
  std::string rules;
  int critical = 0;
  for (const auto& v : home.axe_violations) {
    rules += (rules.empty() ? "" : "; ") + v.id;
    // The comparison adds 0 or 1, so this counts the critical violations.
    critical += v.impact == "critical";
  }
  EXPECT_GT(critical, 0);  // the image without alt text
  EXPECT_EQ(home.data->custom_js, (json::OrderedMap<std::string>{{"num", "42"}, {"blank", ""}, {"nothing", ""}}));
  EXPECT_EQ(home.data->custom_extraction, (json::OrderedMap<std::vector<std::string>>{{"heading", {"Home"}}}));

  // The URL listings.
  auto listed = [&](const std::string& filter) {
    auto r = data.run({"--json", "urls", "latest", "--filter", filter});
    EXPECT_EQ(r.code, 0) << r.err;
    auto v = json::parse(r.out);
    return v ? urls_of(at(*v, "rows")) : std::set<std::string>{};
  };
  // Both filters list the same pages, since each page has one script with a value and two without.
  EXPECT_EQ(listed("custom_js.has_value"), html_pages);
  EXPECT_EQ(listed("custom_js.empty"), html_pages);
  EXPECT_TRUE(listed("accessibility.axe_critical").contains(home_url));

  // Each tab's export, as CSV and as a workbook.
  auto whole = [](const std::optional<std::uint64_t>& v) { return v ? std::to_string(*v) : std::string(); };
  // The expected cells by tab and column header. Most are taken from the stored record, so they
  // hold whatever the browser measured on this run. A metric the record lacks must be an empty
  // cell and not a 0. "Desktop" is expected because the crawl was given no performance profile.
  const std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>> tabs = {
      {"performance",
       {{"LCP (ms)", whole(perf.lcp_ms)}, {"LCP Element", perf.lcp_element.value_or("")},
        {"TBT (ms)", whole(perf.tbt_ms)}, {"FCP (ms)", whole(perf.fcp_ms)}, {"TTFB (ms)", whole(perf.ttfb_ms)},
        {"Load Time (ms)", whole(perf.load_ms)}, {"Page Weight (bytes)", std::to_string(perf.transfer_bytes)},
        {"Requests", std::to_string(perf.request_count)}, {"Measured As", "Desktop"}}},
      {"accessibility",
       {{"Axe Violations", std::to_string(home.axe_violations.size())},
        {"Axe Critical", std::to_string(critical)},
        {"Axe Rules", rules}}},
      {"custom_js", {{"num", "42"}, {"blank", ""}, {"nothing", ""}}},
      {"custom_extraction", {{"heading", "Home"}}},
      // Rendered, though the crawl kept no HTML to measure.
      {"javascript", {{"Rendered", "True"}, {"Rendered HTML Size (bytes)", ""}}},
  };
  const fs::path out = data.root() / "out";
  // The command line names no format, so the extension of the output file is all that tells CSV
  // from XLSX.
  for (const auto& [tab, cells] : tabs)
    for (const std::string ext : {"csv", "xlsx"}) {
      SCOPED_TRACE(tab + "." + ext);
      const fs::path file = out / (tab + "." + ext);
      auto exported = data.run({"export", "latest", "--tab", tab, "--out", file.string()});
      ASSERT_EQ(exported.code, 0) << exported.err;
      // The lookup goes by the first cell, so each of these tabs has to have the page's URL in its
      // first column.
      auto row = row_of(table_rows(file), home_url);
      for (const auto& [header, value] : cells) {
        // Uses find and not operator[], so a renamed or missing column fails by its header and
        // does not pass as an empty cell.
        auto it = row.find(header);
        ASSERT_NE(it, row.end()) << header;
        EXPECT_EQ(it->second, value) << header;
      }
      // CLS is a fraction and cannot be compared as text. The tolerance leaves room for rounding
      // to three decimals: 0.1234 written as 0.123 is off by 0.0004.
      if (tab != "performance") continue;
      ASSERT_TRUE(row.contains("CLS"));
      if (perf.cls) EXPECT_NEAR(std::stod(row["CLS"]), *perf.cls, 0.0005);
      else EXPECT_EQ(row["CLS"], "");
    }

  // The findings of the bulk export.
  auto bulk = data.run({"bulk-export", "latest", "findings", "--out", out.string()});
  ASSERT_EQ(bulk.code, 0) << bulk.err;
  std::set<std::string> findings;  // of the home page
  // The first line the command prints is the path of the file it wrote. In that table the first
  // cell is the page's URL and the second the finding's id; one page may have many rows.
  for (const auto& r : table_rows(lines_of(bulk.out).at(0)))
    if (r.size() > 1 && r[0] == home_url) findings.insert(r[1]);
  EXPECT_TRUE(findings.contains("accessibility.axe_critical"));
  // The page has measurements, so the finding that says it has none must be absent.
  EXPECT_FALSE(findings.contains("performance.not_measured"));

  // MCP over stdio, as an agent reads the page.
  std::vector<std::string> args = {crawl_file().string(), home_url};
  for (auto& a : data.argv({"mcp"})) args.push_back(a);
  auto seen = json::parse(run_node_script("page_values.mjs", args));
  ASSERT_TRUE(seen) << "node and the npm test peers are needed (scripts/install-deps)";
  const auto& record = at(at(*seen, "details"), "record");
  // The JSON is turned back into the C++ type before comparing, so each field has to survive the
  // trip through the server and not just look alike as text.
  EXPECT_EQ(json::from_value<core::PerfMetrics>(at(record, "perf")), perf) << text(at(record, "perf"));
  EXPECT_EQ(at(at(record, "fetch"), "rendered"), json::Value(true));
  EXPECT_EQ(json::from_value<std::vector<core::AxeViolation>>(at(record, "axe_violations")), home.axe_violations);
  EXPECT_EQ(at(at(record, "data"), "custom_js"), *json::parse(R"({"num":"42","blank":"","nothing":""})"));
  EXPECT_EQ(at(at(record, "data"), "custom_extraction"), *json::parse(R"({"heading":["Home"]})"));
  // The plugin's value must arrive as a JSON number. The length is counted in bytes on both sides,
  // by Lua's # operator and by std::string::size().
  EXPECT_EQ(at(at(*seen, "details"), "plugin_columns"),
            *json::parse(R"([{"plugin_id":"vals","column":"n","label":"URL length","value":)" +
                         std::to_string(home_url.size()) + "}]"));
  // The same lists as the command line gave above, now read through the server's own answers.
  EXPECT_EQ(urls_of(at(at(*seen, "scripts"), "rows")), html_pages);
  EXPECT_TRUE(urls_of(at(at(*seen, "critical"), "rows")).contains(home_url)) << text(at(*seen, "critical"));
}

// The browser's main process: the one with its profile under `tmp` that is
// no helper of another (helpers carry "--type=").
std::vector<pid_t> browsers_under(const fs::path& tmp) {
  std::vector<pid_t> out;
  std::error_code ec;
  // With the error code, a /proc that cannot be opened gives an empty result and throws nothing.
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    auto name = entry.path().filename().string();
    // Only the entries named by digits alone are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    // The arguments are separated by NUL bytes, which a std::string can hold. A process that has
    // ended in the meantime reads as empty and is skipped by the next check.
    const std::string cmdline = core::url_list::read_file_bytes(entry.path() / "cmdline").value_or(std::string());
    // The test's own temporary folder is part of the match, so no other browser on the machine is
    // ever counted or killed.
    if (cmdline.find("--user-data-dir=" + (tmp / "brinvalk-chromium-").string()) == std::string::npos) continue;
    if (cmdline.find("--type=") != std::string::npos) continue;
    out.push_back(pid_t(std::stoi(name)));
  }
  return out;
}

TEST_F(RenderCrawl, ABrowserKilledMidCrawlIsRelaunchedAndEveryPageRenders) {
  fs::path tmp = data.root() / "tmp";
  fs::create_directories(tmp);
  // Atomic because the handler changes them on the server's side, while the test reads them from
  // its own thread.
  std::atomic<int> browser_visits{0};
  std::atomic<int> killed{0};
  // The browser's first request for /victim kills it (the crawler's own
  // fetch sends no Sec-Fetch-Mode).
  site.route("/victim", [&](const testkit::Request& req) {
    // The header is tested first, so the crawler's own fetch does not raise the count. The first
    // visit sees 0 and kills the browser; the second sees 1 and is simply answered, which lets the
    // page render.
    if (req.header("sec-fetch-mode") && browser_visits++ == 0)
      for (auto pid : browsers_under(tmp))
        if (::kill(pid, SIGKILL) == 0) ++killed;
    return Response::html(html_page("Victim", ""));
  });
  std::string links;
  // More pages for the two threads to work on, so the loss of the browser has to be survived by
  // the crawl as a whole and not just by one page.
  for (int i = 0; i < 6; ++i) {
    auto path = "/p" + std::to_string(i);
    site.route(path, Response::html(html_page("Page " + std::to_string(i), "")));
    links += "<a href=\"" + path + "\">" + path + "</a>";
  }
  site.route("/", Response::html(html_page("Home", links + "<a href=\"/victim\">victim</a>")));
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"J({"store_html": true})J";
  auto o = options();
  // Puts the browser's profile folder under `tmp`, the path by which browsers_under recognises it.
  o.env.emplace_back("TMPDIR", tmp.string());
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--config", config.string(), "--threads", "2"}, o);
  ASSERT_EQ(run.code, 0) << run.err;
  // Proves that the kill took place, and that exactly one main process was running at that moment.
  // Without it the checks below could pass on a crawl that nothing had disturbed.
  EXPECT_EQ(killed.load(), 1);
  EXPECT_NE(run.err.find("Chromium is gone, relaunching"), std::string::npos) << run.err;
  EXPECT_EQ(browser_visits.load(), 2);  // rendered on its second attempt
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  std::vector<std::string> paths = {"/", "/victim"};
  for (int i = 0; i < 6; ++i) paths.push_back("/p" + std::to_string(i));
  for (const auto& path : paths) {
    SCOPED_TRACE(path);
    auto html = crawl->page_html_by_url(site.url(path));
    // Each page needs a rendered version: a page that lost its browser must not fall back to the
    // fetched HTML alone.
    ASSERT_TRUE(html && *html && (*html)->rendered);
    auto record = *crawl->page_record_by_url(site.url(path));
    ASSERT_TRUE(record);
    // The log is searched as well, since a page could have a rendered version and still carry a
    // note of a failed attempt.
    for (const auto& line : record->fetch.console_log) EXPECT_EQ(line.find("rendering failed"), std::string::npos) << line;
  }
  EXPECT_TRUE(browsers_under(tmp).empty());  // the relaunched browser is gone with the program
}

TEST_F(RenderCrawl, MirrorRenderSavesPagesAsTheBrowserShowsThem) {
  fs::path tmp = data.root() / "tmp";
  fs::create_directories(tmp);
  auto o = options();
  o.env.emplace_back("TMPDIR", tmp.string());
  auto out = data.root() / "site";
  // The folder of the host is left out by -nH and -P sets the target, so the start page lands
  // directly in `out` as index.html.
  auto run = data.run({"mirror", "--render", "-r", "-nH", "-P", out.string(), site.url("/")}, o);
  ASSERT_EQ(run.code, 0) << run.err;
  std::ifstream in(out / "index.html");
  std::string home{std::istreambuf_iterator<char>(in), {}};
  // This anchor is nowhere in the served HTML as markup; the script builds it, so finding it in
  // the file shows that the rendered document was saved.
  EXPECT_NE(home.find(R"(<a href="/js-only">js</a>)"), std::string::npos) << home;
  EXPECT_TRUE(fs::exists(out / "js-only"));  // linked only by the script
  EXPECT_TRUE(fs::exists(out / "plain"));
  // The mirror command has to stop its browser by itself too, just as the crawl does.
  EXPECT_TRUE(browsers_under(tmp).empty());
}

// Ctrl-C or SIGTERM while the browser starts ends the program at once, its
// browser and profile folder with it.
TEST_F(RenderCrawl, AnInterruptWhileTheBrowserStartsLeavesNoProfileFolder) {
  auto silent = data.root() / "silent-chrome";  // never announces its address
  std::ofstream(silent) << "#!/bin/sh\nexec sleep 600\n";
  fs::permissions(silent, fs::perms::owner_all);
  for (int sig : {SIGINT, SIGTERM}) {
    // Each signal has its own folder, so a profile left behind by the first run cannot be counted
    // in the second.
    fs::path tmp = data.root() / ("tmp-" + std::to_string(sig));
    fs::create_directories(tmp);
    auto profiles = [&] {
      // Adds 0 or 1 for each entry, so other temporary files in the folder do not count.
      std::size_t n = 0;
      for (const auto& e : fs::directory_iterator(tmp)) n += e.path().filename().string().starts_with("brinvalk-chromium-");
      return n;
    };
    auto o = options();
    // Changes the entry that options() already set, so the variable does not appear twice in the
    // environment.
    for (auto& [name, value] : o.env)
      if (name == "BRINVALK_CHROME") value = silent.string();
    o.env.emplace_back("TMPDIR", tmp.string());
    // Runs in the background, as the signal has to arrive while the program is still waiting for
    // its browser.
    Started crawl(data.argv({"crawl", site.url("/"), "--render", "js"}), o);
    // Waits up to 30 seconds (3000 times 10 ms) for the profile folder. A signal sent before it
    // exists would leave nothing to clean up and the test would show nothing.
    for (int i = 0; i < 3000 && profiles() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(profiles(), 1u) << crawl.err_so_far();
    crawl.signal(sig);
    auto r = crawl.wait();
    // 130 is the shell's code for SIGINT (128 + 2); the program gives the same one for SIGTERM,
    // not 143.
    EXPECT_EQ(r.code, 130) << r.err;
    // Checked only after wait() has returned, since the folder must be gone by the time the
    // program has ended.
    EXPECT_EQ(profiles(), 0u) << sig;
  }
}

}  // namespace
}  // namespace brinvalk::cli::test
