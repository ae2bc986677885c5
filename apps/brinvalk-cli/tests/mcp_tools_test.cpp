// The MCP tools of `mcp`, driven by the MCP TypeScript SDK client as an AI
// client would use them, against fixture sites on loopback.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/core/json/json.hpp"
#include "brinvalk/mcp/http_server.hpp"
#include "brinvalk/mcp/service_tools.hpp"
#include "brinvalk/service/clock.hpp"
#include "brinvalk/service/crawl_control.hpp"
#include "brinvalk/service/service.hpp"
#include "brinvalk/service/settings_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"
#include "tool_answers.hpp"

namespace brinvalk::cli::test {
namespace {

namespace json = core::json;
using testkit::Response;

json::Value run_node(const std::string& script, const std::vector<std::string>& args, const std::string& env = "") {
  auto out = run_node_script(script, args, env);
  auto v = json::parse(out);
  EXPECT_TRUE(v) << "node and the npm test peers are needed (scripts/install-deps): " << out.substr(0, 2000);
  return v ? *v : json::Value::object();
}

std::vector<std::string> strings(const json::Value& v) {
  std::vector<std::string> out;
  if (v.is_array())
    for (const auto& e : v.as_array()) out.push_back(text(e));
  return out;
}
bool contains(const std::vector<std::string>& list, const std::string& s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Four pages, one without a title; and a site that never ends, slowly.
void serve_sites(testkit::HttpServer& site, testkit::HttpServer& slow) {
  site.route("/", Response::html(html_page("Home", R"(<a href="/a">a</a> <a href="/b">b</a>)")));
  site.route("/a", Response::html(html_page("Page A", R"(<a href="/untitled">u</a>)")));
  site.route("/b", Response::html(html_page("Page B", R"(<a href="/">home</a>)")));
  site.route("/untitled", Response::html("<html><body><p>no title here</p></body></html>"));
  slow.fallback([](const testkit::Request& r) {
    std::string path = r.path();
    Response page = Response::html(html_page("Slow " + path, "<a href=\"" + path + "x\">next</a> <a href=\"" + path +
                                                                  "y\">other</a>"));
    page.delay = std::chrono::milliseconds(150);
    return page;
  });
}

void check_session(const json::Value& s, const DataDir& data, const std::string& site_url) {
  // start_crawl answers at once; crawl_status waits for the end.
  const auto& start = at(s, "start");
  EXPECT_EQ(text(at(start, "state")), "running") << text(start);
  EXPECT_EQ(at(start, "max_urls").as_uint(), 10000u);
  EXPECT_EQ(text(at(start, "next")), "crawl_status {crawl_id, wait_seconds: 30} until state is finished, then list_issues");
  EXPECT_EQ(text(at(at(s, "status"), "state")), "finished") << text(at(s, "status"));
  EXPECT_EQ(at(at(s, "status"), "crawled").as_uint(), 4u);
  EXPECT_EQ(text(at(at(s, "status"), "failed_hooks")),
            R"([{"plugin":"late","hook":"on_crawl_complete","failures":1,"error":"too late","switched_off":false}])");

  // The issue pages add up to the whole list; the last has no next offset.
  const auto& pages = at(s, "issuePages").as_array();
  ASSERT_FALSE(pages.empty());
  EXPECT_TRUE(at(pages.back(), "next_offset").is_null());
  const auto ids = strings(at(s, "issueIds"));
  EXPECT_EQ(ids.size(), at(pages.front(), "matching").as_uint());
  EXPECT_TRUE(contains(ids, "page_titles.missing")) << text(at(s, "issueIds"));
  EXPECT_EQ(text(at(pages.front(), "health_score")).substr(0, 9), R"({"score":)");
  ASSERT_EQ(at(s, "missingTitleUrls").as_array().size(), 1u);
  EXPECT_EQ(text(at(at(s, "missingTitleUrls").as_array()[0], "url")), site_url + "untitled");
  // Every row of a finding with two details on one URL.
  EXPECT_EQ(text(at(s, "detailRows")),
            R"([{"url":"https://d.test/p","detail":"one"},{"url":"https://d.test/p","detail":"two"},)"
            R"({"url":"https://d.test/q","detail":null}])");
  // The page's own findings say the same of the row without a detail.
  EXPECT_EQ(text(at(s, "detailOfPage")), R"([{"issue_id":"h1.multiple","url":"https://d.test/q","detail":null}])");
  // A page found by its URL, however many pages hold that URL in theirs.
  EXPECT_EQ(text(at(at(s, "serpOfPage"), "title")), "Title of https://d.test/q") << text(at(s, "serpOfPage"));

  // The catalogue of filters, and the live counts of one tab.
  const auto& tabs = at(at(s, "catalogue"), "tabs").as_array();
  EXPECT_EQ(tabs.size(), 30u);
  EXPECT_EQ(tabs[0].as_object().front().first, "filters");
  const auto& titles = at(at(s, "titleFilters"), "tabs").as_array();
  ASSERT_EQ(titles.size(), 1u);
  EXPECT_EQ(text(at(titles[0], "label")), "Titles");
  EXPECT_NE(text(at(titles[0], "filters")).find(R"({"id":"page_titles.missing","label":)"), std::string::npos)
      << text(titles[0]);

  // The pages table page by page, one URL's details and its links.
  const auto& q = at(s, "queryUrls");
  EXPECT_EQ(at(q, "total").as_uint(), 4u) << text(q);
  EXPECT_EQ(at(q, "next_offset").as_uint(), 3u);
  EXPECT_EQ(text(at(q, "rows").as_array()[0]).substr(0, 7), R"({"url":)");
  const auto& q2 = at(s, "queryUrlsNext");
  EXPECT_EQ(at(q2, "returned").as_uint(), 1u);
  EXPECT_TRUE(at(q2, "next_offset").is_null());
  const auto& details = at(s, "details");
  EXPECT_EQ(text(at(at(details, "row"), "url")), site_url) << text(details).substr(0, 500);
  EXPECT_EQ(at(at(details, "outlinks"), "total").as_uint(), 2u);
  // The stored record holds no links (they are link rows), yet it has two.
  EXPECT_EQ(at(details, "page_links_in_record").as_uint(), 2u);
  EXPECT_NE(text(at(at(details, "record"), "data")).find(R"("links":[])"), std::string::npos);
  EXPECT_EQ(text(at(at(s, "outlinks"), "direction")), "out");
  EXPECT_EQ(at(at(s, "outlinks"), "total").as_uint(), 2u);
  EXPECT_EQ(at(at(s, "inlinks"), "total").as_uint(), 1u);  // from /b
  EXPECT_EQ(text(at(at(at(s, "inlinks"), "links").as_array()[0], "from")), site_url + "b");
  // Written as an agent may write it, the start page is still the stored one.
  EXPECT_EQ(text(at(at(at(s, "detailsAsWritten"), "row"), "url")), site_url) << text(at(s, "detailsAsWritten"));
  EXPECT_EQ(at(at(s, "outlinksAsWritten"), "total").as_uint(), 2u) << text(at(s, "outlinksAsWritten"));
  EXPECT_EQ(at(at(s, "inlinksAsWritten"), "total").as_uint(), 1u);
  // and the answer keeps the URL as it was given.
  EXPECT_EQ(text(at(at(s, "inlinksAsWritten"), "url")), "HTTP:" + site_url.substr(5, site_url.size() - 6));

  // Accepting hides the finding, taking it back restores it.
  EXPECT_EQ(text(at(s, "accept")), R"({"crawl_id":")" + text(at(start, "crawl_id")) +
                                       R"(","accepted":"page_titles.missing","url":null})");
  EXPECT_FALSE(contains(strings(at(s, "afterAccept")), "page_titles.missing"));
  const auto& accepted = at(at(s, "accepted"), "accepted").as_array();
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(text(at(accepted[0], "rule")), "page_titles.missing");
  EXPECT_EQ(at(accepted[0], "urls").as_uint(), 1u);
  EXPECT_TRUE(at(at(s, "unaccept"), "restored").as_bool());
  EXPECT_TRUE(contains(strings(at(s, "afterUnaccept")), "page_titles.missing"));

  // Narrowed lists keep the whole list's order and count by impact.
  const auto& all = at(at(s, "allIssues"), "issues").as_array();
  auto narrowed = [&](const char* key, auto keep) {
    std::vector<std::string> want, got;
    std::uint64_t high = 0;
    for (const auto& i : all)
      if (keep(i)) {
        want.push_back(text(at(i, "id")));
        high += text(at(i, "impact")) == "high";
      }
    for (const auto& i : at(at(s, key), "issues").as_array()) got.push_back(text(at(i, "id")));
    EXPECT_EQ(got, want) << key;
    EXPECT_EQ(at(at(at(s, key), "matching_by_impact"), "high").as_uint(), high) << key;
    return got.size();
  };
  EXPECT_GT(narrowed("mediumUp", [&](const auto& i) { return text(at(i, "impact")) != "low"; }), 0u);
  narrowed("noticesOfTitles",
           [&](const auto& i) { return text(at(i, "kind")) == "notice" && text(at(i, "tab")) == "page_titles"; });
  EXPECT_GT(narrowed("errorsOfTitles",
                     [&](const auto& i) { return text(at(i, "kind")) == "error" && text(at(i, "tab")) == "page_titles"; }),
            0u);
  // Tabs are exact names: another spelling is no tab.
  EXPECT_TRUE(at(s, "capitalTab").find("error")) << text(at(s, "capitalTab"));

  // One file by two paths is one crawl.
  EXPECT_EQ(text(at(at(s, "openedByPath"), "crawl_id")), text(at(start, "crawl_id")));
  EXPECT_EQ(text(at(at(s, "openedByLink"), "crawl_id")), text(at(start, "crawl_id")));
  EXPECT_EQ(text(at(at(s, "openedByPath"), "issue_counts")).substr(0, 10), R"({"errors":)");
  EXPECT_GE(at(at(s, "crawls"), "total").as_uint(), 2u);
  EXPECT_EQ(text(at(at(s, "refused"), "state")), "failed") << text(at(s, "refused"));
  EXPECT_TRUE(text(at(at(s, "refused"), "error")).starts_with("start URL failed: connection refused"))
      << text(at(s, "refused"));
  EXPECT_EQ(text(at(at(s, "refusedListed"), "state")), "failed") << text(at(s, "refusedListed"));

  // Configurations: saved, read back, credentials never shown and kept.
  EXPECT_EQ(text(at(s, "saved")), R"({"saved":"mine","changed_fields":["threads"]})");
  EXPECT_EQ(at(at(at(s, "mine"), "config"), "threads").as_uint(), 2u);
  EXPECT_TRUE(at(at(s, "profiles"), "profiles").is_array());
  const std::string secret = text(at(s, "secretConfig"));
  for (const char* hidden : {"pw1", "tok1", "k1"}) EXPECT_EQ(secret.find(hidden), std::string::npos) << secret;
  EXPECT_NE(secret.find(R"(["Accept","text/html"])"), std::string::npos) << secret;
  const std::string login = text(at(s, "loginStart")) + text(at(s, "loginConfig"));
  EXPECT_EQ(login.find("pw2"), std::string::npos) << login;
  EXPECT_NE(text(at(at(s, "loginConfig"), "config")).find(R"("auth":{"type":"http","username":"ann")"),
            std::string::npos)
      << login;
  const std::string shown = text(at(s, "credsShown"));
  for (const char* hidden : {"c1", "a=1", "t1", "pu:pp"}) EXPECT_EQ(shown.find(hidden), std::string::npos) << shown;
  std::ifstream f(data.dir() / "profiles" / "creds.json");
  std::string stored((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  for (const char* kept : {"\"c1\"", "\"a=1\"", "\"t1\"", "pu:pp@proxy.test:3128"})
    EXPECT_NE(stored.find(kept), std::string::npos) << stored;

  // The open crawls as resources.
  EXPECT_GE(at(s, "resources").as_array().size(), 2u);
  EXPECT_FALSE(at(at(s, "summaryResource"), "issue_counts").is_null()) << text(at(s, "summaryResource"));
  EXPECT_FALSE(at(at(s, "issuesResource"), "health_score").is_null()) << text(at(s, "issuesResource"));

  // Bad input, exact texts.
  const auto& bad = at(s, "bad");
  EXPECT_EQ(error_of(at(bad, "threads0")), "threads must be between 1 and 64");
  EXPECT_EQ(error_of(at(bad, "threads65")), "threads must be between 1 and 64");
  EXPECT_EQ(error_of(at(bad, "ftp")), "'ftp://x' is not an http(s) URL");
  EXPECT_TRUE(error_of(at(bad, "overrides")).starts_with("unknown CrawlConfig field(s): thread. Valid fields: "));
  EXPECT_EQ(error_of(at(bad, "deleteUnconfirmed")),
            "deleting a crawl cannot be undone: call again with confirm=true if you are sure");
  EXPECT_TRUE(error_of(at(bad, "deleteMissing")).starts_with("not found: " + text(at(at(s, "status"), "file")) +
                                                              ".gone does not exist."))
      << error_of(at(bad, "deleteMissing"));
  EXPECT_EQ(error_of(at(bad, "unknownCrawl")),
            "not found: crawl 'x' is not open (use open_crawl with its path). Hint: crawl ids come from "
            "start_crawl/list_crawls (a saved crawl must be loaded with open_crawl first); mirror job ids come from "
            "mirror_site/list_mirrors.");
  EXPECT_TRUE(error_of(at(bad, "tab")).starts_with("invalid tab 'Internal'. Valid values: internal, external, "));
  EXPECT_EQ(error_of(at(bad, "notAFinding")),
            "invalid input: ' page_titles.missing' is not a finding id: list them with `issues` (CLI) or list_issues "
            "(MCP) and use the id column.");
  EXPECT_EQ(error_of(at(bad, "longNote")), "invalid input: the note is longer than 500 characters: shorten it.");
  // The crawl was found: no crawl-id hint for a URL it does not hold.
  EXPECT_EQ(error_of(at(bad, "acceptNotInCrawl")), "storage error: " + site_url + "nowhere is not in this crawl.");
  EXPECT_EQ(error_of(at(bad, "builtin")), "invalid input: 'E-COMMERCE' is a built-in profile: save it under another name.");
  EXPECT_TRUE(error_of(at(bad, "columnAll")).starts_with("unknown column 'All'. Valid columns: id, url, status, "));
  EXPECT_TRUE(error_of(at(bad, "queryTab")).starts_with("invalid tab 'Internal'. Valid values: internal, "));
  EXPECT_EQ(error_of(at(bad, "notInCrawl")).substr(0, 11), "not found: ");
  EXPECT_NE(error_of(at(bad, "notInCrawl")).find("nowhere is not in this crawl."), std::string::npos);

  // Pause, resume, stop and the analysis of what was crawled.
  const auto& slow = at(s, "slow");
  EXPECT_EQ(text(at(at(slow, "pause"), "state")), "paused") << text(slow);
  EXPECT_EQ(error_of(at(slow, "pauseAgain")), "conflict: crawl '" + text(at(at(slow, "start"), "crawl_id")) +
                                                  "' is not running. Hint: check the current state with crawl_status "
                                                  "or mirror_status and retry.");
  EXPECT_EQ(text(at(at(slow, "paused"), "state")), "paused");
  EXPECT_EQ(text(at(at(slow, "resume"), "state")), "running") << text(at(slow, "resume"));
  EXPECT_TRUE(at(at(slow, "stop"), "stopped").as_bool()) << text(at(slow, "stop"));
  EXPECT_EQ(text(at(at(slow, "stopped"), "state")), "finished") << text(at(slow, "stopped"));
  EXPECT_EQ(text(at(at(slow, "analysis"), "state")), "finished") << text(at(slow, "analysis"));
  EXPECT_EQ(text(at(at(slow, "analysis"), "hint")), "done: list_issues, query_urls, export");
  const auto& held = at(slow, "stoppedWhilePaused");
  EXPECT_EQ(text(at(held, "state")), "finished") << text(held);

  EXPECT_EQ(text(at(s, "deleted")), R"({"deleted":true})");
  for (const auto& c : at(at(s, "crawlsAfterDelete"), "crawls").as_array())
    EXPECT_NE(text(at(c, "path")), text(at(at(s, "status"), "file")));
}

// The fixtures of a session: the sites, a stored crawl whose finding has two
// details on one URL, and an import folder that a list file lies outside.
struct Fixtures {
  DataDir data;
  testkit::HttpServer site, slow, gone;
  std::filesystem::path detail, outside, pipe;
  std::string env;

  Fixtures() {
    serve_sites(site, slow);
    // A port that answered once and now refuses.
    const auto refused = gone.url("/");
    gone.stop();
    // Twenty-five pages below /q, stored before /q itself.
    std::vector<std::string> pages = {"https://d.test/p"};
    for (int i = 0; i < 25; ++i) pages.push_back("https://d.test/q/" + std::to_string(i));
    pages.push_back("https://d.test/q");
    detail = data.make_crawl("details", "https://d.test/", pages,
                             {{"h1.multiple", "https://d.test/p", std::string("two")},
                              {"h1.multiple", "https://d.test/p", std::string("one")},
                              {"h1.multiple", "https://d.test/q", std::nullopt}});
    auto settings = core::default_settings();
    settings.cli.enabled = true;
    settings.data_dir = data.dir();
    settings.mcp.import_dir = data.root() / "imports";
    std::filesystem::create_directories(*settings.mcp.import_dir);
    EXPECT_TRUE(service::settings::write_settings_file(data.dir(), settings));
    // A plugin whose end-of-crawl hook fails: crawl_status names it.
    std::filesystem::create_directories(data.dir() / "plugins");
    std::ofstream(data.dir() / "plugins" / "late.lua")
        << "//! id = \"late\"\n//! name = \"Late\"\nfunction on_crawl_complete(ctx) error('too late', 0) end\n";
    outside = data.root() / "list.txt";
    std::ofstream(outside) << site.url("/") << "\n";
    // A pipe given as the list file: nothing ever writes to it.
    pipe = *settings.mcp.import_dir / "urls.txt";
    EXPECT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    env = "DETAIL_CRAWL=" + shell_word(detail.string()) + " DETAIL_ISSUE=h1.multiple LIST_OUTSIDE=" +
          shell_word(outside.string()) + " LIST_PIPE=" + shell_word(pipe.string()) + " REFUSED_URL=" + shell_word(refused);
  }

  void check(const json::Value& seen) {
    check_session(seen, data, site.url("/"));
    EXPECT_TRUE(error_of(at(at(seen, "bad"), "listOutside")).starts_with(outside.string() + " is outside the allowed import folder"))
        << error_of(at(at(seen, "bad"), "listOutside"));
    EXPECT_EQ(error_of(at(at(seen, "bad"), "listPipe")),
              "invalid input: " + pipe.string() + " is not a file: pass the path of a URL list file.");
  }
};

TEST(McpTools, ACrawlThroughTheSdkClientOverStdio) {
  Fixtures f;
  std::vector<std::string> args = {f.site.url("/"), f.slow.url("/"), "stdio"};
  for (auto& a : f.data.argv({"mcp"})) args.push_back(a);
  f.check(run_node("crawl_session.mjs", args, f.env));
}

// The same over streamable HTTP, the server over the program's service.
TEST(McpTools, ACrawlThroughTheSdkClientOverHttp) {
  Fixtures f;
  core::async::Runtime rt;
  auto svc = service::open_service({.data_dir = f.data.dir()}, std::make_shared<service::SystemClock>());
  ASSERT_TRUE(svc);
  auto server = mcp::make_service_server(*svc, rt.handle());
  auto http = mcp::start_http_server(server, "127.0.0.1", 0, "t0ken");
  ASSERT_TRUE(http) << http.error();
  f.check(run_node("crawl_session.mjs", {f.site.url("/"), f.slow.url("/"), "http", (*http)->url(), "t0ken"}, f.env));
  (*http)->stop();
  auto stop = service::crawls::stop_open_crawls(*svc, std::chrono::seconds(15));
  (void)rt.block_on(std::move(stop));
}

}  // namespace
}  // namespace brinvalk::cli::test
