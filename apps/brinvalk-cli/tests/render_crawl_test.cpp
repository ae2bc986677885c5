// `crawl --render js` end to end: Debian's chromium renders a loopback site.
#include <gtest/gtest.h>

#include <signal.h>

#include <atomic>
#include <fstream>

#include "brinvalk/store/crawl_store.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "cli_env.hpp"

namespace brinvalk::cli::test {
namespace {

namespace fs = std::filesystem;
using testkit::Response;

const char* kHome = R"(<!DOCTYPE html><html><head><title>Home</title></head><body>
<h1>Home</h1><img src="/pixel.png"><a href="/plain">plain</a>
<script>
  console.error("boom");
  var a = document.createElement('a'); a.href = '/js-only'; a.textContent = 'js'; document.body.appendChild(a);
</script></body></html>)";

class RenderCrawl : public ::testing::Test {
 protected:
  testkit::HttpServer site;
  testkit::HttpServer bucket;  // where a download would go: never asked
  DataDir data;

  void SetUp() override {
    site.routes({{"/", Response::html(kHome)},
                 {"/plain", Response::html(html_page("Plain", ""))},
                 {"/js-only", Response::html(html_page("From script", ""))},
                 {"/pixel.png", Response::text("png", 200, "image/png")}});
  }
  RunOptions options() {
    RunOptions o;
    // No managed build: the browser named is used, and nothing downloaded.
    o.env = {{"BRINVALK_CHROME", "/usr/lib/chromium/chromium"},
             {"BRINVALK_TEST_CHROMIUM_BUCKET", bucket.url("/chrome-for-testing-public")},
             {"BRINVALK_TEST_RETRY_MS", "1"}};
    return o;
  }
  std::shared_ptr<store::CrawlStore> open_crawl() {
    auto files = std::vector<fs::path>(fs::directory_iterator(data.crawls()), fs::directory_iterator());
    std::erase_if(files, [](const fs::path& p) { return p.extension() != ".brinvalk"; });
    if (files.size() != 1) return nullptr;
    auto store = store::CrawlStore::open(files[0].string());
    return store ? std::shared_ptr<store::CrawlStore>(std::move(*store)) : nullptr;
  }
};

TEST_F(RenderCrawl, RendersPagesFollowsScriptLinksAndAudits) {
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"J({"store_html": true, "custom_scripts": [
      {"name": "heading", "code": "document.querySelector('h1').textContent", "action": false},
      {"name": "clicker", "code": "throw new Error('no button')", "action": true}]})J";
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--accessibility", "--performance-profile", "mobile",
                       "--config", config.string(), "--threads", "2"},
                      options());
  ASSERT_EQ(run.code, 0) << run.err;
  EXPECT_TRUE(bucket.requests().empty());
  EXPECT_EQ(run.err.find("Chromium Resolving"), std::string::npos) << run.err;
  auto crawl = open_crawl();
  ASSERT_TRUE(crawl);
  EXPECT_TRUE(*crawl->page_record_by_url(site.url("/js-only")));  // found only through the script's link
  auto html = *crawl->page_html_by_url(site.url("/"));
  ASSERT_TRUE(html && html->rendered);
  EXPECT_NE(html->rendered->find("/js-only"), std::string::npos);
  auto home = *crawl->page_record_by_url(site.url("/"));
  ASSERT_TRUE(home);
  ASSERT_TRUE(home->fetch.perf);
  EXPECT_TRUE(home->fetch.perf->throttled);
  bool image_alt = false;
  for (const auto& v : home->fetch.axe_violations) image_alt |= v.id == "image-alt";
  EXPECT_TRUE(image_alt);
  std::map<std::string, std::string> scripts(home->fetch.script_results.begin(), home->fetch.script_results.end());
  EXPECT_EQ(scripts["heading"], "Home");
  EXPECT_TRUE(scripts["clicker"].starts_with("error: ")) << scripts["clicker"];

  auto issues = data.run({"issues", "latest"}, options());
  EXPECT_NE(issues.out.find("javascript.contains_js_links"), std::string::npos) << issues.out;
  EXPECT_NE(issues.out.find("javascript.pages_with_js_errors"), std::string::npos) << issues.out;
}

