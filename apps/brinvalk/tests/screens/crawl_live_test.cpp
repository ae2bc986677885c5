// The crawl screen end to end on the live backend: a crawl of a loopback
// site started from the URL bar, its counts, health and a row's detail, then
// the stored crawl opened again from history.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include "../backend/backend_fixture.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "ui_thread_check_backend.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using backend::testing::TempDir;
using Phase = detail::DetailPanelState::Phase;
using testing::wait_until;

TEST(CrawlLive, StartFromTheUrlBarFillsCountsAndDetailThenReopensFromHistory) {
  TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  auto backend = std::make_shared<backend::testing::UiThreadCheckingBackend>(live);
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  const std::string start = server.url("/");
  {
    CrawlScreen screen(app::ScreenId::Crawl, backend, nullptr);
    screen.resize(1400, 900);
    screen.show();
    screen.activated();
    auto* url = screen.findChild<QLineEdit*>("url-input");
    url->setText(QString::fromStdString(start));
    QTest::keyClick(url, Qt::Key_Return);
    ASSERT_TRUE(wait_until([&] { return screen.state().crawl_id.has_value(); }));
    ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
    // The window's tick, as the shell runs it: the state event once, as it
    // arrives (each one reloads the tables, so one every poll would keep
    // dropping the answer in flight), then the refresh.
    screen.apply_crawl_event({backend::CrawlEvent::State{live->crawl_state()}});
    ASSERT_TRUE(wait_until([&] {
      screen.refresh();
      const auto it = screen.state().filter_counts.find("internal.all");
      return it != screen.state().filter_counts.end() && it->second >= 3 && screen.state().summary &&
             screen.detail_panel()->state().phase == Phase::Loaded;
    }));
    const auto& d = screen.detail_panel()->state();
    EXPECT_TRUE(d.url.starts_with(server.url("")));
    EXPECT_EQ(d.loaded->detail.record.url, d.url);
    EXPECT_TRUE(screen.findChild<QWidget*>("url-details"));
    EXPECT_EQ(backend->ui_thread_calls(), std::set<std::string>{});
    live->close_crawl();
  }

  // History opens the stored crawl; the screen adopts it and its start URL.
  const auto history = live->crawl_history();
  ASSERT_FALSE(history.empty());
  ASSERT_TRUE(live->open_stored_crawl(history.front().path));
  CrawlScreen again(app::ScreenId::Crawl, backend, nullptr);
  again.show();
  again.activated();
  auto* url = again.findChild<QLineEdit*>("url-input");
  ASSERT_TRUE(wait_until([&] { return url->text() == QString::fromStdString(start); }));
  EXPECT_EQ(again.state().crawl_id, live->current_crawl_id());
  EXPECT_EQ(backend->ui_thread_calls(), std::set<std::string>{});
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
