// Device emulation, settle waits, blocked kinds, screenshots, snapshots of
// shadow roots and frames, and the limit of a whole render, in Debian's
// chromium.
#include <map>

#include "renderer_fixture.hpp"

namespace brinvalk::render::renderer {
namespace {

// Results by script name, for lookup. Reading a name that gave no result yields an empty string,
// so a comparison with an expected value fails with a message and does not throw.
std::map<std::string, std::string> script_results(const core::FetchResult& f) {
  return {f.script_results.begin(), f.script_results.end()};
}

// Width and height of a PNG, from its IHDR chunk.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
  // Reads four bytes, highest first. Each goes through uint8_t because char may be signed, and a
  // byte above 0x7f would then spread its sign over the higher bits. A width of 1366 is stored as
  // 00 00 05 56: 5 * 256 + 86.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(png[at])) << 24 | std::uint32_t(std::uint8_t(png[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(png[at + 2])) << 8 | std::uint32_t(std::uint8_t(png[at + 3]));
  };
  // The signature takes 8 bytes and the chunk's length and type 8 more, which puts the width at 16
  // and the height at 20, ending at 24. Shorter or other data gives {0, 0}, a size that no case
  // expects.
  if (png.size() < 24 || !png.starts_with("\x89PNG\r\n\x1a\n")) return {0, 0};
  return {be32(16), be32(20)};
}