TEST_F(RenderCrawl, APageThatNavigatesElsewhereIsStoredAsItsOwnWithARedirect) {
  testkit::HttpServer other;
  other.route("/secret", Response::html(html_page("Secret", "<p>the other address's answer</p>")));
  site.route("/", Response::html(html_page("Home", "<a href=\"/leaving\">leaving</a>")));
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
  EXPECT_EQ(leaving->data->titles, std::vector<std::string>{"Leaving"});
  auto html = *crawl->page_html_by_url(site.url("/leaving"));
  ASSERT_TRUE(html && html->rendered);
  EXPECT_EQ(html->rendered->find("other address"), std::string::npos);
  bool redirect = false;
  auto links = crawl->outlinks_of(site.url("/leaving"));
  ASSERT_TRUE(links);
  for (const auto& l : *links) redirect |= l.kind == core::LinkKind::Redirect && l.to == other.url("/secret");
  EXPECT_TRUE(redirect);
  // The target is an outside URL: checked by the crawl, as any other link.
  auto target = *crawl->page_record_by_url(other.url("/secret"));
  ASSERT_TRUE(target);
  EXPECT_FALSE(target->is_internal);
}

// The browser's main process: the one with its profile under `tmp` that is
// no helper of another (helpers carry "--type=").
std::vector<pid_t> browsers_under(const fs::path& tmp) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    auto name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    std::string cmdline{std::istreambuf_iterator<char>(in), {}};
    if (cmdline.find("--user-data-dir=" + (tmp / "brinvalk-chromium-").string()) == std::string::npos) continue;
    if (cmdline.find("--type=") != std::string::npos) continue;
    out.push_back(pid_t(std::stoi(name)));
  }
  return out;
}

TEST_F(RenderCrawl, ABrowserKilledMidCrawlIsRelaunchedAndEveryPageRenders) {
  fs::path tmp = data.root() / "tmp";
  fs::create_directories(tmp);
  std::atomic<int> browser_visits{0};
  std::atomic<int> killed{0};
  // The browser's first request for /victim kills it (the crawler's own
  // fetch sends no Sec-Fetch-Mode).
  site.route("/victim", [&](const testkit::Request& req) {
    if (req.header("sec-fetch-mode") && browser_visits++ == 0)
      for (auto pid : browsers_under(tmp))
        if (::kill(pid, SIGKILL) == 0) ++killed;
    return Response::html(html_page("Victim", ""));
  });
  std::string links;
  for (int i = 0; i < 6; ++i) {
    auto path = "/p" + std::to_string(i);
    site.route(path, Response::html(html_page("Page " + std::to_string(i), "")));
    links += "<a href=\"" + path + "\">" + path + "</a>";
  }
  site.route("/", Response::html(html_page("Home", links + "<a href=\"/victim\">victim</a>")));
  auto config = data.root() / "config.json";
  std::ofstream(config) << R"J({"store_html": true})J";
  auto o = options();
  o.env.emplace_back("TMPDIR", tmp.string());
  auto run = data.run({"crawl", site.url("/"), "--render", "js", "--config", config.string(), "--threads", "2"}, o);
  ASSERT_EQ(run.code, 0) << run.err;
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
    ASSERT_TRUE(html && *html && (*html)->rendered);
    auto record = *crawl->page_record_by_url(site.url(path));
    ASSERT_TRUE(record);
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
  auto run = data.run({"mirror", "--render", "-r", "-nH", "-P", out.string(), site.url("/")}, o);
  ASSERT_EQ(run.code, 0) << run.err;
  std::ifstream in(out / "index.html");
  std::string home{std::istreambuf_iterator<char>(in), {}};
  EXPECT_NE(home.find(R"(<a href="/js-only">js</a>)"), std::string::npos) << home;
  EXPECT_TRUE(fs::exists(out / "js-only"));  // linked only by the script
  EXPECT_TRUE(fs::exists(out / "plain"));
  EXPECT_TRUE(browsers_under(tmp).empty());
}

}  // namespace
}  // namespace brinvalk::cli::test
