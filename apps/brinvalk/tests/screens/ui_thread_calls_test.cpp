// The whole window over the live backend, every screen shown in turn after
// a crawl: no screen reaches the service from the UI thread. What may run
// there only computes, or copies what the backend keeps.
#include <gtest/gtest.h>

#include <QTest>

#include "../backend/backend_fixture.hpp"
#include "app/brinvalk_app.hpp"
#include "ui_thread_check_backend.hpp"

namespace brinvalk::desktop::screens {
namespace {

TEST(UiThreadCalls, EveryScreenShownOverALiveCrawl) {
  backend::testing::TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  ASSERT_TRUE(live->start_crawl(backend::testing::site_config(server)));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
  auto checked = std::make_shared<backend::testing::UiThreadCheckingBackend>(live);
  {
    app::BrinvalkApp window(checked, nullptr);
    window.resize(1480, 920);
    window.show();
    QTest::qWait(300);
    for (std::size_t i = 0; i < app::kScreenCount; ++i) {
      window.show_screen(static_cast<app::ScreenId>(i));
      QTest::qWait(700);
    }
    const std::set<std::string> allowed{"take_event_receiver", "recent_urls", "serp_snippet",
                                        "settings_snapshot",   "schedules",   "current_crawl_id",
                                        "mcp_server_status"};
    for (const auto& call : checked->ui_thread_calls()) EXPECT_TRUE(allowed.contains(call)) << call;
  }
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens
