// The crawl screen end to end on the live backend: a crawl of a loopback
// site started from the URL bar, its counts, health and a row's detail, then
// the stored crawl opened again from history.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <fstream>

#include "../backend/backend_fixture.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/detail/detail_texts.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "ui_thread_check_backend.hpp"
#include "brinvalk/testkit/closed_ports.hpp"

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


// A crawl whose start URL was refused has ended, failed: the detail's link
// figures are final, not a running crawl's "so far", live and once the crawl
// is opened again from History.
TEST(CrawlLive, AFailedCrawlsDetailShowsItsLinkFiguresAsFinal) {
  TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  testkit::ClosedPorts closed{1};
  auto config = core::default_crawl_config();
  const std::string start = "http://127.0.0.1:" + std::to_string(closed.ports[0]) + "/";
  config.start_urls = {start};
  ASSERT_TRUE(live->start_crawl(config));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Failed);
  const auto links_row = [&](CrawlScreen& screen) {
    screen.apply_crawl_event({backend::CrawlEvent::State{live->crawl_state()}});
    const auto& d = screen.detail_panel()->state();
    EXPECT_TRUE(wait_until([&] {
      screen.refresh();
      return d.phase == Phase::Loaded && d.url == start;
    }));
    if (!d.loaded) return std::string("(no detail)");
    for (const auto& row : detail::property_sections(d.loaded->detail).page)
      if (row.key == "Inlinks / outlinks") return row.value;
    return std::string("(no row)");
  };
  {
    CrawlScreen screen(app::ScreenId::Crawl, live, nullptr);
    screen.resize(1400, 900);
    screen.show();
    screen.activated();
    EXPECT_EQ(links_row(screen), "0 / 0 (0 external)");
    live->close_crawl();
  }
  const auto history = live->crawl_history();
  ASSERT_EQ(history.size(), 1u);
  ASSERT_TRUE(live->open_stored_crawl(history.front().path));
  CrawlScreen again(app::ScreenId::Crawl, live, nullptr);
  again.resize(1400, 900);
  again.show();
  again.activated();
  EXPECT_EQ(links_row(again), "0 / 0 (0 external)");
  live->shutdown();
}

// The Bots tab of a crawl with server logs, then a crawl without them: the
// panel falls back to Summary, which must show the second crawl's health
// and findings, not keep the first one's.
TEST(CrawlLive, SummaryShownInPlaceOfBotsFollowsTheOpenedCrawl) {
  TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  testkit::HttpServer with_logs, without;
  backend::testing::serve_site(with_logs);
  without.routes({{"/", testkit::Response::html("<html lang=\"en\"><head><title>Lone page</title></head>"
                                                "<body><h1>Lone</h1><p>One page.</p></body></html>")}});
  ASSERT_TRUE(live->start_crawl(backend::testing::site_config(with_logs)));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
  const auto log = dir.path() / "access.log";
  std::ofstream(log) << "66.249.66.1 - - [02/Jan/2027:09:00:00 +0000] \"GET / HTTP/1.1\" 200 123 \"-\" "
                        "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";
  ASSERT_TRUE(live->import_server_logs({log.string()}, std::nullopt, {}, {}, {}));
  const auto logged_health = live->health_summary();
  ASSERT_TRUE(live->start_crawl(backend::testing::site_config(without)));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
  const auto plain_health = live->health_summary();
  const auto plain_findings = live->findings_overview().rows.size();
  ASSERT_TRUE(plain_health && logged_health);
  const auto path_of = [&](const testkit::HttpServer& server) {
    for (const auto& row : live->crawl_history())
      if (row.start_url == server.url("/")) return row.path;
    return std::string();
  };
  ASSERT_NE(plain_health->pages, logged_health->pages);

  ASSERT_TRUE(live->open_stored_crawl(path_of(with_logs)));
  CrawlScreen screen(app::ScreenId::Crawl, live, nullptr);
  screen.resize(1400, 900);
  screen.show();
  screen.activated();
  screen.choose_right_tab(RightTab::Bots);
  ASSERT_TRUE(wait_until([&] { return screen.findChild<QWidget*>("bot-card0") != nullptr; }));
  ASSERT_TRUE(wait_until([&] { return screen.state().has_log_data; }));

  ASSERT_TRUE(live->open_stored_crawl(path_of(without)));
  screen.activated();
  EXPECT_TRUE(wait_until([&] {
    screen.refresh();
    const auto& s = screen.state();
    return !s.has_log_data && s.summary == plain_health && s.findings.rows.size() == plain_findings;
  }));
  EXPECT_EQ(screen.state().right_tab, RightTab::Bots);
  live->shutdown();
}

