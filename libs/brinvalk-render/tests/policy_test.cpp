// The renderer's small decisions: options from a crawl configuration, proxy
// credentials, launch flags, the browser-gone test, script texts, console
// lines and performance metrics.
#include <gtest/gtest.h>

#include "brinvalk/core/json/json.hpp"
#include "brinvalk/render/renderer/axe.hpp"
#include "brinvalk/render/renderer/collected.hpp"
#include "brinvalk/render/renderer/options.hpp"
#include "brinvalk/render/renderer/page_renderer.hpp"
#include "support.hpp"

namespace brinvalk::render {
namespace {

using namespace renderer;
namespace json = core::json;

TEST(RenderOptionsFromConfig, Mapping) {
  core::CrawlConfig c;
  struct Case {
    std::size_t threads, pages;
  };
  for (auto [threads, pages] : std::vector<Case>{{0, 1}, {1, 1}, {16, 16}, {17, 16}, {1000, 16}}) {
    c.threads = threads;
    EXPECT_EQ(render_options_from_config(c).max_pages, pages) << threads;
  }
  c.timeout_secs = 0;
  EXPECT_EQ(render_options_from_config(c).navigation_timeout, std::chrono::seconds(1));
  c.timeout_secs = 120;
  EXPECT_EQ(render_options_from_config(c).navigation_timeout, std::chrono::seconds(120));
  // However long, the limit stays a wait ahead: no page may fail at once.
  for (std::uint64_t secs : {std::uint64_t{2'147'483}, std::uint64_t{10'000'000'000'000}, std::uint64_t{1} << 63,
                             UINT64_MAX}) {
    c.timeout_secs = secs;
    const auto o = render_options_from_config(c);
    EXPECT_GE(o.navigation_timeout, std::chrono::hours(24 * 24)) << secs;
    EXPECT_GT(render_limit(o), o.navigation_timeout) << secs;
  }
  c.timeout_secs = 30;
  c.measure_performance = false;
  c.performance_profile = core::PerformanceProfile::Mobile;
  EXPECT_FALSE(render_options_from_config(c).performance_profile);
  c.measure_performance = true;
  EXPECT_EQ(render_options_from_config(c).performance_profile, core::PerformanceProfile::Mobile);
  EXPECT_FALSE(render_options_from_config(c).axe_tags);
  c.accessibility_checks = true;
  EXPECT_EQ(render_options_from_config(c).axe_tags, std::vector<std::string>{});
  c.proxy = "";
  EXPECT_EQ(render_options_from_config(c).proxy, "");
  c.custom_scripts = {{" Price ", "\nreturn 1", false}, {"", "x", false}, {"blank", " \n\t", true}, {"act", "go()", true}};
  auto scripts = render_options_from_config(c).scripts;
  ASSERT_EQ(scripts.size(), 2u);
  EXPECT_EQ(scripts[0].name, "Price");
  EXPECT_EQ(scripts[0].code, "\nreturn 1");
  EXPECT_EQ(scripts[0].timeout_ms, 10000u);
  EXPECT_TRUE(scripts[1].action);
}

TEST(RenderOptions, DevicePresetsAndTheWholeRenderLimit) {
  auto o = default_render_options();
  auto desktop = device_profile(o);
  EXPECT_EQ(std::pair(desktop.width, desktop.height), std::pair(1366u, 768u));
  EXPECT_FALSE(desktop.mobile || desktop.touch);
  EXPECT_EQ(o.max_console, 500u);
  EXPECT_TRUE(std::holds_alternative<wait::NetworkIdle>(o.wait));
  o.mobile = true;
  auto mobile = device_profile(o);
  EXPECT_EQ(std::pair(mobile.width, mobile.height), std::pair(412u, 915u));
  EXPECT_EQ(mobile.device_scale_factor, 2.625);
  EXPECT_TRUE(mobile.mobile && mobile.touch);
  o.viewport = DeviceMetrics{320, 480, 1.5, false, true};
  EXPECT_EQ(device_profile(o).width, 320u);

  o = default_render_options();
  EXPECT_EQ(render_limit(o), std::chrono::seconds(70));
  o.scripts = {{"a", "1", 10000, false}, {"b", "2", 10000, true}};
  EXPECT_EQ(render_limit(o), std::chrono::seconds(110));
  // The audit and the performance collector bring their own limits.
  o.scripts.clear();
  o.axe_tags = std::vector<std::string>{};
  EXPECT_EQ(render_limit(o), std::chrono::seconds(130));
  o.performance_profile = core::PerformanceProfile::Desktop;
  EXPECT_EQ(render_limit(o), std::chrono::seconds(140));
  // Measured, an action script is marked before and after it runs.
  o.scripts = {{"b", "2", 10000, true}};
  EXPECT_EQ(render_limit(o), std::chrono::seconds(164));
  struct Case {
    std::int64_t ms;
    const char* text;
  };
  for (auto [ms, text] : std::vector<Case>{{75000, "75s"}, {1500, "1.5s"}, {1050, "1.05s"}, {100, "100ms"}, {0, "0ms"}})
    EXPECT_EQ(duration_text(std::chrono::milliseconds(ms)), text);
}

TEST(SplitProxyCredentials, Table) {
  auto p = split_proxy_credentials("http://us%65r:p%40ss@proxy.test:8080/");
  EXPECT_EQ(p.url, "http://proxy.test:8080");
  EXPECT_EQ(p.credentials, (std::pair<std::string, std::string>{"user", "p@ss"}));
  for (std::string same : {"http://:secret@proxy.test:8080/", "not a url", "http://proxy.test:3128/"}) {
    auto q = split_proxy_credentials(same);
    EXPECT_EQ(q.url, same);
    EXPECT_FALSE(q.credentials);
  }
}

TEST(BrowserArgs, EightFlagsAndTheProxyLast) {
  EXPECT_EQ(browser_args(std::nullopt).size(), 8u);
  auto with = browser_args(std::string("http://p.test:1"));
  ASSERT_EQ(with.size(), 9u);
  EXPECT_EQ(with.back(), "--proxy-server=http://p.test:1");
  EXPECT_EQ(with.front(), "--no-first-run");
}

TEST(SandboxAllowed, FixedModesAndTheContainerVariable) {
  EXPECT_TRUE(sandbox_allowed(SandboxMode::Enabled));
  EXPECT_FALSE(sandbox_allowed(SandboxMode::Disabled));
  test::ScopedEnv container("container", "");
  EXPECT_FALSE(sandbox_allowed(SandboxMode::Auto));
}

TEST(StripFragment, Table) {
  EXPECT_EQ(strip_fragment("https://a.test/x#top"), "https://a.test/x");
  EXPECT_EQ(strip_fragment("https://a.test/x"), "https://a.test/x");
  EXPECT_EQ(strip_fragment("#top"), "");
}

TEST(RenderEligible, ByErrorStatusAndContentType) {
  struct Case {
    std::optional<std::string> content_type;
    std::uint16_t status;
    bool error;
    bool eligible;
  };
  const Case cases[] = {
      {"Text/HTML; charset=UTF-8", 200, false, true}, {"application/xhtml+xml", 200, false, true},
      {std::nullopt, 404, false, true},                {"application/pdf", 200, false, false},
      {"image/png", 200, false, false},                {"text/html", 0, false, false},
      {"text/html", 200, true, false},
  };
  for (const auto& c : cases) {
    core::FetchResult f;
    f.url = "https://a.test/";
    f.content_type = c.content_type;
    f.status = c.status;
    if (c.error) f.error = std::pair{core::FetchErrorKind::Other, std::string("reset")};
    EXPECT_EQ(render_eligible(f), c.eligible) << c.content_type.value_or("-") << " " << c.status;
  }
}

TEST(RenderErrorTexts, DisplayAndTheCrawlersForm) {
  struct Case {
    RenderError error;
    const char* display;
    const char* crawler;
  };
  const Case cases[] = {
      {RenderError::timeout("m"), "timed out: m", "network: render timeout: m"},
      {RenderError::other("m"), "m", "m"},
      {RenderError::download("m"), "download failed: m", "network: m"},
      {RenderError::navigation("https://a.test/", "m"), "navigation to https://a.test/ failed: m",
       "network: https://a.test/: m"},
      {RenderError::script("Price", "m"), "script error in `Price`: m", "script error in `Price`: m"},
      {RenderError::launch("m"), "could not launch Chromium: m", "could not launch Chromium: m"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.to_core_error().display(), c.crawler) << c.display;
  }
}

TEST(IsBrowserGone, Table) {
  struct Case {
    RenderError error;
    bool gone;
  };
  std::vector<Case> cases = {
      {RenderError::protocol("Target closed"), true},
      {RenderError::protocol("WebSocket protocol error"), true},
      {RenderError::protocol("Connection reset by peer"), true},
      {RenderError::protocol("write failed: Broken pipe (os error 32)"), true},
      // U+212A KELVIN SIGN lower-cases to 'k': "BRO\u212AEN PIPE".
      {RenderError::protocol("BRO\xE2\x84\xAA" "EN PIPE"), true},
      {RenderError::protocol("Session with given id not found."), true},
      {RenderError::protocol(""), false},
      {RenderError::protocol("Could not find node with given id"), false},
      {RenderError::timeout("the tab closed"), false},
      {RenderError::browser_died(), true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_browser_gone(c.error), c.gone) << c.error.display();
}

TEST(BrowserCookies, ScopedByTheRenderedUrl) {
  auto v = browser_cookies({{"a", "1"}, {"b", "2"}}, "https://a.test/x");
  EXPECT_EQ(*json::to_compact(v), R"([{"name":"a","value":"1","url":"https://a.test/x","secure":true},)"
                                  R"({"name":"b","value":"2","url":"https://a.test/x","secure":true}])");
  // On http they go on http.
  EXPECT_EQ(*json::to_compact(browser_cookies({{"a", "1"}}, "http://a.test/")),
            R"([{"name":"a","value":"1","url":"http://a.test/"}])");
}

TEST(ScriptResultText, Table) {
  auto text = [](ScriptOutcome o) { return script_result_text(o); };
  EXPECT_EQ(text({"a", std::string("boom"), std::nullopt, true}), "error: boom");
  EXPECT_EQ(text({"a", std::nullopt, json::Value("x"), true}), std::nullopt);
  EXPECT_EQ(text({"a", std::nullopt, std::nullopt, false}), "");
  EXPECT_EQ(text({"a", std::nullopt, json::Value(), false}), "");
  EXPECT_EQ(text({"a", std::nullopt, json::Value("q\"s"), false}), "q\"s");
  EXPECT_EQ(text({"a", std::nullopt, *json::parse(R"({"a": [1, true]})"), false}), R"({"a":[1,true]})");
  std::string wide;
  for (int i = 0; i < 5000; ++i) wide += "\xc3\xa9";  // é
  auto cut = *text({"a", std::nullopt, json::Value(wide), false});
  EXPECT_EQ(cut.size(), 8000u);  // 4000 characters
  EXPECT_EQ(text({"a", std::nullopt, json::Value(std::string(5000, 'x')), false}), std::string(4000, 'x'));
  EXPECT_EQ(text({"a", std::nullopt, *json::parse("42"), false}), "42");
  EXPECT_EQ(text({"a", std::nullopt, json::Value(true), false}), "true");
  EXPECT_EQ(text({"a", std::nullopt, *json::parse("[1, 2]"), false}), "[1,2]");
  // The prefix counts towards the limit.
  EXPECT_EQ(text({"a", std::string(3994, 'm'), std::nullopt, false}), "error: " + std::string(3993, 'm'));
}

TEST(ConsoleLine, Table) {
  EXPECT_EQ(collect::console_line({ConsoleLevel::Warning, ConsoleSource::Console, "careful", "https://a.test/x.js", 9, 4}),
            "[warning] careful (https://a.test/x.js:10:5)");
  EXPECT_EQ(collect::console_line({ConsoleLevel::Error, ConsoleSource::Exception, "bad", std::nullopt, 1, 2}),
            "[exception] bad");
  EXPECT_EQ(collect::console_line({ConsoleLevel::Error, ConsoleSource::Console, "x", "", 1, 2}), "[error] x");
  EXPECT_EQ(collect::console_line({ConsoleLevel::Log, ConsoleSource::Console, "x", "u", std::nullopt, 3}), "[log] x (u)");
}

TEST(CollectedRecords, JsonFormsWriteEveryKeyAndNullForAbsentValues) {
  EXPECT_EQ(*json::to_compact(ConsoleEntry{ConsoleLevel::Warning, ConsoleSource::Security, "t", std::nullopt,
                                           std::nullopt, std::nullopt}),
            R"({"level":"warning","source":"security","text":"t","url":null,"line":null,"column":null})");
  EXPECT_EQ(*json::to_compact(JsErrorEntry{"m", std::nullopt, "u", 1, 2}),
            R"({"message":"m","stack":null,"url":"u","line":1,"column":2})");
  EXPECT_EQ(*json::to_compact(RequestEntry{"a", "GET", "Script", std::nullopt, std::nullopt, true, std::nullopt, false,
                                           std::nullopt, std::nullopt}),
            R"({"url":"a","method":"GET","resource_type":"Script","status":null,"mime_type":null,"blocked":true,)"
            R"("failed":null,"from_cache":false,"encoded_bytes":null,"document_url":null})");
  EXPECT_EQ(*json::to_compact(LoadTimings{1, 2, 3, 4}),
            R"({"navigation_ms":1,"load_ms":2,"wait_ms":3,"total_ms":4})");
}

TEST(PerfMetrics, FromVitalsAndRequests) {
  CollectedPage page;
  EXPECT_FALSE(collect::perf_metrics(page));
  page.vitals = *json::parse(R"({"error": null})");
  EXPECT_FALSE(collect::perf_metrics(page));
  page.vitals = *json::parse(R"({"lcp_ms": 2400, "cls": 0, "fcp_ms": 2400.5, "tbt_ms": -1, "lcp_element": "img"})");
  page.requests = {{"a", "GET", "Script", 200, {}, false, {}, false, 100, {}},
                   {"b", "GET", "script", 200, {}, false, {}, false, 10, {}},
                   {"c", "GET", "Image", 200, {}, true, {}, false, 5000, {}},
                   {"d", "GET", "Stylesheet", {}, {}, false, std::string("net::ERR"), false, 7, {}}};
  page.throttled = true;
  auto m = *collect::perf_metrics(page);
  EXPECT_EQ(m.lcp_ms, 2400u);
  EXPECT_EQ(m.cls, 0.0);
  EXPECT_FALSE(m.fcp_ms);
  EXPECT_FALSE(m.tbt_ms);
  EXPECT_EQ(m.lcp_element, "img");
  EXPECT_EQ(m.request_count, 2u);
  EXPECT_EQ(m.transfer_bytes, 110u);
  EXPECT_EQ(m.js_bytes, 100u);
  EXPECT_EQ(m.img_bytes, 0u);
  EXPECT_TRUE(m.throttled);
  // Only what the page had loaded when it was measured.
  page.measured_requests = 1;
  EXPECT_EQ(collect::perf_metrics(page)->request_count, 1u);
  EXPECT_EQ(collect::perf_metrics(page)->transfer_bytes, 100u);
}

TEST(AxeViolation, AnyShapeReadsWithDefaults) {
  auto read = [](const char* text) { return axe::violation_from_json(*json::parse(text)); };
  auto full = read(R"({"id":"image-alt","impact":"critical","help":"h","helpUrl":"u","tags":["wcag2a",3,"x"],)"
                   R"("nodes":[{},{},{}]})");
  EXPECT_EQ(full, (core::AxeViolation{"image-alt", "critical", "h", "u", {"wcag2a", "x"}, 3}));
  // Without an impact, or with one that is no text: minor.
  EXPECT_EQ(read(R"({"id":"a"})"), (core::AxeViolation{"a", "minor", "", "", {}, 0}));
  EXPECT_EQ(read(R"({"id":"a","impact":null,"tags":"wcag","nodes":{}})"), (core::AxeViolation{"a", "minor", "", "", {}, 0}));
  EXPECT_EQ(read("[1]"), (core::AxeViolation{"", "minor", "", "", {}, 0}));
  // The elements are cut to 50 in the page; the count is of all of them.
  EXPECT_EQ(read(R"({"id":"a","nodes":[{},{}],"node_count":80})").nodes, 80u);
  EXPECT_EQ(read(R"({"id":"a","nodes":[{},{}],"node_count":-1})").nodes, 2u);
}

}  // namespace
}  // namespace brinvalk::render
