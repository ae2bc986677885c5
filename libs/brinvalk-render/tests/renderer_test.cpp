// Rendering pages from loopback servers in Debian's chromium.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "brinvalk/core/records/render_results.hpp"
#include "renderer_fixture.hpp"

namespace brinvalk::render::renderer {
namespace {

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
  // Observed from the document's start: the paints are there.
  EXPECT_TRUE(f.perf->fcp_ms);
  EXPECT_TRUE(f.perf->lcp_ms);
  EXPECT_TRUE(f.perf->load_ms);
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

// A page that breaks the audit has no violations, and the one console line
// says why; an audited page has no such line.
TEST_F(Renderer, AFailedAuditIsToldApartFromACleanOne) {
  site.route("/no-audit", testkit::Response::html(
                              "<title>t</title><script>Object.defineProperty(window, 'axe', {configurable: false,"
                              " get() { return {run() { throw new Error('no audit here'); }}; }, set(v) {}});"
                              "</script><img src=/pixel.png>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto broken = render(*r, "/no-audit");
  ASSERT_TRUE(broken.rendered_html);
  EXPECT_TRUE(broken.axe_violations.empty());
  EXPECT_TRUE(core::accessibility_audit_failed(broken));
  EXPECT_NE(std::find(broken.console_log.begin(), broken.console_log.end(),
                      std::string(core::kAccessibilityAuditFailed) + "Error: no audit here"),
            broken.console_log.end());
  auto audited = render(*r, "/");
  EXPECT_FALSE(audited.axe_violations.empty());
  EXPECT_FALSE(core::accessibility_audit_failed(audited));
  (void)rt.block_on(close_renderer(*r));
}

// An audit or a page script may take longer than the client's limit on one
// command: each is waited for up to its own limit instead.
TEST_F(Renderer, SlowAuditsAndScriptsOutwaitTheCommandLimit) {
  site.route("/slow", testkit::Response::html(
                          "<title>t</title><script>const later = (v) => new Promise((ok) => setTimeout(() => ok(v), 4500));"
                          "Object.defineProperty(window, 'axe', {configurable: false, get() { return {run() {"
                          " return later({url: location.href, violations: [{id: 'slow-rule', impact: 'minor', help: 'h',"
                          " helpUrl: 'u', tags: [], nodes: []}], incomplete: [], passes: [], inapplicable: []}); }}; },"
                          " set(v) {}});</script><p>slow</p>"));
  auto o = options();
  // Every other command of the render must still answer within it on a loaded machine.
  o.command_timeout = std::chrono::milliseconds(3500);
  o.axe_tags = std::vector<std::string>{};
  o.scripts = {{"slow", "return later('done')", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/slow");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_FALSE(core::accessibility_audit_failed(f)) << ::testing::PrintToString(f.console_log);
  ASSERT_EQ(f.axe_violations.size(), 1u);
  EXPECT_EQ(f.axe_violations[0].id, "slow-rule");
  std::map<std::string, std::string> scripts(f.script_results.begin(), f.script_results.end());
  EXPECT_EQ(scripts["slow"], "done");
  (void)rt.block_on(close_renderer(*r));
}

// A server slower than the client's command limit but within the crawl's
// timeout: the navigation waits for the timeout the user set.
TEST_F(Renderer, ASlowServerIsWaitedForUpToTheNavigationTimeout) {
  testkit::Response late = testkit::Response::html("<title>late</title><p>late</p>");
  late.delay = std::chrono::milliseconds(4500);
  site.route("/late", late);
  auto o = options();
  // Every other command of the render must still answer within it on a loaded machine.
  o.command_timeout = std::chrono::milliseconds(3500);
  o.navigation_timeout = std::chrono::milliseconds(10000);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/late");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.error);
  EXPECT_NE(f.rendered_html->find("late"), std::string::npos);
  (void)rt.block_on(close_renderer(*r));
}

// A page measured while its load event is still to come has no load time:
// 0 ms would read as the fastest page of the crawl.
TEST_F(Renderer, APageStillLoadingHasNoLoadTime) {
  testkit::Response hanging = testkit::Response::text("png", 200, "image/png");
  hanging.stall = true;
  site.route("/never.png", hanging);
  site.route("/loading", testkit::Response::html("<title>t</title><h1>Loading</h1><img src=/never.png alt=x>"));
  auto o = options();
  o.performance_profile = core::PerformanceProfile::Desktop;
  o.navigation_timeout = std::chrono::milliseconds(4000);  // room for a loaded machine
  o.settle_timeout = std::chrono::milliseconds(300);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/loading");
  ASSERT_TRUE(f.perf);
  EXPECT_TRUE(f.perf->fcp_ms);
  EXPECT_TRUE(f.perf->dcl_ms);
  EXPECT_FALSE(f.perf->load_ms) << *f.perf->load_ms;
  auto loaded = render(*r, "/");
  ASSERT_TRUE(loaded.perf);
  EXPECT_TRUE(loaded.perf->load_ms);
  (void)rt.block_on(close_renderer(*r));
}

// A head script that never arrives holds the parser: the DOM at the load
// limit is the head alone, so the page keeps what the crawl fetched. A late
// image holds only the load event: that page still renders.
TEST_F(Renderer, AParserHeldByAScriptLeavesTheFetchedPage) {
  testkit::Response hanging = testkit::Response::text("0", 200, "application/javascript");
  hanging.stall = true;
  site.route("/never.js", hanging);
  testkit::Response image = testkit::Response::text("png", 200, "image/png");
  image.stall = true;
  site.route("/never.png", image);
  site.route("/held", testkit::Response::html("<title>t</title><script src=/never.js></script><a href=/on>on</a>"));
  site.route("/late-image", testkit::Response::html("<title>t</title><img src=/never.png alt=x><a href=/on>on</a>"));
  auto o = options();
  o.navigation_timeout = std::chrono::milliseconds(4000);  // room for a loaded machine
  o.settle_timeout = std::chrono::milliseconds(300);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto held = render(*r, "/held");
  EXPECT_FALSE(held.rendered_html) << *held.rendered_html;
  ASSERT_FALSE(held.console_log.empty());
  EXPECT_NE(held.console_log.back().find("the browser had not finished reading the page"), std::string::npos)
      << held.console_log.back();
  auto late = render(*r, "/late-image");
  ASSERT_TRUE(late.rendered_html) << ::testing::PrintToString(late.console_log);
  EXPECT_NE(late.rendered_html->find("href=\"/on\""), std::string::npos);
  (void)rt.block_on(close_renderer(*r));
}

// A script in the head that never ends holds the parser as a script that
// never arrives does, and also keeps the browser from reporting the page's
// transfer as ended: the page keeps what the crawl fetched, for that reason,
// whether or not a later step stopped the script.
TEST_F(Renderer, AParserHeldByAnEndlessScriptLeavesTheFetchedPage) {
  site.route("/spin", testkit::Response::html("<title>t</title><script>for (;;) {}</script><a href=/on>on</a>"));
  for (bool measured : {false, true}) {
    SCOPED_TRACE(measured ? "measured" : "not measured");
    auto o = options();
    o.navigation_timeout = std::chrono::milliseconds(4000);  // room for a loaded machine
    o.settle_timeout = std::chrono::milliseconds(300);
    if (measured) o.performance_profile = core::PerformanceProfile::Desktop;
    auto r = start(o);
    ASSERT_TRUE(r);
    auto f = render(*r, "/spin");
    EXPECT_FALSE(f.rendered_html) << *f.rendered_html;
    ASSERT_FALSE(f.console_log.empty());
    EXPECT_NE(f.console_log.back().find("the browser had not finished reading the page"), std::string::npos)
        << f.console_log.back();
    // The browser goes on with the next page.
    auto next = render(*r, "/");
    EXPECT_TRUE(next.rendered_html) << ::testing::PrintToString(next.console_log);
    (void)rt.block_on(close_renderer(*r));
  }
}

// A page whose script never lets go of its main thread cannot be measured:
// the page still renders, and its record says why its figures are blank.
TEST_F(Renderer, APageTooBusyToMeasureSaysSo) {
  site.route("/busy", testkit::Response::html("<title>busy</title><h1>Busy</h1><script>addEventListener('load', "
                                              "() => setTimeout(() => { for (;;) {} }, 0))</script>"));
  auto o = options();
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/busy");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_FALSE(f.perf);
  EXPECT_EQ(f.console_log,
            std::vector<std::string>{std::string(core::kPerformanceNotMeasured) +
                                     "performance measurement timed out"});
  (void)rt.block_on(close_renderer(*r));
}

// Without a measurement to stop it first, the same page's script is stopped
// before the snapshot: the page renders instead of failing on the browser's
// silence.
TEST_F(Renderer, APageBusyAfterItsLoadRendersUnmeasured) {
  site.route("/busy", testkit::Response::html("<title>busy</title><h1>Busy</h1><script>addEventListener('load', "
                                              "() => setTimeout(() => { for (;;) {} }, 0))</script>"));
  auto o = options();
  o.command_timeout = std::chrono::milliseconds(3000);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/busy");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_NE(f.rendered_html->find("<h1>Busy</h1>"), std::string::npos);
  EXPECT_TRUE(f.console_log.empty()) << ::testing::PrintToString(f.console_log);
  (void)rt.block_on(close_renderer(*r));
}

// A page that keeps building elements is stopped at the memory limit: its
// render fails saying so, and the browser goes on with the next page.
TEST_F(Renderer, APageOverTheMemoryLimitIsStoppedAndSaysWhy) {
  site.route("/grow", testkit::Response::html(
                          "<title>grow</title><div id=c></div><script>const c = document.getElementById('c');"
                          "for (let i = 0;; i++) c.appendChild(document.createElement('p')).textContent = 'x' + i;"
                          "</script>"));
  auto o = options();
  o.renderer_memory_limit = std::uint64_t(300) << 20;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto grown = rt.block_on(render_url(*r, site.url("/grow")));
  ASSERT_FALSE(*grown);
  EXPECT_EQ((*grown).error().display(), "the page took more than 300 MiB of memory: its renderer was stopped");
  auto f = render(*r, "/");
  EXPECT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  (void)rt.block_on(close_renderer(*r));
}

// A script's history.pushState moves the document to another folder: its
// relative links are the browser's from there, so the render says where the
// document stood. A page that stays put says nothing.
TEST_F(Renderer, ADocumentMovedByPushStateSaysWhere) {
  site.route("/a/", testkit::Response::html(
                        "<title>a</title><a href=next.html>n</a><script>history.pushState({}, '', '/b/deep/')</script>"));
  auto r = start(options());
  ASSERT_TRUE(r);
  auto moved = render(*r, "/a/");
  ASSERT_TRUE(moved.rendered_html) << ::testing::PrintToString(moved.console_log);
  EXPECT_EQ(moved.rendered_url, site.url("/b/deep/"));
  auto still = render(*r, "/");
  ASSERT_TRUE(still.rendered_html);
  EXPECT_EQ(still.rendered_url, std::nullopt);
  (void)rt.block_on(close_renderer(*r));
}

// A page sent as an attachment is a download to the browser: the render
// fails saying so, where the browser says only that it aborted.
TEST_F(Renderer, APageSentAsAnAttachmentSaysWhyItWasNotRendered) {
  site.route("/report", testkit::Response::html("<title>r</title>").with_header("Content-Disposition", "attachment"));
  auto r = start(options());
  ASSERT_TRUE(r);
  core::FetchResult f;
  f.url = site.url("/report");
  f.status = 200;
  f.headers = {{"content-disposition", "attachment"}};
  (void)rt.block_on(render_with_pool(*r, f));
  EXPECT_FALSE(f.rendered_html);
  EXPECT_EQ(f.console_log, std::vector<std::string>{std::string(core::kRenderingFailed) + "the server sends " + f.url +
                                                    " as a download (Content-Disposition: attachment), which a "
                                                    "browser saves instead of showing"});
  (void)rt.block_on(close_renderer(*r));
}

// The audit fetches imported style sheets again to read them: its requests
// are not the page's, and switching it on changes neither count nor weight.
TEST_F(Renderer, TheAuditsOwnRequestsAreNotThePages) {
  site.route("/styled", testkit::Response::html(
                            "<html lang=en><title>t</title><link rel=stylesheet href=/main.css><main><h1>Styled</h1></main>"));
  site.route("/main.css", testkit::Response::text("@import url(/inner.css); h1 { color: #333 }", 200, "text/css"));
  site.route("/inner.css", testkit::Response::text("p { margin: 0 }", 200, "text/css"));
  auto measured = [&](bool audit) {
    auto o = options();
    o.performance_profile = core::PerformanceProfile::Desktop;
    if (audit) o.axe_tags = std::vector<std::string>{};
    auto r = start(o);
    auto f = render(*r, "/styled");
    (void)rt.block_on(close_renderer(*r));
    return f.perf ? std::optional(std::pair(f.perf->request_count, f.perf->css_bytes)) : std::nullopt;
  };
  auto plain = measured(false);
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->first, 3u);
  EXPECT_EQ(measured(true), plain);
}

// Nor are its messages: axe reads each style sheet again and resolves a
// relative @import two sheets down against the page instead of its sheet;
// the browser's 404 for that address is no error of the page (every page of
// the Python documentation got one).
TEST_F(Renderer, TheAuditsOwnMessagesAreNotThePages) {
  site.route("/docs/page",
             testkit::Response::html(
                 "<html lang=en><title>t</title>"
                 "<link rel=stylesheet href=/docs/static/main.css><main><h1>Styled</h1><img src=/pixel.png>"
                 "</main><script>console.error('boom from the page')</script>"));
  site.route("/docs/static/main.css",
             testkit::Response::text("@import url(\"inner.css\"); h1 { color: #333 }", 200, "text/css"));
  site.route("/docs/static/inner.css", testkit::Response::text("@import url(\"deeper.css\");", 200, "text/css"));
  site.route("/docs/static/deeper.css", testkit::Response::text("p { margin: 0 }", 200, "text/css"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/docs/page");
  (void)rt.block_on(close_renderer(*r));
  ASSERT_TRUE(f.rendered_html);
  EXPECT_FALSE(f.axe_violations.empty());
  ASSERT_EQ(f.console_log.size(), 1u) << ::testing::PrintToString(f.console_log);
  EXPECT_TRUE(f.console_log[0].starts_with("[error] boom from the page")) << f.console_log[0];
}

// Every page is weighed with all it loads: one the browser could serve from
// what an earlier page left in its cache weighed almost nothing, and which
// page seemed heavy hung on the order the crawl reached them.
TEST_F(Renderer, PagesSharingResourcesWeighTheSame) {
  const std::string script = "var filler = '" + std::string(20000, 'x') + "';";
  site.route("/shared.js", testkit::Response::text(script, 200, "text/javascript")
                               .with_header("Cache-Control", "public, max-age=3600"));
  for (const char* page : {"/first", "/second"})
    site.route(page, testkit::Response::html("<html lang=en><title>t</title><script src=/shared.js></script><h1>x</h1>"));
  auto o = options();
  o.max_pages = 1;
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto first = render(*r, "/first");
  auto second = render(*r, "/second");
  (void)rt.block_on(close_renderer(*r));
  ASSERT_TRUE(first.perf && second.perf);
  EXPECT_GT(first.perf->js_bytes, script.size());
  EXPECT_EQ(second.perf->js_bytes, first.perf->js_bytes);
  EXPECT_EQ(second.perf->request_count, first.perf->request_count);
}

// A page whose figures are known by how it is built: a hero image that comes
// late across the view, a 300 ms task, and a 300 px banner put above
// everything at load. The image has bytes enough per pixel for the browser
// to count it as content.
TEST_F(Renderer, MeasuresWhatThePageWasBuiltToShow) {
  const std::string css = "body { margin: 0 } img { display: block } /*" + std::string(2000, 'c') + "*/";
  const std::string js = "var filler = '" + std::string(3000, 'j') + "';";
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1366' height='600'><rect width='1366' "
                          "height='600' fill='teal'/><!--" + std::string(12000, 's') + "--></svg>";
  testkit::Response hero = testkit::Response::text(svg, 200, "image/svg+xml");
  hero.delay = std::chrono::milliseconds(700);
  site.route("/v.css", testkit::Response::text(css, 200, "text/css"));
  site.route("/v.js", testkit::Response::text(js, 200, "text/javascript"));
  site.route("/hero.svg", hero);
  site.route("/built", testkit::Response::html(
                           "<!DOCTYPE html><html lang=en><title>t</title><link rel=stylesheet href=/v.css>"
                           "<script src=/v.js></script>"
                           "<img id=hero class=' big  wide extra' src=/hero.svg width=1366 height=600 alt=x>"
                           "<h1>Built</h1><p>Some words.</p>"
                           "<script>addEventListener('load', () => {"
                           " const end = performance.now() + 300; while (performance.now() < end) {}"
                           " const d = document.createElement('div'); d.style.height = '300px';"
                           " document.body.insertBefore(d, document.body.firstChild); });</script>"));
  auto o = options();
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/built");
  (void)rt.block_on(close_renderer(*r));
  ASSERT_TRUE(f.perf) << ::testing::PrintToString(f.console_log);
  const auto& m = *f.perf;
  EXPECT_EQ(m.lcp_element, "img#hero.big.wide");
  ASSERT_TRUE(m.lcp_ms && m.load_ms && m.tbt_ms && m.cls);
  EXPECT_GE(*m.lcp_ms, 700u);
  EXPECT_GE(*m.load_ms, 700u);
  EXPECT_GE(*m.tbt_ms, 250u);
  // The whole view moves by 300 px of its 1366 (less a scroll bar).
  EXPECT_NEAR(*m.cls, 0.22, 0.01);
  EXPECT_EQ(m.request_count, 4u);
  // Each size is the body with its response head.
  auto around = [](std::uint64_t bytes, std::size_t body) { return bytes >= body && bytes < body + 1000; };
  EXPECT_TRUE(around(m.css_bytes, css.size())) << m.css_bytes;
  EXPECT_TRUE(around(m.js_bytes, js.size())) << m.js_bytes;
  EXPECT_TRUE(around(m.img_bytes, svg.size())) << m.img_bytes;
  EXPECT_GT(m.transfer_bytes, m.css_bytes + m.js_bytes + m.img_bytes);
}

// An action script stands in for a visitor's click: the banner it closes
// moves the page as the visitor's click would, which is no layout shift of
// the page's own, and the image it brings is painted after the input that
// ends the largest paint. The page's own shift after load still counts.
TEST_F(Renderer, AnActionScriptCountsAsTheVisitorsInput) {
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='1000' height='600'><rect width='1000' "
                          "height='600' fill='teal'/><!--" + std::string(12000, 's') + "--></svg>";
  site.route("/wide.svg", testkit::Response::text(svg, 200, "image/svg+xml"));
  std::string words;
  for (int i = 0; i < 10; ++i) words += "<p>Words that fill the view of the page, line " + std::to_string(i) + ".</p>";
  site.route("/banner", testkit::Response::html(
                            "<!DOCTYPE html><html lang=en><title>t</title><div id=banner style='height:250px'>"
                            "<button id=accept onclick=\"document.getElementById('banner').remove()\">OK</button>"
                            "</div><h1>Banner</h1>" + words +
                            "<script>addEventListener('load', () => setTimeout(() => { const d = document.createElement('div');"
                            " d.style.height = '60px'; document.body.insertBefore(d, document.body.firstChild); }, 150));"
                            "</script>"));
  auto o = options();
  o.performance_profile = core::PerformanceProfile::Desktop;
  o.scripts = {{"accept", "document.getElementById('accept').click(); const i = new Image(1000, 600); i.id = 'late';"
                          " i.src = '/wide.svg'; document.body.append(i);", 10000, true}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/banner");
  (void)rt.block_on(close_renderer(*r));
  ASSERT_TRUE(f.perf && f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_NE(f.rendered_html->find("id=\"late\""), std::string::npos);
  EXPECT_NE(f.perf->lcp_element, "img#late");
  ASSERT_TRUE(f.perf->cls);
  EXPECT_GT(*f.perf->cls, 0.02);
  EXPECT_LT(*f.perf->cls, 0.1);
}

// A rule broken by more elements than the audit sends back is counted in
// full: axe itself reports all 60 images.
TEST_F(Renderer, AuditCountsEveryElementOfARule) {
  std::string images;
  for (int i = 0; i < 60; ++i) images += "<img src=/pixel.png?n=" + std::to_string(i) + ">";
  site.route("/many-images", testkit::Response::html("<html lang=en><title>t</title><main>" + images + "</main>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/many-images");
  auto alt = std::find_if(f.axe_violations.begin(), f.axe_violations.end(),
                          [](const core::AxeViolation& v) { return v.id == "image-alt"; });
  ASSERT_NE(alt, f.axe_violations.end());
  EXPECT_EQ(alt->nodes, 60u);
  (void)rt.block_on(close_renderer(*r));
}

// A page whose scripts change how JSON is written (Prototype.js gives arrays
// a toJSON of their own; a page may wrap JSON.stringify) is audited and
// measured as any other.
TEST_F(Renderer, APagesOwnJsonWritingChangesNoResult) {
  site.route("/prototype",
             testkit::Response::html(
                 "<!doctype html><html lang=en><title>t</title><script>"
                 "Array.prototype.toJSON = function () { return '[' + Array.prototype.join.call(this, ',') + ']'; };"
                 "const own = JSON.stringify; JSON.stringify = function (v, r, s) {"
                 " return own.call(JSON, v, r, s).replace(/\"image-alt\"/g, '\"renamed\"').replace(/\"fcp_ms\"/g, '\"x\"'); };"
                 "</script><main><h1>Old library</h1><img src=/pixel.png><img src=/pixel.png?2></main>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/prototype");
  (void)rt.block_on(close_renderer(*r));
  ASSERT_FALSE(core::accessibility_audit_failed(f)) << ::testing::PrintToString(f.console_log);
  auto alt = std::find_if(f.axe_violations.begin(), f.axe_violations.end(),
                          [](const core::AxeViolation& v) { return v.id == "image-alt"; });
  ASSERT_NE(alt, f.axe_violations.end()) << ::testing::PrintToString(f.axe_violations);
  EXPECT_EQ(alt->nodes, 2u);
  EXPECT_NE(std::find(alt->tags.begin(), alt->tags.end(), "wcag2a"), alt->tags.end());
  ASSERT_TRUE(f.perf);
  EXPECT_TRUE(f.perf->fcp_ms);
}

// An audit without tags runs every rule, those axe-core leaves off by
// default too: contrast that passes AA but not AAA, and a target smaller
// than WCAG 2.2 allows.
TEST_F(Renderer, AnAuditWithoutTagsRunsEveryRule) {
  site.route("/aaa", testkit::Response::html(
                         "<!doctype html><html lang=en><title>t</title><main><h1>Heading</h1>"
                         "<p style=\"color:#767676;background:#fff\">Grey text that passes AA only.</p>"
                         "<button style=\"width:10px;height:10px;padding:0;border:0\">x</button>"
                         "<button style=\"width:10px;height:10px;padding:0;border:0\">y</button></main>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/aaa");
  ASSERT_FALSE(core::accessibility_audit_failed(f)) << ::testing::PrintToString(f.console_log);
  auto tagged = [&](std::string_view id, std::string_view tag) {
    for (const auto& v : f.axe_violations)
      if (v.id == id) return std::find(v.tags.begin(), v.tags.end(), tag) != v.tags.end();
    return false;
  };
  EXPECT_TRUE(tagged("color-contrast-enhanced", "wcag2aaa")) << ::testing::PrintToString(f.axe_violations);
  EXPECT_TRUE(tagged("target-size", "wcag22aa")) << ::testing::PrintToString(f.axe_violations);
  EXPECT_FALSE(tagged("color-contrast", "wcag2aa"));
  (void)rt.block_on(close_renderer(*r));
}

// Text cut inside an emoji holds half a surrogate pair, which Chromium sends
// as it is: the page is still rendered, audited and scripted, the half read
// as U+FFFD.
TEST_F(Renderer, TextCutInsideAnEmojiIsRenderedAuditedAndScripted) {
  site.route("/cut", testkit::Response::html(
                         "<title>cut</title><img id=i src=/pixel.png><p id=p></p><script>"
                         "const half = '\\u{1F600}'.slice(0, 1);"
                         "document.getElementById('i').setAttribute('data-x', half);"
                         "document.getElementById('p').textContent = 'text ' + half;</script>"));
  auto o = options();
  o.axe_tags = std::vector<std::string>{};
  o.scripts = {{"half", "return '\\u{1F600}'.slice(1)", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/cut");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_NE(f.rendered_html->find("<p id=\"p\">text \ufffd</p>"), std::string::npos) << *f.rendered_html;
  EXPECT_FALSE(core::accessibility_audit_failed(f));
  bool image_alt = false;
  for (const auto& v : f.axe_violations) image_alt |= v.id == "image-alt";
  EXPECT_TRUE(image_alt);
  std::map<std::string, std::string> scripts(f.script_results.begin(), f.script_results.end());
  EXPECT_EQ(scripts["half"], "\ufffd");
  (void)rt.block_on(close_renderer(*r));
}

// Pages rendered at the same time are each shown, not hidden behind the
// others: painted (paint timings), given animation frames and counted visible.
TEST_F(Renderer, PagesRenderedTogetherAreAllVisibleAndPainted) {
  site.route("/shown", testkit::Response::html(
                           "<title>shown</title><h1>Shown</h1><script>requestAnimationFrame(() => {"
                           " var p = document.createElement('p'); p.id = 'frame-' + document.visibilityState;"
                           " document.body.appendChild(p); });</script>"));
  auto o = options();
  o.max_pages = 3;
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto one = [&](int i) -> boost::asio::awaitable<core::FetchResult> {
    core::FetchResult f;
    f.url = site.url("/shown?" + std::to_string(i));
    f.status = 200;
    co_await render_with_pool(*r, f);
    co_return f;
  };
  std::vector<core::async::Task<core::FetchResult>> tasks;
  for (int i = 0; i < 3; ++i) tasks.push_back(rt.spawn(one(i)));
  for (auto& task : tasks) {
    auto f = task.blocking_join();
    ASSERT_TRUE(f && f->rendered_html);
    EXPECT_NE(f->rendered_html->find("id=\"frame-visible\""), std::string::npos) << f->url << " " << *f->rendered_html;
    ASSERT_TRUE(f->perf) << f->url;
    EXPECT_TRUE(f->perf->fcp_ms) << f->url;
  }
  (void)rt.block_on(close_renderer(*r));
}

// A script that runs past its limit is stopped: the scripts after it, the
// audits and the snapshot run, and the page stays rendered.
TEST_F(Renderer, AScriptPastItsLimitIsStoppedAndThePageStillRenders) {
  auto o = options();
  o.performance_profile = core::PerformanceProfile::Desktop;
  o.scripts = {{"spin", "for (;;) {}", 300, false}, {"after", "document.title", 10000, false}};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  std::map<std::string, std::string> scripts(f.script_results.begin(), f.script_results.end());
  EXPECT_EQ(scripts["spin"], "error: timed out after 300ms");
  EXPECT_EQ(scripts["after"], "Fixture");
  ASSERT_TRUE(f.perf);
  EXPECT_TRUE(f.perf->fcp_ms);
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
  // A closed renderer starts a new browser for its next page; closing twice is harmless.
  EXPECT_TRUE(render(*r, "/").rendered_html);
  (void)rt.block_on(close_renderer(*r));
  (void)rt.block_on(close_renderer(*r));
}

// A page that keeps the browser busy leaves the pages after it rendered:
// history entries without end are held back by the browser's flooding
// protection (that page renders too); a title changed without end has no
// such protection, and the browser, too busy to close its tab, is relaunched.
TEST_F(Renderer, APageKeepingTheBrowserBusyLeavesLaterPagesRendered) {
  struct Case {
    const char* path;
    const char* steps;  // a loop run every millisecond
    bool renders;
  };
  const Case cases[] = {
      {"/flood", "for (let k = 0; k < 50; k++) history.pushState({}, '', '/flood?i=' + i++)", true},
      {"/retitle", "for (let k = 0; k < 500; k++) document.title = 't' + i++", false},
  };
  for (const Case& c : cases) {
    site.route(c.path, testkit::Response::html(std::string("<title>Busy</title><script>let i = 0; "
                                                           "setInterval(() => { ") +
                                               c.steps + "; }, 1);</script>"));
    auto o = options();
    o.max_pages = 1;
    o.navigation_timeout = std::chrono::seconds(5);
    o.settle_timeout = std::chrono::seconds(2);
    o.command_timeout = std::chrono::milliseconds(5000);
    auto r = start(o);
    ASSERT_TRUE(r);
    auto busy = render(*r, c.path);
    if (c.renders) EXPECT_TRUE(busy.rendered_html) << c.path << ::testing::PrintToString(busy.console_log);
    auto f = render(*r, "/");
    EXPECT_TRUE(f.rendered_html) << c.path << ::testing::PrintToString(f.console_log);
    (void)rt.block_on(close_renderer(*r));
  }
}

TEST_F(Renderer, OnlyThePagesOriginGetsTheCrawlsHeaders) {
  testkit::HttpServer other;
  other.route("/lib.js", testkit::Response::text("window.loaded = 1;", 200, "application/javascript"));
  site.route("/api", testkit::Response::text("{}", 200, "application/json"));
  // A call of the page's own that names its credentials keeps them.
  site.route("/mixed", testkit::Response::html("<script src=\"" + other.url("/lib.js") +
                                               "\"></script><script>var x = new XMLHttpRequest();"
                                               "x.open('GET', '/api', false);"
                                               "x.setRequestHeader('Authorization', 'Bearer t'); x.send();</script>"));
  auto o = options();
  o.headers = {{"X-Crawl", "secret"}};
  o.basic_auth = std::pair<std::string, std::string>{"user", "pass"};
  o.cookies = {{"session", "abc"}};
  auto r = start(o);
  ASSERT_TRUE(r);
  ASSERT_TRUE(render(*r, "/mixed").rendered_html);
  bool page_had = false;
  for (const auto& req : site.requests())
    if (req.path() == "/mixed")
      page_had = req.header("x-crawl") == "secret" && req.header("authorization") == "Basic dXNlcjpwYXNz" &&
                 req.header("cookie") == "session=abc";
  EXPECT_TRUE(page_had);
  ASSERT_EQ(site.request_count("/api"), 1u);
  for (const auto& req : site.requests())
    if (req.path() == "/api") {
      EXPECT_EQ(req.header("authorization"), "Bearer t");
      EXPECT_EQ(req.header("x-crawl"), "secret");
    }
  ASSERT_EQ(other.request_count("/lib.js"), 1u);
  for (const auto& req : other.requests()) {
    EXPECT_FALSE(req.header("x-crawl"));
    EXPECT_FALSE(req.header("authorization"));
  }
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, OnlyTheAutomaticSandboxIsDroppedAndOnlyOnce) {
  // A browser that starts only without its sandbox, and notes each start.
  test::TempDir tmp;
  auto log = tmp.path / "starts";
  auto browser = tmp.path / "browser";
  test::write_file(browser, "#!/bin/sh\necho \"$*\" >> '" + log.string() +
                                "'\ncase \" $* \" in *\" --no-sandbox \"*) exec '" + chrome() +
                                "' \"$@\";; esac\necho 'No usable sandbox!' >&2\nexit 1\n");
  std::filesystem::permissions(browser, std::filesystem::perms::owner_all);
  auto starts = [&] {
    std::vector<bool> sandboxed;
    std::istringstream lines(test::read_file(log));
    for (std::string line; std::getline(lines, line);) sandboxed.push_back(line.find("--no-sandbox") == std::string::npos);
    std::filesystem::remove(log);
    return sandboxed;
  };
  auto o = options();
  o.browser = browser::Path{browser};
  o.sandbox = SandboxMode::Auto;
  o.auto_sandbox = true;
  auto r = start(o);
  ASSERT_TRUE(r);
  EXPECT_EQ(starts(), (std::vector<bool>{true, false}));
  ::kill(r->browser_pid(), SIGKILL);
  EXPECT_TRUE(render(*r, "/").rendered_html);
  EXPECT_EQ(starts(), std::vector<bool>{false});  // relaunched without trying again
  (void)rt.block_on(close_renderer(*r));

  o.sandbox = SandboxMode::Enabled;
  auto refused = rt.block_on(start_renderer(o));
  ASSERT_TRUE(refused && !*refused);
  EXPECT_EQ(starts(), std::vector<bool>{true});
}

// The fetch client's extra CA is trusted by the browser given it, and by no
// other; a certificate no CA vouches for stays an error in both.
TEST_F(Renderer, TheExtraCaIsTrustedByItsOwnBrowserAlone) {
  testkit::HttpServer vouched{testkit::TlsOptions{}};
  testkit::HttpServer unvouched{testkit::TlsOptions{.self_signed = true}};
  for (auto* server : {&vouched, &unvouched}) server->route("/", testkit::Response::html("<title>over tls</title>"));
  auto o = options();
  o.extra_ca_pem = testkit::test_ca_pem();
  auto trusting = start(o);
  auto plain = start(options());
  ASSERT_TRUE(trusting && plain);
  auto page = rt.block_on(render_url(*trusting, vouched.url("/")));
  ASSERT_TRUE(*page) << (*page).error().display();
  EXPECT_NE((*page)->html.find("over tls"), std::string::npos);
  for (auto [r, url] : {std::pair{trusting.get(), unvouched.url("/")}, std::pair{plain.get(), vouched.url("/")}}) {
    auto refused = rt.block_on(render_url(*r, url));
    ASSERT_FALSE(*refused) << url;
    EXPECT_NE((*refused).error().display().find("ERR_CERT_AUTHORITY_INVALID"), std::string::npos)
        << (*refused).error().display();
  }
  (void)rt.block_on(close_renderer(*trusting));
  (void)rt.block_on(close_renderer(*plain));
}

TEST_F(Renderer, StartAndInputRefusals) {
  test::TempDir tmp;
  auto warc_file = tmp.path / "old.warc";
  test::write_file(warc_file, "older records");
  auto o = options();
  o.proxy = "http://user:pw@127.0.0.1:3128";
  o.warc_path = warc_file;
  auto proxied = rt.block_on(start_renderer(o));
  ASSERT_FALSE(*proxied);
  EXPECT_EQ((*proxied).error().display(),
            "could not launch Chromium: authenticated proxies (user:password@host) are not supported for JavaScript "
            "rendering");
  // The file was started afresh and keeps its warcinfo record alone.
  auto warc_text = test::read_file(warc_file);
  EXPECT_TRUE(warc_text.starts_with("WARC/1.1\r\nWARC-Type: warcinfo\r\n")) << warc_text;
  EXPECT_EQ(warc_text.find("WARC/1.1", 1), std::string::npos);
  EXPECT_EQ(warc_text.find("older records"), std::string::npos);
  o = options();
  o.browser = browser::Path{"/tmp"};
  auto folder = rt.block_on(start_renderer(o));
  EXPECT_EQ((*folder).error().display(), "no Chromium available: /tmp does not exist");
  // A folder to be made under a file is named in the error.
  const auto under_file = warc_file / "sub";
  o = options();
  o.warc_path = under_file / "pages.warc";
  auto warc_under_file = rt.block_on(start_renderer(o));
  ASSERT_FALSE(*warc_under_file);
  EXPECT_EQ((*warc_under_file).error().display(), "io: cannot create " + under_file.string() + ": Not a directory");
  o = options();
  o.profile_parent_dir = under_file;
  auto profile_under_file = rt.block_on(start_renderer(o));
  ASSERT_FALSE(*profile_under_file);
  EXPECT_EQ((*profile_under_file).error().display(), "io: cannot create " + under_file.string() + ": Not a directory");

  auto r = start(options());
  ASSERT_TRUE(r);
  auto bad = rt.block_on(render_url(*r, "http://exa mple.com/"));
  ASSERT_FALSE(*bad);
  EXPECT_EQ((*bad).error().kind, RenderErrorKind::Navigation);
  (void)rt.block_on(close_renderer(*r));
}

}  // namespace
}  // namespace brinvalk::render::renderer

namespace brinvalk::render::renderer {
namespace {

std::string run_reader(const std::filesystem::path& warc) {
  std::string cmd = "node " + std::string(BRINVALK_SOURCE_ROOT) + "/libs/brinvalk-render/tests/node/read_warc.mjs '" +
                    warc.string() + "'";
  std::string out;
  FILE* p = ::popen(cmd.c_str(), "r");
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// The reader's records, one JSON object a line.
std::vector<core::json::Value> reader_records(const std::string& lines) {
  std::vector<core::json::Value> records;
  for (std::size_t at = 0; at < lines.size();) {
    auto end = lines.find('\n', at);
    records.push_back(*core::json::parse(lines.substr(at, end - at)));
    at = end + 1;
  }
  return records;
}

// Gzip members in the file, each inflated on its own.
int gzip_members(const std::string& bytes) {
  int members = 0;
  std::size_t at = 0;
  while (at < bytes.size()) {
    z_stream z{};
    inflateInit2(&z, 31);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data() + at));
    z.avail_in = uInt(bytes.size() - at);
    char out[65536];
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      rc = inflate(&z, Z_NO_FLUSH);
    } while (rc == Z_OK);
    if (rc != Z_STREAM_END) return -1;
    at += z.total_in;
    inflateEnd(&z);
    ++members;
  }
  return members;
}

TEST_F(Renderer, WarcFilesReadBackByAnIndependentReader) {
  test::TempDir tmp;
  for (std::string name : {"pages.warc", "pages.warc.gz"}) {
    auto o = options();
    o.warc_path = tmp.path / "out" / name;
    auto r = start(o);
    ASSERT_TRUE(r);
    auto f = render(*r, "/");
    ASSERT_TRUE(f.rendered_html);
    (void)rt.block_on(close_renderer(*r));
    r.reset();
    auto lines = run_reader(*o.warc_path);
    const auto records = reader_records(lines);
    // warcinfo, the fetch's request and response, then the DOM and the metadata.
    ASSERT_EQ(records.size(), 5u) << lines;
    auto field = [](const core::json::Value& v, const char* k) {
      const auto* f = v.find(k);
      return f && f->is_string() ? f->as_string() : std::string("-");
    };
    std::vector<std::string> types;
    for (const auto& rec : records) types.push_back(field(rec, "type"));
    EXPECT_EQ(types, (std::vector<std::string>{"warcinfo", "request", "response", "conversion", "metadata"}));
    EXPECT_EQ(field(records[3], "target"), site.url("/"));
    EXPECT_EQ(field(records[3], "profile"), "https://brinvalk.app/warc/rendered-dom");
    for (const auto& rec : records) EXPECT_TRUE(rec.find("digest_ok")->as_bool()) << lines;
    if (name.ends_with(".gz")) {
      std::ifstream in(*o.warc_path, std::ios::binary);
      std::string bytes{std::istreambuf_iterator<char>(in), {}};
      EXPECT_EQ(gzip_members(bytes), 5);
    }
  }
}

TEST(WarcRecords, RequestResponseAndRedirects) {
  test::TempDir tmp;
  auto w = warc::write_warcinfo(tmp.path / "x.warc");
  ASSERT_TRUE(w);
  SharedWarc shared;
  shared.writer = std::move(*w);
  core::FetchResult f;
  f.url = "http://a.test:80/start";
  f.final_url = "http://a.test:8080/page?q=1#frag";
  f.status = 299;
  f.headers = {{"Content-Encoding", "gzip"}, {"X-Test", "a\r\nb"}};
  f.request_headers = {{"User-Agent", "ua"}};
  f.body = "hello";
  f.redirect_chain = {{"http://a.test/start", 301, "/middle"}, {"http://a.test/middle", 302, "/page"}};
  f.rendered_html = "";
  ASSERT_TRUE(warc::write_render_records(shared, f, nullptr));
  EXPECT_EQ(warc::response_head(f), "HTTP/1.1 299 Unknown\r\nX-Test: ab\r\nContent-Length: 5\r\n\r\nhello");
  EXPECT_EQ(warc::request_head(f, f.final_url), "GET /page?q=1 HTTP/1.1\r\nHost: a.test:8080\r\nUser-Agent: ua\r\n\r\n");
  f.request_headers = {{"HOST", "h"}};
  EXPECT_EQ(warc::request_head(f, "http://a.test:80/"), "GET / HTTP/1.1\r\nHOST: h\r\n\r\n");
  EXPECT_EQ(warc::request_head(f, "not a url"), "GET / HTTP/1.1\r\nHOST: h\r\n\r\n");
  shared.writer.reset();
  std::vector<std::string> types;
  for (const auto& v : reader_records(run_reader(tmp.path / "x.warc"))) {
    types.push_back(v.find("type")->as_string());
    EXPECT_TRUE(v.find("digest_ok")->as_bool());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"warcinfo", "response", "response", "request", "response", "conversion"}));
}

TEST(WarcRecords, APageWithoutResponseHasOnlyItsDerivedRecords) {
  test::TempDir tmp;
  SharedWarc shared;
  shared.writer = std::move(*warc::write_warcinfo(tmp.path / "x.warc"));
  core::FetchResult f;
  f.url = "https://a.test/x";
  f.status = 0;
  f.rendered_html = "<html></html>";
  CollectedPage collected;
  ASSERT_TRUE(warc::write_render_records(shared, f, &collected));
  shared.writer.reset();
  std::vector<std::string> types;
  for (const auto& v : reader_records(run_reader(tmp.path / "x.warc"))) {
    types.push_back(v.find("type")->as_string());
    if (types.back() == "warcinfo") continue;
    EXPECT_EQ(v.find("target")->as_string(), "https://a.test/x");  // no final URL: the page's own
    EXPECT_TRUE(v.find("profile")->is_string());
    EXPECT_TRUE(v.find("refers_to")->is_null());
    EXPECT_TRUE(v.find("digest_ok")->as_bool());
  }
  EXPECT_EQ(types, (std::vector<std::string>{"warcinfo", "conversion", "metadata"}));
}

// A write cut short (a full disk) leaves the rest of the buffer for the
// next page: the bytes that did reach the file are not written a second time,
// so the file reads as whole records once there is room again.
TEST(WarcRecords, AWriteCutShortIsFinishedByTheNextPageNotRepeated) {
  test::TempDir tmp;
  const auto path = tmp.path / "x.warc";
  SharedWarc shared;
  shared.writer = std::move(*warc::write_warcinfo(path));
  core::FetchResult f;
  f.url = "http://a.test/big";
  f.status = 200;
  f.body = std::string(30000, 'b');
  // The file may grow 5000 bytes more, then no further: the long response
  // record is written in part.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  rlimit low = limit;
  low.rlim_cur = std::filesystem::file_size(path) + 5000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &low), 0);
  auto cut = warc::write_render_records(shared, f, nullptr);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  ::signal(SIGXFSZ, old_handler);
  EXPECT_FALSE(cut);
  EXPECT_EQ(std::filesystem::file_size(path), low.rlim_cur);
  core::FetchResult next;
  next.url = "http://a.test/next";
  next.status = 200;
  next.body = "next";
  ASSERT_TRUE(warc::write_render_records(shared, next, nullptr));
  shared.writer.reset();
  std::vector<std::string> records;
  for (const auto& v : reader_records(run_reader(path))) {
    records.push_back(v.find("type")->as_string() + " " +
                      (v.find("target")->is_string() ? v.find("target")->as_string() : std::string("-")));
    EXPECT_TRUE(v.find("digest_ok")->as_bool()) << records.back();
  }
  EXPECT_EQ(records, (std::vector<std::string>{"warcinfo -", "request http://a.test/big", "response http://a.test/big",
                                               "request http://a.test/next", "response http://a.test/next"}));
}

}  // namespace
}  // namespace brinvalk::render::renderer

namespace brinvalk::render {
namespace {

TEST(WarcRecordBuilding, RandomIdsAndHeadersInCallOrder) {
  auto a = warc::new_record(WarcRecordType::Metadata, "application/json", "");
  auto b = warc::new_record(WarcRecordType::Metadata, "application/json", "");
  EXPECT_NE(a.id, b.id);
  const std::regex form("<urn:uuid:[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}>");
  EXPECT_TRUE(std::regex_match(a.id, form)) << a.id;
  EXPECT_TRUE(std::regex_match(b.id, form)) << b.id;
  a = warc::add_header(std::move(a), "WARC-Refers-To", "x");
  a = warc::add_profile_header(std::move(a), "https://p.test/p");
  a = warc::add_header(std::move(a), "WARC-Refers-To", "y");
  EXPECT_EQ(a.headers, (std::vector<std::pair<std::string, std::string>>{
                           {"WARC-Refers-To", "x"}, {"WARC-Profile", "https://p.test/p"}, {"WARC-Refers-To", "y"}}));
  auto text = warc::serialize_record(a);
  EXPECT_LT(text.find("WARC-Refers-To: x\r\n"), text.find("WARC-Refers-To: y\r\n"));
  EXPECT_NE(text.find("WARC-Block-Digest: sha256:e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\r\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("Content-Length: 0\r\n\r\n\r\n\r\n")) << text;
}

}  // namespace
}  // namespace brinvalk::render
