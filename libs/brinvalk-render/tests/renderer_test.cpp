// Rendering pages from loopback servers in Debian's chromium.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/renderer/page_renderer.hpp"
#include "brinvalk/testkit/http_server.hpp"

namespace brinvalk::render::renderer {
namespace {

std::string chrome() {
  const char* env = std::getenv("BRINVALK_CHROME");
  return env && *env ? env : "/usr/lib/chromium/chromium";
}

const char* kPage = R"(<!DOCTYPE html><html><head><title>Fixture</title></head><body>
<h1>Hello</h1><img src="/pixel.png">
<script>
  console.error("boom from the page");
  console.log("quiet");
  var a = document.createElement('a'); a.href = '/from-script'; a.textContent = 'added';
  document.body.appendChild(a);
</script></body></html>)";

class Renderer : public ::testing::Test {
 protected:
  core::async::Runtime rt{{.worker_threads = 4, .blocking_threads = 4}};
  testkit::HttpServer site;

  void SetUp() override {
    site.route("/", testkit::Response::html(kPage));
    site.route("/pixel.png", testkit::Response::text("png", 200, "image/png"));
    site.route("/throws", testkit::Response::html("<script>throw new Error('bad script')</script>"));
  }
  RenderOptions options() {
    RenderOptions o = default_render_options();
    o.browser = browser::Path{chrome()};
    o.max_pages = 2;
    return o;
  }
  std::shared_ptr<PageRenderer> start(RenderOptions o) {
    auto r = rt.block_on(start_renderer(std::move(o)));
    EXPECT_TRUE(*r) << (*r ? "" : (*r).error().display());
    return *r ? **r : nullptr;
  }
  core::FetchResult render(PageRenderer& r, std::string path) {
    core::FetchResult f;
    f.url = site.url(path);
    (void)rt.block_on(render_with_pool(r, f));
    return f;
  }
};

TEST_F(Renderer, RendersScriptsAuditsAndPerformance) {
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  o.performance_profile = core::PerformanceProfile::Desktop;
  o.scripts = {{"title", "document.title", 10000, false},
               {"long", "'x'.repeat(5000)", 10000, false},
               {"click", "throw new Error('nope')", 10000, true},
               {"statements", "const n = 2; return n * 21;", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_NE(f.rendered_html->find("href=\"/from-script\""), std::string::npos) << *f.rendered_html;
  EXPECT_TRUE(f.rendered_html->starts_with("<!DOCTYPE html>\n<html>"));
  // Warnings and errors only; the page's own, and the browser's (a missing favicon).
  ASSERT_FALSE(f.console_log.empty());
  EXPECT_TRUE(f.console_log[0].starts_with("[error] boom from the page (" + site.url("/"))) << f.console_log[0];
  for (const auto& line : f.console_log) EXPECT_EQ(line.find("quiet"), std::string::npos) << line;
  ASSERT_TRUE(f.perf);
  EXPECT_GE(f.perf->request_count, 2u);
  EXPECT_FALSE(f.perf->throttled);
  bool image_alt = false;
  for (const auto& v : f.axe_violations) image_alt |= v.id == "image-alt" && v.nodes == 1;
  EXPECT_TRUE(image_alt);
  std::map<std::string, std::string> scripts(f.script_results.begin(), f.script_results.end());
  EXPECT_EQ(scripts["title"], "Fixture");
  EXPECT_EQ(scripts["long"].size(), 4000u);
  EXPECT_TRUE(scripts["click"].starts_with("error: Error: nope")) << scripts["click"];
  EXPECT_EQ(scripts["statements"], "42");

  auto thrown = render(*r, "/throws");
  ASSERT_FALSE(thrown.console_log.empty());
  EXPECT_TRUE(thrown.console_log[0].starts_with("[exception] Error: bad script (" + site.url("/throws") + ":1:")) << thrown.console_log[0];
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, RelaunchesAKilledBrowser) {
  auto r = start(options());
  ASSERT_TRUE(r);
  ASSERT_TRUE(render(*r, "/").rendered_html);
  ::kill(r->browser_pid(), SIGKILL);
  auto f = render(*r, "/");
  EXPECT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, OnlyThePagesOriginGetsTheCrawlsHeaders) {
  testkit::HttpServer other;
  other.route("/lib.js", testkit::Response::text("window.loaded = 1;", 200, "application/javascript"));
  site.route("/mixed", testkit::Response::html("<script src=\"" + other.url("/lib.js") + "\"></script>"));
  auto o = options();
  o.headers = {{"X-Crawl", "secret"}};
  o.basic_auth = std::pair<std::string, std::string>{"user", "pass"};
  auto r = start(o);
  ASSERT_TRUE(r);
  ASSERT_TRUE(render(*r, "/mixed").rendered_html);
  bool page_had = false;
  for (const auto& req : site.requests())
    if (req.path() == "/mixed") page_had = req.header("x-crawl") == "secret" && req.header("authorization") == "Basic dXNlcjpwYXNz";
  EXPECT_TRUE(page_had);
  ASSERT_EQ(other.request_count("/lib.js"), 1u);
  for (const auto& req : other.requests()) {
    EXPECT_FALSE(req.header("x-crawl"));
    EXPECT_FALSE(req.header("authorization"));
  }
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, StartAndInputRefusals) {
  auto o = options();
  o.proxy = "http://user:pw@127.0.0.1:3128";
  auto proxied = rt.block_on(start_renderer(o));
  ASSERT_FALSE(*proxied);
  EXPECT_EQ((*proxied).error().display(),
            "could not launch Chromium: authenticated proxies (user:password@host) are not supported for JavaScript "
            "rendering");
  o = options();
  o.browser = browser::Path{"/tmp"};
  auto folder = rt.block_on(start_renderer(o));
  EXPECT_EQ((*folder).error().display(), "no Chromium available: /tmp does not exist");

  auto r = start(options());
  ASSERT_TRUE(r);
  auto bad = rt.block_on(render_url(*r, "http://exa mple.com/"));
  ASSERT_FALSE(*bad);
  EXPECT_EQ((*bad).error().kind, RenderErrorKind::Navigation);
  (void)rt.block_on(close_renderer(*r));
}

}  // namespace
}  // namespace brinvalk::render::renderer
