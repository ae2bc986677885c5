// What the browser may fetch while it renders, and what of it is the page.
#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_set>

#include "renderer/request_guard.hpp"
#include "renderer_fixture.hpp"

namespace brinvalk::render::renderer {
namespace {

bool has_line(const std::vector<std::string>& lines, std::string_view part) {
  for (const auto& l : lines)
    if (l.find(part) != std::string::npos) return true;
  return false;
}

TEST_F(Renderer, NavigationElsewhereIsTheRedirectNotThePage) {
  testkit::HttpServer other;
  other.route("/secret", testkit::Response::html("<title>Secret</title><p>the other address's page</p>"));
  site.route("/nav", testkit::Response::html("<title>Leaving</title><p>soon elsewhere</p><script>location.href = '" +
                                             other.url("/secret") + "'</script><p>after</p>"));
  site.route("/later", testkit::Response::html(
                           "<title>Later</title><script>addEventListener('load', () => setTimeout(() => "
                           "location.assign('/next?x=1'), 50))</script>"));
  site.route("/same", testkit::Response::html("<title>Same</title><script>location.hash = 'part'</script>"));
  auto r = start(options());
  ASSERT_TRUE(r);

  // Sent to another site before it had loaded: the other address is not
  // fetched for it, and what was parsed by then is not the page either: it
  // stays as the server sent it, its move the redirect the crawl records.
  auto nav = render(*r, "/nav");
  EXPECT_FALSE(nav.rendered_html) << *nav.rendered_html;
  EXPECT_EQ(nav.js_redirect, other.url("/secret"));
  EXPECT_EQ(other.request_count("/secret"), 0u);

  // Once loaded, the page was there to see: it is rendered, its move its redirect.
  auto later = render(*r, "/later");
  EXPECT_EQ(later.js_redirect, site.url("/next?x=1"));
  EXPECT_EQ(site.request_count("/next"), 0u);
  ASSERT_TRUE(later.rendered_html);
  EXPECT_NE(later.rendered_html->find("<title>Later</title>"), std::string::npos);

  // A move within the document is none.
  auto same = render(*r, "/same");
  ASSERT_TRUE(same.rendered_html);
  EXPECT_FALSE(same.js_redirect);
  (void)rt.block_on(close_renderer(*r));
}

// A script that sends the browser on within the site while the page loads
// (before its body is read): the browser follows, and what it then shows,
// audits and runs the scripts on is the page the move leads to, none of it
// this page's. The page stays as the server sent it, the move its redirect.
TEST_F(Renderer, AScriptRedirectWhileLoadingLeavesThePageAsServed) {
  site.route("/old", testkit::Response::html("<!DOCTYPE html><html lang=en><head><title>Old</title><script>"
                                             "location.replace('/new')</script></head><body><h1>Old body</h1>"
                                             "<img src=/pixel.png alt=old></body></html>"));
  site.route("/new", testkit::Response::html("<!DOCTYPE html><html><head><title>New</title></head><body>"
                                             "<h1>New page</h1><img src=/pixel.png></body></html>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  o.performance_profile = core::PerformanceProfile::Desktop;
  o.scripts = {{"title", "document.title", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/old");
  EXPECT_FALSE(f.rendered_html) << *f.rendered_html;
  EXPECT_FALSE(f.rendered);
  EXPECT_EQ(f.js_redirect, site.url("/new"));
  EXPECT_TRUE(f.script_results.empty());
  EXPECT_TRUE(f.axe_violations.empty());
  EXPECT_FALSE(f.perf);
  EXPECT_EQ(site.request_count("/new"), 1u);
  (void)rt.block_on(close_renderer(*r));
}

// A site that asks for Digest refuses the crawl's Basic header: the browser
// answers the challenge with the credentials, from the first page on, and
// credentials refused once are not offered again.
TEST_F(Renderer, ADigestSiteRendersWithTheCrawlsCredentials) {
  testkit::DigestOptions digest;
  auto page = [&](const std::string& title) {
    return testkit::require_digest(
        "user", "pass", testkit::Response::html("<title>" + title + "</title><script>document.title += ' js'</script>"),
        digest);
  };
  site.route("/one", page("One"));
  site.route("/two", page("Two"));
  for (const char* password : {"pass", "wrong"}) {
    SCOPED_TRACE(password);
    site.clear_log();
    auto o = options();
    o.basic_auth = std::pair<std::string, std::string>{"user", password};
    auto r = start(o);
    ASSERT_TRUE(r);
    for (std::string path : {"/one", "/two"}) {
      auto f = render(*r, path);
      bool rendered = f.rendered_html && f.rendered_html->find(" js</title>") != std::string::npos;
      EXPECT_EQ(rendered, std::string(password) == "pass") << path;
      EXPECT_LE(site.request_count(path), 4u);
    }
    (void)rt.block_on(close_renderer(*r));
  }
}

// Pages asked for at once, before the site's first challenge, all go with the
// Basic header; each is then loaded again and logs in, not only the first.
TEST_F(Renderer, DigestPagesRenderedAtOnceAllLogIn) {
  // Shared with the server's handlers, which may outlive this body.
  struct FirstRequests {
    std::mutex mu;
    std::condition_variable both;
    std::set<std::string> asked;
  };
  auto first = std::make_shared<FirstRequests>();
  auto page = [&](const std::string& title) {
    auto digest = testkit::require_digest(
        "user", "pass", testkit::Response::html("<title>" + title + "</title><script>document.title += ' js'</script>"));
    return [first, digest](const testkit::Request& req) {
      // The first answer waits for both first requests, so both leave
      // before the site has said it wants Digest.
      std::unique_lock lock(first->mu);
      first->asked.insert(req.path());
      first->both.notify_all();
      first->both.wait_for(lock, std::chrono::seconds(20), [&] { return first->asked.size() == 2; });
      return digest(req);
    };
  };
  site.route("/one", page("One"));
  site.route("/two", page("Two"));
  auto o = options();
  o.basic_auth = std::pair<std::string, std::string>{"user", "pass"};
  auto r = start(o);
  ASSERT_TRUE(r);
  core::FetchResult one;
  one.url = site.url("/one");
  one.status = 200;
  std::thread other([&] { (void)rt.block_on(render_with_pool(*r, one)); });
  core::FetchResult two = render(*r, "/two");
  other.join();
  for (const auto* f : {&one, &two}) {
    ASSERT_TRUE(f->rendered_html) << f->url << ::testing::PrintToString(f->console_log);
    EXPECT_NE(f->rendered_html->find(" js</title>"), std::string::npos) << f->url;
    // The refused first load is not the page's: no console error of it.
    EXPECT_FALSE(has_line(f->console_log, "401")) << ::testing::PrintToString(f->console_log);
  }
  (void)rt.block_on(close_renderer(*r));
}

// A crawl that started on https keeps its credentials off that host's plain
// http pages, as its fetches do; other headers still go.
TEST_F(Renderer, NoCredentialsOverHttpToAHostStartedOnHttps) {
  auto config = core::default_crawl_config();
  config.start_urls = {"https://127.0.0.1/", "http://other.test/"};
  config.auth = core::HttpAuth{"user", "pass"};
  auto o = render_options_from_config(config);
  EXPECT_EQ(o.https_hosts, (std::unordered_set<std::string>{"127.0.0.1"}));
  o.browser = browser::Path{chrome()};
  o.headers = {{"X-Crawl", "yes"}, {"X-Api-Key", "k"}};
  o.cookies = {{"session", "abc"}};
  auto r = start(o);
  ASSERT_TRUE(r);
  ASSERT_TRUE(render(*r, "/").rendered_html);
  ASSERT_FALSE(site.requests().empty());
  const auto& req = site.requests().front();
  EXPECT_EQ(req.header("x-crawl"), "yes");
  EXPECT_FALSE(req.header("authorization"));
  EXPECT_FALSE(req.header("x-api-key"));
  EXPECT_FALSE(req.header("cookie"));
  (void)rt.block_on(close_renderer(*r));
}

// A link that an action script clicks is the script's doing, not the
// page's redirect; the page stays the one asked for.
TEST_F(Renderer, AnActionScriptsNavigationIsNoRedirect) {
  site.route("/menu", testkit::Response::html("<title>Menu</title><a href=\"/next\">next</a>"));
  site.route("/next", testkit::Response::html("<title>Next</title>"));
  auto o = options();
  o.scripts = {{"click", "document.querySelector('a').click()", 10000, true},
               {"where", "location.href", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/menu");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_NE(f.rendered_html->find("<title>Menu</title>"), std::string::npos) << *f.rendered_html;
  EXPECT_FALSE(f.js_redirect) << *f.js_redirect;
  std::map<std::string, std::string> scripts(f.script_results.begin(), f.script_results.end());
  EXPECT_EQ(scripts["where"], site.url("/menu"));
  (void)rt.block_on(close_renderer(*r));
}

// A service worker that one page registers answers every navigation after
// it in the server's place. The pages have none, and a window a page opens
// (where the pages' own set-up does not reach, and which may run before it
// is closed) never gets a worker's script.
TEST_F(Renderer, AServiceWorkerNeverAnswersForTheServer) {
  site.route("/home", testkit::Response::html(
                          "<title>Home</title><script>if (navigator.serviceWorker) navigator.serviceWorker.register("
                          "'/sw.js'); window.open('/opened')</script>"));
  site.route("/opened", testkit::Response::html("<title>Opened</title><script>navigator.serviceWorker.register("
                                                "'/sw.js').then(() => navigator.serviceWorker.ready).then(() => "
                                                "opener.document.title = 'registered')</script>"));
  site.route("/sw.js", testkit::Response::text(R"(
self.addEventListener('install', () => self.skipWaiting());
self.addEventListener('activate', e => e.waitUntil(clients.claim()));
self.addEventListener('fetch', e => e.respondWith(new Response('<title>Worker</title><p>from the worker</p>',
                                                               {headers: {'Content-Type': 'text/html'}})));)",
                                               200, "application/javascript"));
  site.fallback([](const testkit::Request& req) {
    return testkit::Response::html("<title>Server " + req.path() + "</title><p>from the server</p>");
  });
  auto o = options();
  o.max_pages = 1;
  o.user_agent = "BrinvalkTest/1.0";
  o.scripts = {{"worker", "'serviceWorker' in navigator", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto home = render(*r, "/home");
  std::map<std::string, std::string> results(home.script_results.begin(), home.script_results.end());
  EXPECT_EQ(results["worker"], "false");
  ASSERT_TRUE(home.rendered_html);
  EXPECT_NE(home.rendered_html->find("<title>Home</title>"), std::string::npos) << *home.rendered_html;

  for (std::string path : {"/a", "/b", "/c"}) {
    SCOPED_TRACE(path);
    auto f = render(*r, path);
    ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
    EXPECT_NE(f.rendered_html->find("<title>Server " + path + "</title>"), std::string::npos) << *f.rendered_html;
    EXPECT_EQ(site.request_count(path), 1u);
  }
  EXPECT_EQ(site.request_count("/sw.js"), 0u);
  (void)rt.block_on(close_renderer(*r));
  // The browser's own requests carry the pages' agent too.
  for (const auto& req : site.requests()) EXPECT_EQ(req.header("user-agent"), "BrinvalkTest/1.0") << req.target;
}

// What the page puts in its own place is no page of the server's: the
// render fails and the fetched page stays.
TEST_F(Renderer, ADocumentThePageMadeIsNotThePage) {
  struct Case {
    const char* path;
    const char* script;
    const char* made;
  };
  for (const auto& c : std::vector<Case>{
           {"/blob", "location.href = URL.createObjectURL(new Blob(['<title>Made</title>'], {type: 'text/html'}))",
            "blob:"},
           {"/blank", "location.href = 'about:blank'", "about:blank"}}) {
    SCOPED_TRACE(c.path);
    site.route(c.path, testkit::Response::html(std::string("<title>Served</title><script>") + c.script + "</script>"));
    auto r = start(options());
    ASSERT_TRUE(r);
    auto f = render(*r, c.path);
    EXPECT_FALSE(f.rendered_html) << *f.rendered_html;
    ASSERT_EQ(f.console_log.size(), 1u);
    EXPECT_TRUE(f.console_log[0].starts_with("[brinvalk] rendering failed: network: " + site.url(c.path) +
                                             ": the page replaced itself with " + c.made))
        << f.console_log[0];
    EXPECT_TRUE(f.console_log[0].ends_with(", which the server did not send")) << f.console_log[0];
    (void)rt.block_on(close_renderer(*r));
  }
}

// The browser asks the server again; an error in the page's place (a rate
// limit) leaves the page as fetched instead of becoming its content.
TEST_F(Renderer, AnErrorTheBrowserGetsIsNotThePage) {
  site.route("/busy", [](const testkit::Request& req) {
    return req.header("user-agent") == "BrinvalkTest/1.0"
               ? testkit::Response::html("<title>Too Many Requests</title>", 429)
               : testkit::Response::html("<title>Page</title>");
  });
  site.route("/fine", testkit::Response::html("<title>Fine</title>"));
  auto o = options();
  o.user_agent = "BrinvalkTest/1.0";
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/busy");
  EXPECT_FALSE(f.rendered_html) << *f.rendered_html;
  EXPECT_EQ(f.console_log, std::vector<std::string>{"[brinvalk] rendering failed: network: " + site.url("/busy") +
                                                    ": the server answered the browser with status 429"});
  f = render(*r, "/fine");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_NE(f.rendered_html->find("<title>Fine</title>"), std::string::npos);
  // A page that answered the crawl with an error is rendered as that error page.
  site.route("/gone", testkit::Response::html("<title>Not found</title>", 404));
  core::FetchResult gone;
  gone.url = site.url("/gone");
  gone.status = 404;
  (void)rt.block_on(render_with_pool(*r, gone));
  ASSERT_TRUE(gone.rendered_html) << ::testing::PrintToString(gone.console_log);
  EXPECT_NE(gone.rendered_html->find("<title>Not found</title>"), std::string::npos);
  (void)rt.block_on(close_renderer(*r));
}

// On a flaky network the browser's own copy of a page the crawl fetched
// whole can arrive cut or not at all by the time it is captured: that part
// is not the page, whose words and links would be lost.
TEST_F(Renderer, APageTheBrowserGotOnlyPartOfIsNotThePage) {
  std::string words;
  for (int i = 0; i < 400; ++i) words += " word" + std::to_string(i);
  const std::string page = "<!DOCTYPE html><html><head><title>Long</title></head><body><p>" + words +
                           "</p><a href=\"/next\">next</a></body></html>";
  auto cut = testkit::Response::html(page);
  cut.announced_length = page.size() * 2;
  site.route("/cut", cut);
  auto reset = testkit::Response::html(page);
  reset.reset_after = page.size() / 2;
  site.route("/reset", reset);
  auto slow = testkit::Response::html(page);
  slow.chunked = true;
  slow.chunk_size = page.size() / 2;
  slow.body_delay = std::chrono::milliseconds(3000);
  site.route("/slow", slow);
  site.route("/whole", testkit::Response::html(page));
  auto o = options();
  o.navigation_timeout = std::chrono::milliseconds(1500);
  o.settle_timeout = std::chrono::milliseconds(1000);
  auto r = start(o);
  ASSERT_TRUE(r);
  for (const char* path : {"/cut", "/reset", "/slow"}) {
    SCOPED_TRACE(path);
    auto f = render(*r, path);
    EXPECT_FALSE(f.rendered_html) << *f.rendered_html;
    ASSERT_EQ(f.console_log.size(), 1u) << ::testing::PrintToString(f.console_log);
    EXPECT_TRUE(f.console_log[0].starts_with("[brinvalk] rendering failed: network: " + site.url(path) +
                                             ": the browser received only part of the page: "))
        << f.console_log[0];
  }
  auto whole = render(*r, "/whole");
  ASSERT_TRUE(whole.rendered_html) << ::testing::PrintToString(whole.console_log);
  EXPECT_NE(whole.rendered_html->find("word399"), std::string::npos);
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, LinkLocalAddressesAreNotFetched) {
  // Nothing answers there: without the guard these would wait for the
  // connection instead of being refused at once.
  site.route("/probe", testkit::Response::html(R"(<title>Probe</title>
<iframe src="http://169.254.169.254/latest/meta-data/"></iframe>
<img src="http://[fe80::1]/pixel.png">
<script>fetch('http://169.254.169.254/computeMetadata/v1/', {mode: 'no-cors'}).catch(() => {});
window.workerAsked = new Promise(done => { new Worker('/worker.js').onmessage = () => done('asked'); });</script>)"));
  site.route("/worker.js", testkit::Response::text("fetch('http://169.254.169.254/from-worker', {mode: 'no-cors'})"
                                                  ".catch(() => {}).finally(() => postMessage('asked'));",
                                                  200, "text/javascript"));
  auto o = options();
  // Nothing here needs the settle wait.
  o.scripts = {{"worker", "await window.workerAsked", 10000, false}};
  o.settle_timeout = std::chrono::milliseconds(300);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/probe");
  ASSERT_EQ(f.script_results.size(), 1u);
  EXPECT_EQ(f.script_results[0].second, "asked");  // the worker's request was answered before the snapshot
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_TRUE(has_line(f.console_log, "[warning] blocked: 169.254.169.254 is a link-local address"))
      << ::testing::PrintToString(f.console_log);
  EXPECT_TRUE(has_line(f.console_log, "[warning] blocked: fe80::1 is a link-local address"))
      << ::testing::PrintToString(f.console_log);
  EXPECT_TRUE(has_line(f.console_log, "(http://169.254.169.254/computeMetadata/v1/)"));
  EXPECT_TRUE(has_line(f.console_log, "(http://169.254.169.254/latest/meta-data/)"));  // the iframe
  EXPECT_TRUE(has_line(f.console_log, "(http://169.254.169.254/from-worker)")) << ::testing::PrintToString(f.console_log);
  (void)rt.block_on(close_renderer(*r));
}

TEST(RequestGuard, DecidesAsTheFetchClient) {
  int lookups = 0;
  RequestGuard guard(true, {"169.254.10.10", "meta.start"}, [&](const std::string& host) {
    ++lookups;
    if (host == "meta.test" || host == "meta.start") return std::vector<std::string>{"10.0.0.1", "169.254.169.254"};
    if (host == "site.test") return std::vector<std::string>{"127.0.0.1", "::1"};
    return std::vector<std::string>{};
  });
  struct Case {
    const char* url;
    bool refused;
  };
  for (auto c : std::initializer_list<Case>{{"http://169.254.169.254/x", true},
                                           {"https://[fe80::abcd]/", true},
                                           {"http://[::ffff:169.254.0.1]/", true},
                                           {"http://127.0.0.1:8080/", false},
                                           {"http://[::1]/", false},
                                           {"http://169.254.10.10/", false},  // the crawl starts there
                                           {"http://meta.start/", false},
                                           {"data:text/plain,x", false},
                                           {"blob:http://site.test/1", false}}) {
    auto v = guard.check(c.url);
    EXPECT_EQ(v.refused, c.refused) << c.url;
    EXPECT_FALSE(v.lookup) << c.url;
  }
  EXPECT_EQ(lookups, 0);

  auto meta = guard.check("http://meta.test/latest");
  ASSERT_EQ(meta.lookup, "meta.test");
  auto looked = guard.after_lookup("meta.test");
  EXPECT_TRUE(looked.refused);
  EXPECT_EQ(looked.message, "blocked: 169.254.169.254 is a link-local address (cloud instance metadata and other "
                            "machine-local services are not fetched unless the crawl starts there)");
  // Known now: no second lookup.
  EXPECT_TRUE(guard.check("http://META.test/other").refused);
  EXPECT_FALSE(guard.after_lookup("site.test").refused);
  EXPECT_FALSE(guard.check("http://site.test/").lookup);
  auto nowhere = guard.after_lookup("nowhere.test");
  EXPECT_TRUE(nowhere.refused);
  EXPECT_EQ(nowhere.reason, "NameNotResolved");
  EXPECT_EQ(lookups, 3);

  // A connection's addresses are those the guard saw: a second lookup is
  // not made for it.
  auto site = guard.route("site.test");
  EXPECT_EQ(site.addresses, (std::vector<std::string>{"127.0.0.1", "::1"}));
  auto meta_route = guard.route("meta.test");
  EXPECT_TRUE(meta_route.verdict.refused);
  EXPECT_TRUE(meta_route.addresses.empty());
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(guard.route("meta.start").addresses, (std::vector<std::string>{"10.0.0.1", "169.254.169.254"}));
  EXPECT_TRUE(guard.route("[fe80::1]").verdict.refused);
  EXPECT_EQ(guard.route("169.254.10.10").addresses, std::vector<std::string>{"169.254.10.10"});
  EXPECT_EQ(guard.route("::1").addresses, std::vector<std::string>{"::1"});
  // Known without waiting: addresses, and names looked up already.
  EXPECT_TRUE(guard.known_route("meta.test")->verdict.refused);
  EXPECT_EQ(guard.known_route("127.0.0.1")->addresses, std::vector<std::string>{"127.0.0.1"});
  EXPECT_FALSE(guard.known_route("later.test"));
  EXPECT_EQ(lookups, 4);

  // Through a proxy the proxy alone is connected to.
  RequestGuard proxied(false, {});
  EXPECT_FALSE(proxied.check("http://169.254.169.254/").refused);
  EXPECT_FALSE(proxied.route("169.254.169.254").verdict.refused);
}

}  // namespace
}  // namespace brinvalk::render::renderer