// A crawl opened while another's broken links are on show: the table and
// the detail picked from its first row must come from the opened crawl;
// once the crawl is closed, neither shows anything of it.
TEST(CrawlLive, OpeningAnotherCrawlDropsTheShownTablesRows) {
  TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  testkit::HttpServer broken_site, shop;
  backend::testing::serve_site(broken_site);
  backend::testing::serve_shop(shop);
  for (const auto* server : {&broken_site, &shop}) {
    ASSERT_TRUE(live->start_crawl(backend::testing::site_config(*server)));
    ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
  }
  const auto path_of = [&](const testkit::HttpServer& server) {
    for (const auto& row : live->crawl_history())
      if (row.start_url == server.url("/")) return row.path;
    return std::string();
  };
  ASSERT_TRUE(live->open_stored_crawl(path_of(broken_site)));
  CrawlScreen screen(app::ScreenId::Crawl, live, nullptr);
  screen.resize(1400, 900);
  screen.show();
  screen.activated();
  screen.update_broken_table(std::nullopt);
  auto* broken = screen.findChild<tables::PagedTable*>("broken-table")->view()->paged_model();
  ASSERT_TRUE(wait_until([&] {
    screen.refresh();
    return broken->total_rows() == 1 && screen.detail_panel()->state().phase == Phase::Loaded;
  }));

  ASSERT_TRUE(live->open_stored_crawl(path_of(shop)));
  screen.activated();
  ASSERT_TRUE(wait_until([&] {
    screen.refresh();
    return screen.state().crawl_id == live->current_crawl_id() && screen.state().broken_counts.total == 0 &&
           !broken->loading();
  }));
  for (int tick = 0; tick < 5; ++tick) {
    screen.refresh();
    QTest::qWait(20);
  }
  EXPECT_EQ(broken->total_rows(), 0u);
  EXPECT_FALSE(screen.detail_panel()->state().url.starts_with(broken_site.url("")));

  // Closed, as when History deletes the open crawl: nothing of it stays.
  ASSERT_TRUE(live->open_stored_crawl(path_of(broken_site)));
  screen.activated();
  ASSERT_TRUE(wait_until([&] {
    screen.refresh();
    return broken->total_rows() == 1 && screen.detail_panel()->state().phase == Phase::Loaded;
  }));
  live->close_crawl();
  screen.activated();
  // Till the screen's check has seen the close: the overview, empty at once,
  // may answer well before it.
  ASSERT_TRUE(wait_until([&] {
    screen.refresh();
    return screen.state().filter_counts.empty() && !broken->loading() &&
           screen.detail_panel()->state().phase == Phase::None;
  }));
  for (int tick = 0; tick < 5; ++tick) {
    screen.refresh();
    QTest::qWait(20);
  }
  EXPECT_EQ(broken->total_rows(), 0u);
  EXPECT_EQ(screen.detail_panel()->state().phase, Phase::None);
  live->shutdown();
}

// Server logs imported while the screen was away (through MCP, say) show
// in the Bot hits view once the screen is back, as its count already does.
TEST(CrawlLive, ReturningToTheScreenReloadsTheShownView) {
  TempDir dir;
  auto live = backend::testing::open_backend(dir.path());
  ASSERT_TRUE(live);
  testkit::HttpServer server;
  backend::testing::serve_site(server);
  ASSERT_TRUE(live->start_crawl(backend::testing::site_config(server)));
  ASSERT_EQ(backend::testing::wait_settled(*live), backend::CrawlState::Finished);
  CrawlScreen screen(app::ScreenId::Crawl, live, nullptr);
  screen.resize(1400, 900);
  screen.show();
  screen.activated();
  screen.show_bot_hits_view(255);
  auto* bots = screen.findChild<tables::PagedTable*>("bot-hits-table")->view()->paged_model();
  ASSERT_TRUE(wait_until([&] {
    screen.refresh();
    return screen.state().bot_summaries_loaded && !bots->loading();
  }));
  ASSERT_EQ(bots->total_rows(), 0u);

  const auto log = dir.path() / "access.log";
  std::ofstream(log) << "66.249.66.1 - - [02/Jan/2027:09:00:00 +0000] \"GET / HTTP/1.1\" 200 123 \"-\" "
                        "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";
  ASSERT_TRUE(live->import_server_logs({log.string()}, std::nullopt, {}, {}, {}));
  screen.activated();
  EXPECT_TRUE(wait_until([&] {
    screen.refresh();
    return bots->total_rows() == 1;
  }));
  live->shutdown();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
