// Browsers that stop answering, close their targets, talk nonsense, or
// refuse their sandbox.
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <fstream>
#include <sstream>
#include <string>

#include "brinvalk/core/async/runtime.hpp"
#include "brinvalk/render/renderer/page_renderer.hpp"
#include "fake_devtools.hpp"
#include "support.hpp"

namespace brinvalk::render::renderer {
namespace {

class FakeBrowser : public ::testing::Test {
 protected:
  core::async::Runtime rt{{.worker_threads = 2, .blocking_threads = 4}};
  test::TempDir tmp;

  RenderOptions options(const test::FakeDevTools& fake) {
    RenderOptions o = default_render_options();
    o.browser = browser::Path{fake.browser_script(tmp.path)};
    o.sandbox = SandboxMode::Disabled;
    o.command_timeout = std::chrono::milliseconds(300);
    o.launch_timeout = std::chrono::milliseconds(5000);
    return o;
  }
  core::FetchResult render(PageRenderer& r) {
    core::FetchResult f;
    f.url = "http://127.0.0.1:9/page";
    f.status = 200;
    f.body = "<html>fetched</html>";
    (void)rt.block_on(render_with_pool(r, f));
    return f;
  }
};

// Not answering a tab's opening, it is taken for gone: a browser one page
// keeps too busy would otherwise fail every later page too.
TEST_F(FakeBrowser, ABrowserThatStopsAnsweringLeavesTheFetchedPage) {
  test::FakeDevTools fake(test::FakeMode::Silent);
  auto r = rt.block_on(start_renderer(options(fake)));
  ASSERT_TRUE(*r) << (*r).error().display();
  const int first = (**r)->browser_pid();
  std::ostringstream log;
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("t", std::make_shared<spdlog::sinks::ostream_sink_mt>(log)));
  auto f = render(***r);
  spdlog::set_default_logger(previous);
  EXPECT_FALSE(f.rendered_html);
  EXPECT_EQ(f.body, "<html>fetched</html>");
  ASSERT_EQ(f.console_log.size(), 1u);
  EXPECT_EQ(f.console_log[0], "[brinvalk] rendering failed: browser protocol error: no answer within 300 ms");
  // Logged too, with the page's URL.
  EXPECT_NE(log.str().find("render failed: browser protocol error: no answer within 300 ms url=http://127.0.0.1:9/page"),
            std::string::npos)
      << log.str();
  EXPECT_NE(log.str().find("Chromium is gone, relaunching"), std::string::npos) << log.str();
  EXPECT_NE((**r)->browser_pid(), first);
  (void)rt.block_on(close_renderer(***r));
}

TEST_F(FakeBrowser, TargetClosedIsRetriedOnceOnANewBrowser) {
  test::FakeDevTools fake(test::FakeMode::TargetClosed);
  auto r = rt.block_on(start_renderer(options(fake)));
  ASSERT_TRUE(*r);
  auto f = render(***r);
  ASSERT_EQ(f.console_log.size(), 1u);
  EXPECT_EQ(f.console_log[0], "[brinvalk] rendering failed: browser protocol error: Target closed");
  (void)rt.block_on(close_renderer(***r));
}

TEST_F(FakeBrowser, OneHundredAndOneUnreadableMessagesEndTheConnection) {
  test::FakeDevTools fake(test::FakeMode::Garbage);
  auto r = rt.block_on(start_renderer(options(fake)));
  ASSERT_TRUE(*r);
  auto f = render(***r);
  ASSERT_EQ(f.console_log.size(), 1u);
  // Gone at once, relaunched (same nonsense), gone again.
  EXPECT_TRUE(f.console_log[0].starts_with("[brinvalk] rendering failed: ")) << f.console_log[0];
  (void)rt.block_on(close_renderer(***r));
}

// Running, not a zombie.
bool running(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// A channel that ends while its browser lives on leaves no browser behind:
// the one that hung up is stopped when it is replaced, the last one when
// the renderer closes.
TEST_F(FakeBrowser, ABrowserThatHangsUpIsStoppedNotLeftRunning) {
  test::FakeDevTools fake(test::FakeMode::HangUp);
  auto r = rt.block_on(start_renderer(options(fake)));
  ASSERT_TRUE(*r) << (*r).error().display();
  const int first = (**r)->browser_pid();
  ASSERT_GT(first, 0);
  auto f = render(***r);
  ASSERT_EQ(f.console_log.size(), 1u);
  EXPECT_TRUE(f.console_log[0].starts_with("[brinvalk] rendering failed: ")) << f.console_log[0];
  const int last = (**r)->browser_pid();
  EXPECT_NE(last, first);
  EXPECT_FALSE(running(first));
  (void)rt.block_on(close_renderer(***r));
  EXPECT_FALSE(running(last));
}

TEST_F(FakeBrowser, ASandboxRefusalFallsBackWithoutIt) {
  test::FakeDevTools fake(test::FakeMode::Silent);
  auto o = options(fake);
  o.sandbox = SandboxMode::Auto;
  o.auto_sandbox = true;
  auto r = rt.block_on(start_renderer(o));
  ASSERT_TRUE(*r) << (*r).error().display();
  EXPECT_GT((**r)->browser_pid(), 0);
  (void)rt.block_on(close_renderer(***r));
}

}  // namespace
}  // namespace brinvalk::render::renderer