TEST_F(Renderer, DevicePresetsViewportAndUserAgent) {
  // Gives one string to compare, such as "412x915 2.625 5": inner size, pixel ratio and touch
  // points.
  const char* probe = "innerWidth + 'x' + innerHeight + ' ' + devicePixelRatio + ' ' + navigator.maxTouchPoints";
  struct Case {
    const char* name;
    bool mobile;
    std::optional<DeviceMetrics> viewport;
    std::string device;
    bool mobile_agent;
  };
  // The viewport tag matters for the mobile case: without it a mobile browser lays the page out at
  // a wider default width, and innerWidth would not be the device's.
  site.route("/device", testkit::Response::html("<meta name=viewport content='width=device-width'><p>device</p>"));
  // The third row shows what an explicit viewport replaces: size, scale and touch come from it,
  // 800x600 at 2 with no touch points, while the user agent stays the mobile one.
  std::vector<Case> cases = {
      {"desktop", false, std::nullopt, "1366x768 1 0", false},
      {"mobile", true, std::nullopt, "412x915 2.625 5", true},
      {"viewport over mobile", true, DeviceMetrics{800, 600, 2.0, false, false}, "800x600 2 0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto o = options();
    o.mobile = c.mobile;
    o.viewport = c.viewport;
    o.scripts = {{"device", probe, 10000, false}, {"agent", "navigator.userAgent", 10000, false}};
    auto r = start(o);
    ASSERT_TRUE(r);
    auto results = script_results(render(*r, "/device"));
    EXPECT_EQ(results["device"], c.device);
    // Compared for equality in both directions: the mobile rows must send exactly this agent, and
    // the desktop row must not.
    EXPECT_EQ(results["agent"] == std::string(kMobileUserAgent), c.mobile_agent) << results["agent"];
    // Sites turn "HeadlessChrome" away: the browser's own agent goes without it.
    EXPECT_EQ(results["agent"].find("HeadlessChrome"), std::string::npos) << results["agent"];
    (void)rt.block_on(close_renderer(*r));
  }
}

TEST_F(Renderer, WaitModesDecideWhatALatePageChangeMakesIt) {
  // The text is put together from 'late ' and 'text' because the script's own source is part of
  // the snapshot. Written whole, "late text" would be found there even when the timer had not run.
  site.route("/late", testkit::Response::html(
                          "<body><script>setTimeout(() => document.body.append('late ' + 'text'), 1500)</script></body>"));
  struct Case {
    const char* name;
    WaitMode wait;
    bool late_text;
  };
  // The change comes at 1500 ms. The load wait and a network quiet for 100 ms are both over before
  // that, since a timer is no network activity, and only the delay of 2000 ms outlasts it.
  for (const auto& c : std::vector<Case>{{"load", wait::Load{}, false},
                                         {"network idle", wait::NetworkIdle{100}, false},
                                         {"delay", wait::Delay{2000}, true}}) {
    SCOPED_TRACE(c.name);
    auto o = options();
    o.wait = c.wait;
    auto r = start(o);
    ASSERT_TRUE(r);
    auto f = render(*r, "/late");
    ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
    EXPECT_EQ(f.rendered_html->find("late text") != std::string::npos, c.late_text);
    (void)rt.block_on(close_renderer(*r));
  }
}

// The load of the page a script sends the browser on to ends the load wait.
TEST_F(Renderer, AClientSideRedirectIsFollowedByTheLoadWait) {
  // The script runs while the page is still being parsed, so the browser may be sent on before
  // this document has loaded.
  site.route("/hop", testkit::Response::html("<title>Hop</title><script>location.replace('/landing')</script>"));
  site.route("/landing", testkit::Response::html("<title>Landing</title><p>arrived</p>"));
  auto o = options();
  o.wait = wait::Load{};
  auto r = start(o);
  ASSERT_TRUE(r);
  auto page = rt.block_on(render_url(*r, site.url("/hop")));
  ASSERT_TRUE(*page) << (*page).error().display();
  // The address the script led to is reported both as the redirect and as the final URL, and
  // js_redirect below tells it from a redirect by the server.
  EXPECT_EQ((*page)->redirect, site.url("/landing"));
  EXPECT_EQ((*page)->final_url, site.url("/landing"));
  EXPECT_EQ((*page)->title, "Landing");
  EXPECT_TRUE((*page)->collected.js_redirect);
  EXPECT_EQ((*page)->collected.document_status, 200);
  EXPECT_NE((*page)->html.find("arrived"), std::string::npos);
  EXPECT_FALSE((*page)->load_timed_out);
  EXPECT_FALSE((*page)->settle_timed_out);
  // The browser itself followed the move: the landing page is what was rendered, and it was not
  // fetched a second time.
  EXPECT_EQ(site.request_count("/landing"), 1u);
  (void)rt.block_on(close_renderer(*r));
}

// A worker's script is answered to the worker alone: the page still settles
// once its own network is quiet, not at the settle limit.
TEST_F(Renderer, APageThatStartsAWorkerSettles) {
  // The title changes only when the worker has answered, so it shows that the worker's script
  // really ran and was not merely left out of the wait.
  site.route("/starts", testkit::Response::html(
                            "<title>Waiting</title><script>new Worker('/w.js').onmessage = e => { document.title = e.data; "
                            "};</script>"));
  site.route("/w.js", testkit::Response::text("postMessage('Answered')", 200, "text/javascript"));
  auto o = options();  // the default settle limit
  auto r = start(o);
  ASSERT_TRUE(r);
  auto page = rt.block_on(render_url(*r, site.url("/starts")));
  ASSERT_TRUE(*page) << (*page).error().display();
  // Checked along with the title: a render that sat until the settle limit would show the same
  // title and hide the fault.
  EXPECT_FALSE((*page)->settle_timed_out);
  EXPECT_EQ((*page)->title, "Answered");
  EXPECT_EQ(site.request_count("/w.js"), 1u);
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, BlockedKindsAreNeverFetched) {
  site.route("/styled", testkit::Response::html(
                            "<link rel=stylesheet href=/s.css><img src=/pixel.png><script src=/app.js></script>"));
  site.route("/s.css", testkit::Response::text("p{}", 200, "text/css"));
  site.route("/app.js", testkit::Response::text("window.ran = 1", 200, "application/javascript"));
  // Blocking alone, and blocking beside the origin's credentials (one
  // pattern for every request then).
  for (bool credentials : {false, true}) {
    SCOPED_TRACE(credentials ? "with credentials" : "blocking only");
    // Both rounds share the site, and its request counts would otherwise add up over them.
    site.clear_log();
    auto o = options();
    o.blocked_resources = {RenderResourceKind::Image, RenderResourceKind::Stylesheet};
    if (credentials) o.basic_auth = std::pair<std::string, std::string>{"user", "pass"};
    auto r = start(o);
    ASSERT_TRUE(r);
    auto page = rt.block_on(render_url(*r, site.url("/styled")));
    ASSERT_TRUE(*page) << (*page).error().display();
    // Counted at the server, so a resource that was fetched and then thrown away would be noticed.
    // The script's count of one shows that the filter lets the other kinds through.
    EXPECT_EQ(site.request_count("/pixel.png"), 0u);
    EXPECT_EQ(site.request_count("/s.css"), 0u);
    EXPECT_EQ(site.request_count("/app.js"), 1u);
    // The page asks for one resource of each kind checked here, so an entry by type is enough. A
    // blocked request must still be in the record: a missing one would read as false.
    std::map<std::string, bool> blocked;
    for (const auto& req : (*page)->collected.requests) blocked[req.resource_type] = req.blocked;
    EXPECT_TRUE(blocked["Image"]);
    EXPECT_TRUE(blocked["Stylesheet"]);
    EXPECT_FALSE(blocked["Script"]);
    (void)rt.block_on(close_renderer(*r));
  }
}

TEST_F(Renderer, ScreenshotsOfTheViewportAndTheWholePage) {
  // With no body margin the page is exactly as high as the block in it, so the expected heights
  // can be exact.
  site.route("/tall", testkit::Response::html("<body style='margin:0'><div style='height:3000px'>tall</div></body>"));
  site.route("/huge", testkit::Response::html("<body style='margin:0'><div style='height:20000px'>huge</div></body>"));
  struct Case {
    ScreenshotMode mode;
    const char* path;
    std::pair<std::uint32_t, std::uint32_t> size;
  };
  // A full-page picture keeps the viewport's width and takes the page's height, up to 16384: 3000
  // stays 3000, and 20000 is cut to 16384.
  for (const auto& c : std::vector<Case>{{ScreenshotMode::Viewport, "/tall", {1366, 768}},
                                         {ScreenshotMode::FullPage, "/tall", {1366, 3000}},
                                         {ScreenshotMode::FullPage, "/huge", {1366, 16384}}}) {
    SCOPED_TRACE(c.path);
    auto o = options();
    o.screenshot = c.mode;
    auto r = start(o);
    ASSERT_TRUE(r);
    auto f = render(*r, c.path);
    ASSERT_TRUE(f.screenshot_png) << ::testing::PrintToString(f.console_log);
    EXPECT_EQ(png_size(*f.screenshot_png), c.size);
    (void)rt.block_on(close_renderer(*r));
  }
  // The default options ask for no screenshot, and then there is none in the result.
  auto r = start(options());
  EXPECT_FALSE(render(*r, "/tall").screenshot_png);
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, SnapshotsFlattenShadowRootsAndReadableFrames) {
  // Served from a folder of its own so that the URLs show which base was used: "next" must become
  // /sub/next and "a.png" /sub/a.png, while "/b.png" stays at the root.
  site.route("/sub/inner", testkit::Response::html("<body><p>inside the frame</p><a href=\"next\">on</a>"
                                                   "<img srcset=\"a.png 1x, /b.png 2x\"></body>"));
  // The page writes down in data-hidden whether it sees the closed root. "true" in the snapshot
  // shows that the root was still closed to the page's own scripts while its content was read from
  // outside.
  site.route("/shadow", testkit::Response::html(R"(<!DOCTYPE html><body><div id=host></div>
<iframe src="/sub/inner"></iframe><img src="/pixel.png" alt="">
<div id=closed></div>
<script>document.getElementById('host').attachShadow({mode: 'open'}).innerHTML = '<b>in the shadow</b>';
const shut = document.getElementById('closed');
shut.attachShadow({mode: 'closed'}).innerHTML = '<i>closed away</i>';
shut.dataset.hidden = String(shut.shadowRoot === null);</script>
</body>)"));
  auto o = options();
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/shadow");
  ASSERT_TRUE(f.rendered_html);
  // The wrapper element stands inside the host, in the place of the shadow root, so the flattened
  // content keeps its position in the document.
  EXPECT_NE(f.rendered_html->find("<div id=\"host\"><brinvalk-shadow-root><b>in the shadow</b></brinvalk-shadow-root></div>"),
            std::string::npos)
      << *f.rendered_html;
  // A closed root is shown too, and stays closed to the page.
  EXPECT_NE(f.rendered_html->find("<div id=\"closed\" data-hidden=\"true\"><brinvalk-shadow-root><i>closed away</i>"
                                  "</brinvalk-shadow-root></div>"),
            std::string::npos)
      << *f.rendered_html;
  // The frame's relative URLs are the frame's, not the page's.
  EXPECT_NE(f.rendered_html->find("</iframe><brinvalk-iframe data-src=\"/sub/inner\"><p>inside the frame</p><a href=\"" +
                                  site.url("/sub/next") + "\">on</a><img srcset=\"" + site.url("/sub/a.png") +
                                  " 1x, " + site.url("/b.png") + " 2x\">"),
            std::string::npos)
      << *f.rendered_html;
  EXPECT_EQ(site.request_count("/pixel.png"), 1u);  // the copy is inert: nothing loads twice
  (void)rt.block_on(close_renderer(*r));

  // The first renderer has been closed, so a second one is started with both options off. The same
  // page must then come out with none of the added elements.
  o.flatten_shadow_dom = false;
  o.inline_iframes = false;
  r = start(o);
  ASSERT_TRUE(r);
  f = render(*r, "/shadow");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_EQ(f.rendered_html->find("brinvalk-"), std::string::npos);
  EXPECT_TRUE(f.rendered_html->starts_with("<!DOCTYPE html>\n<html>"));
  (void)rt.block_on(close_renderer(*r));
}

TEST_F(Renderer, ARenderPastItsWholeLimitLeavesTheFetchedPage) {
  // The page's own wait for an answer that never comes, after it settled,
  // holds the snapshot, and no stopped script lets go of it: only the whole
  // limit ends the render.
  testkit::Response never = testkit::Response::text("0", 200, "text/plain");
  // The server takes the request but does not complete the answer, so the page's synchronous call
  // has nothing to return with.
  never.stall = true;
  site.route("/never", never);
  // The timer, set in the load handler, lets the load event finish first. The request is
  // synchronous (the third argument of open is false), so from then on it blocks the page's main
  // thread, and a snapshot that needs that thread cannot be taken.
  site.route("/ok", testkit::Response::html("<p>fine</p><script>addEventListener('load', () => setTimeout(() => {"
                                            " const x = new XMLHttpRequest(); x.open('GET', '/never', false); x.send();"
                                            " }))</script>"));
  auto o = options();
  o.navigation_timeout = std::chrono::milliseconds(5000);  // room for a loaded machine
  o.settle_timeout = std::chrono::milliseconds(200);
  o.render_margin = std::chrono::milliseconds(500);
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/ok");
  // No snapshot, but still a result: the failure is told in its console log, as a single entry.
  EXPECT_FALSE(f.rendered_html);
  ASSERT_EQ(f.console_log.size(), 1u);
  // 0.2 s + 5 s + 0.5 s
  EXPECT_EQ(f.console_log[0], "[brinvalk] rendering failed: network: render timeout: rendering " + site.url("/ok") +
                                  " exceeded 5.7s");
  (void)rt.block_on(close_renderer(*r));
}


TEST_F(Renderer, DialogsAreAnsweredAndAKeptTabCarriesNothingToTheNextPage) {
  // Leaves behind all that could reach the next page of the tab: a handler that objects to
  // leaving, a stored item, a window name and an extra history entry. The paragraph is written
  // last, so it exists only if all three dialogs were answered, and "false" shows that confirm was
  // dismissed.
  site.route("/dialogs", testkit::Response::html(
                             "<script>alert('a'); const c = confirm('c'); prompt('p');"
                             "onbeforeunload = e => { e.preventDefault(); e.returnValue = 'stay'; };"
                             "sessionStorage.setItem('seen', 'dialogs'); window.name = 'dialogs';"
                             "history.pushState({}, '', '/dialogs?moved');"
                             "document.write('<p>answered ' + c + '</p>')</script>"));
  // What a page sees of the tab it is rendered in.
  site.route("/next", testkit::Response::html(
                          "<p>next</p><script>document.write('<p id=tab>' + sessionStorage.getItem('seen') + ' ['"
                          " + window.name + '] ' + history.length + '</p>')</script>"));
  auto o = options();
  o.navigation_timeout = std::chrono::milliseconds(5000);  // an unanswered alert runs into it
  o.settle_timeout = std::chrono::milliseconds(500);
  o.render_margin = std::chrono::milliseconds(500);
  auto r = start(o);
  ASSERT_TRUE(r);
  // Cuts out the paragraph in which a page describes its tab, up to its closing tag, or gives "-"
  // when there is no snapshot or no such paragraph.
  auto tab_seen = [](const core::FetchResult& f) {
    auto at = f.rendered_html ? f.rendered_html->find("<p id=\"tab\">") : std::string::npos;
    if (at == std::string::npos) return std::string("-");
    return f.rendered_html->substr(at, f.rendered_html->find("</p>", at) - at);
  };
  // A new tab's first page.
  auto f = render(*r, "/next");
  // The state of an unused tab, kept for comparison. The history length in it is not fixed by the
  // test; it only has to be the same after the dialogs page.
  const auto fresh = tab_seen(f);
  EXPECT_TRUE(fresh.starts_with("<p id=\"tab\">null [] ")) << fresh;
  f = render(*r, "/dialogs");
  ASSERT_TRUE(f.rendered_html) << ::testing::PrintToString(f.console_log);
  EXPECT_NE(f.rendered_html->find("answered false"), std::string::npos);
  // The same tab renders the next page; the first page's leaving is not part
  // of it, nor what that page kept in the tab.
  f = render(*r, "/next");
  ASSERT_TRUE(f.rendered_html);
  // A leaving page that held the tab back, or a dialog on the way out, would have left a line
  // here.
  EXPECT_EQ(f.console_log, std::vector<std::string>{});
  EXPECT_EQ(tab_seen(f), fresh);
  (void)rt.block_on(close_renderer(*r));
}

// A window the page opens would come to the front of the tab's window, and
// every later page of that tab would be hidden and never painted.
TEST_F(Renderer, WindowsAPageOpensAreClosedAndTheTabStaysPainted) {
  // Opens one window that keeps its link to the opener and one without it ("noopener"), since both
  // kinds have to be closed.
  site.route("/opener", testkit::Response::html("<h1>Opener</h1><script>window.open('/next');"
                                                "window.open('/next?2', '_blank', 'noopener');</script>"));
  site.route("/next", testkit::Response::html("<p>next</p>"));
  // An animation frame is not run for a hidden page, so the paragraph appears only if the tab is
  // being painted. Its id is put together by the script, which keeps the script's source from
  // matching the search below.
  site.route("/shown", testkit::Response::html(
                           "<h1>Shown</h1><script>requestAnimationFrame(() => {"
                           " var p = document.createElement('p'); p.id = 'frame-' + document.visibilityState;"
                           " document.body.appendChild(p); });</script>"));
  auto o = options();
  o.max_pages = 1;  // one tab renders both pages
  o.performance_profile = core::PerformanceProfile::Desktop;
  auto r = start(o);
  ASSERT_TRUE(r);
  auto f = render(*r, "/opener");
  ASSERT_TRUE(f.rendered_html);
  f = render(*r, "/shown");
  ASSERT_TRUE(f.rendered_html);
  EXPECT_NE(f.rendered_html->find("id=\"frame-visible\""), std::string::npos) << *f.rendered_html;
  ASSERT_TRUE(f.perf);
  // A first contentful paint is reported only for a page that was painted, a second sign beside
  // the animation frame that the tab was not covered.
  EXPECT_TRUE(f.perf->fcp_ms);
  (void)rt.block_on(close_renderer(*r));
}

}  // namespace
}  // namespace brinvalk::render::renderer
