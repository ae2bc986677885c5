// Background loads whose answer replaces what a screen shows, over the live
// backend: a load asked for later is shown even when an earlier one ends
// last. The earlier one is held by the backend until the test lets it go.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

#include "../backend/backend_fixture.hpp"
#include "forwarding_backend.hpp"
#include "gate.hpp"
#include "screen_fixture.hpp"
#include "screens/compare/compare_screen.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/history/history_model.hpp"
#include "screens/history/history_screen.hpp"
#include "screens/plugins/plugins_screen.hpp"
#include "screens/serp/serp_model.hpp"
#include "screens/serp/serp_screen.hpp"
#include "shell/shell_fixture.hpp"
#include "ui/choice_button.hpp"

namespace brinvalk::desktop::screens {
namespace {

using app::ScreenId;
using backend::testing::TempDir;
using testing::wait_until;

// The next call of each armed kind answers what it read when it was made,
// once the test releases the gate.
class HeldBackend : public backend::testing::ForwardingBackend {
 public:
  enum Call : unsigned {
    Open = 1,
    CrawlConfig = 2,
    History = 4,
    PageRows = 8,
    BotSummaries = 16,
    ImportStats = 32,
    Plugins = 64,
  };
  using ForwardingBackend::ForwardingBackend;

  // After a release, arming again holds the next calls anew.
  void arm(unsigned calls) {
    if (released_) gate_ = std::make_unique<backend::testing::Gate>();
    released_ = false;
    holding_ = 0;
    armed_ |= calls;
  }
  void release() {
    released_ = true;
    gate_->release();
  }
  // Held calls made and waiting.
  int held() const { return holding_; }
  bool holding() const { return holding_ > 0; }
  std::atomic<int> opens_returned{0};

  backend::Done open_stored_crawl(std::string path) override {
    hold(Call::Open);
    auto done = ForwardingBackend::open_stored_crawl(std::move(path));
    ++opens_returned;
    return done;
  }
  std::optional<std::pair<std::string, backend::CrawlConfig>> current_crawl_config() override {
    auto config = ForwardingBackend::current_crawl_config();
    hold(Call::CrawlConfig);
    return config;
  }
  std::vector<backend::CrawlHistoryRow> crawl_history() override {
    auto rows = ForwardingBackend::crawl_history();
    hold(Call::History);
    return rows;
  }
  std::vector<backend::BotTotal> bot_summaries() override {
    auto bots = ForwardingBackend::bot_summaries();
    hold(Call::BotSummaries);
    return bots;
  }
  backend::ImportStats import_source_stats() override {
    auto stats = ForwardingBackend::import_source_stats();
    hold(Call::ImportStats);
    return stats;
  }
  std::vector<backend::PluginRow> list_plugins() override {
    auto rows = ForwardingBackend::list_plugins();
    hold(Call::Plugins);
    return rows;
  }
  backend::PageRowsResult page_rows(const backend::TableQuery& query, std::uint64_t offset,
                                    std::uint64_t limit) override {
    auto rows = ForwardingBackend::page_rows(query, offset, limit);
    hold(Call::PageRows);
    return rows;
  }

 private:
  void hold(Call call) {
    if ((armed_.fetch_and(~unsigned(call)) & call) == 0) return;
    ++holding_;
    gate_->wait();
  }
  std::atomic<unsigned> armed_{0};
  std::atomic<int> holding_{0};
  std::unique_ptr<backend::testing::Gate> gate_ = std::make_unique<backend::testing::Gate>();
  bool released_ = false;
};

class ShownLoadsTest : public ::testing::Test {
 protected:
  using Call = HeldBackend::Call;
  void SetUp() override {
    backend_ = backend::testing::open_backend(dir_.path(), true);
    ASSERT_TRUE(backend_);
    backend::testing::serve_site(server_);
    held_ = std::make_shared<HeldBackend>(backend_);
  }
  void TearDown() override {
    held_->release();  // a test that failed early may hold one
    window_.reset();
    if (backend_ && backend::is_active(backend_->crawl_state())) backend_->stop_crawl();
    backend::testing::wait_settled(*backend_);
  }

  void crawl() {
    ASSERT_TRUE(backend_->start_crawl(backend::testing::site_config(server_)));
    ASSERT_EQ(backend::testing::wait_settled(*backend_), backend::CrawlState::Finished);
  }

  template <class Screen>
  Screen* open(ScreenId id) {
    if (!window_) {
      window_ = std::make_unique<app::BrinvalkApp>(held_, nullptr);
      window_->resize(1480, 920);
      window_->show();
    }
    window_->show_screen(id);
    return dynamic_cast<Screen*>(window_->screen(id));
  }

  // Runs the background work and the answers it posts until both are done:
  // each round ends the work under way and applies what it answered.
  static void settle() {
    for (int round = 0; round < 8; ++round) {
      QThreadPool::globalInstance()->waitForDone();
      QCoreApplication::processEvents();
    }
  }

  TempDir dir_;
  testkit::HttpServer server_;
  std::shared_ptr<backend::ServiceBackend> backend_;
  std::shared_ptr<HeldBackend> held_;
  std::unique_ptr<app::BrinvalkApp> window_;
};

// The window gets the real crawl screen, and later windows what they had.
struct RealCrawlScreen {
  app::ScreenFactory saved = app::screen_factories()[static_cast<std::size_t>(ScreenId::Crawl)];
  RealCrawlScreen() { crawl::register_crawl_screen(); }
  ~RealCrawlScreen() { app::screen_factories()[static_cast<std::size_t>(ScreenId::Crawl)] = saved; }
};

// Another crawl opened while the crawl screen's check of the open crawl
// runs: the check asked for after it decides what is shown.
TEST_F(ShownLoadsTest, CrawlScreenShowsTheCrawlItsLastCheckFound) {
  crawl();
  crawl();
  RealCrawlScreen real_crawl_screen;
  auto* screen = open<crawl::CrawlScreen>(ScreenId::Crawl);
  const auto newer = backend_->current_crawl_id();
  settle();
  ASSERT_EQ(screen->state().crawl_id, newer);
  const auto older = backend_->crawl_history()[1];
  ASSERT_NE(older.id, *newer);

  held_->arm(Call::CrawlConfig);
  screen->activated();  // reads the newer crawl and answers last
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  ASSERT_TRUE(backend_->open_stored_crawl(older.path));
  screen->activated();
  const bool parted =
      wait_until([&] { return screen->open_check_waiting() || screen->state().crawl_id == older.id; });
  held_->release();
  ASSERT_TRUE(parted);
  settle();
  EXPECT_EQ(backend_->current_crawl_id(), older.id);
  EXPECT_EQ(screen->state().crawl_id, older.id);
}

// The open crawl closed (History deleted it) while the screen's check of it
// runs: the overview, which reads the open crawl too, answering first does
// not hide the close, and the detail of its row goes.
TEST_F(ShownLoadsTest, CrawlClosedWhileItsCheckRunsLeavesNoDetailOfIt) {
  using Phase = crawl::detail::DetailPanelState::Phase;
  crawl();
  RealCrawlScreen real_crawl_screen;
  auto* screen = open<crawl::CrawlScreen>(ScreenId::Crawl);
  ASSERT_TRUE(wait_until([&] {
    screen->refresh();
    return screen->detail_panel()->state().phase == Phase::Loaded;
  }));
  settle();

  held_->arm(Call::CrawlConfig);
  backend_->close_crawl();
  screen->activated();
  ASSERT_TRUE(wait_until([&] { return held_->holding() && screen->state().filter_counts.empty(); }));
  held_->release();
  settle();
  EXPECT_EQ(screen->detail_panel()->state().phase, Phase::None);
}

// A crawl started while an open from History still loads: the open's answer
// does not put its crawl over the running one.
TEST_F(ShownLoadsTest, CrawlStartedWhileAnOpenLoadsStaysShown) {
  crawl();
  RealCrawlScreen real_crawl_screen;
  auto* history = open<history::HistoryScreen>(ScreenId::History);
  settle();
  ASSERT_EQ(history->model()->rowCount(), 1);
  const auto stored = history->model()->entries()[0];

  held_->arm(Call::Open);
  history->open_crawl(stored.path, false);
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  window_->show_screen(ScreenId::Crawl);
  auto* screen = dynamic_cast<crawl::CrawlScreen*>(window_->screen(ScreenId::Crawl));
  ASSERT_NE(screen, nullptr);
  screen->set_start_url(server_.url("/"));
  screen->start_crawl_from_input();
  // The start waits its turn or has been applied.
  const bool parted = wait_until([&] {
    return history->open_waiting() || (!screen->state().start_pending && screen->state().crawl_id != stored.id);
  });
  held_->release();
  ASSERT_TRUE(parted);
  ASSERT_TRUE(wait_until([&] { return held_->opens_returned == 1; }));
  settle();
  const auto shown = backend_->current_crawl_id();
  ASSERT_TRUE(shown.has_value());
  EXPECT_NE(*shown, stored.id);  // the started crawl is the open one
  EXPECT_EQ(screen->state().crawl_id, shown);
  EXPECT_FALSE(screen->state().start_pending);
  EXPECT_EQ(backend_->crawl_history().size(), 2u);
}

// A new crawl begun while an open from History still loads: the window
// stays without a crawl.
TEST_F(ShownLoadsTest, NewCrawlBegunWhileAnOpenLoadsStaysEmpty) {
  crawl();
  backend_->close_crawl();
  RealCrawlScreen real_crawl_screen;
  auto* history = open<history::HistoryScreen>(ScreenId::History);
  settle();
  ASSERT_EQ(history->model()->rowCount(), 1);

  held_->arm(Call::Open);
  history->open_crawl(history->model()->entries()[0].path, false);
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  window_->new_crawl();
  const bool parted = wait_until([&] { return history->open_waiting() || window_->active_screen() == ScreenId::Crawl; });
  held_->release();
  ASSERT_TRUE(parted);
  ASSERT_TRUE(wait_until([&] { return held_->opens_returned == 1; }));
  settle();
  EXPECT_EQ(backend_->current_crawl_id(), std::nullopt);
  auto* screen = dynamic_cast<crawl::CrawlScreen*>(window_->screen(ScreenId::Crawl));
  EXPECT_EQ(screen->state().crawl_id, std::nullopt);
}

// A start that waits for an open and is overtaken by another open before it
// begins: no crawl starts, the last crawl chosen is shown, and the start
// button is free again.
TEST_F(ShownLoadsTest, StartOvertakenByAnotherOpenEndsItsStartingState) {
  crawl();
  crawl();
  RealCrawlScreen real_crawl_screen;
  auto* history = open<history::HistoryScreen>(ScreenId::History);
  settle();
  ASSERT_EQ(history->model()->rowCount(), 2);
  const auto rows = history->model()->entries();
  window_->show_screen(ScreenId::Crawl);
  auto* screen = dynamic_cast<crawl::CrawlScreen*>(window_->screen(ScreenId::Crawl));
  settle();

  held_->arm(Call::Open);
  history->open_crawl(rows[0].path, false);
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  screen->set_start_url(server_.url("/"));
  screen->start_crawl_from_input();
  ASSERT_TRUE(history->open_waiting());
  history->open_crawl(rows[1].path, false);
  EXPECT_FALSE(screen->state().start_pending);
  held_->release();
  ASSERT_TRUE(wait_until([&] { return held_->opens_returned == 2; }));
  settle();
  EXPECT_EQ(backend_->current_crawl_id(), rows[1].id);
  EXPECT_EQ(screen->state().crawl_id, rows[1].id);
  EXPECT_EQ(backend_->crawl_history().size(), 2u);
}

// Another crawl opened while the bots of the crawl before still load: the
// panel shows the second crawl's, not the first's none. A source deleted
// while the imported sources load: the source is gone from the view.
TEST_F(ShownLoadsTest, CrawlScreenShowsTheBotsAndSourcesOfItsLastLoad) {
  crawl();
  const auto plain = backend_->crawl_history()[0];
  crawl();
  const auto logged = backend_->crawl_history()[0];
  ASSERT_EQ(backend_->current_crawl_id(), logged.id);
  const auto log = dir_.path() / "access.log";
  std::ofstream(log) << "66.249.66.1 - - [02/Jan/2027:09:00:00 +0000] \"GET / HTTP/1.1\" 200 123 \"-\" "
                        "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"\n";
  ASSERT_TRUE(backend_->import_server_logs({log.string()}, std::nullopt, {}, {}, {}));
  const auto csv = dir_.path() / "views.csv";
  std::ofstream(csv) << "url,views\n" << server_.url("/") << ",5\n";
  ASSERT_TRUE(backend_->run_data_import(csv.string(), "views", 0, std::nullopt));
  const auto bots = backend_->bot_summaries();
  ASSERT_FALSE(bots.empty());
  ASSERT_EQ(backend_->import_source_stats().sources, 1u);
  RealCrawlScreen real_crawl_screen;
  auto* screen = open<crawl::CrawlScreen>(ScreenId::Crawl);
  settle();
  ASSERT_EQ(screen->state().crawl_id, logged.id);

  ASSERT_TRUE(backend_->open_stored_crawl(plain.path));
  held_->arm(Call::BotSummaries);
  screen->activated();  // reads the plain crawl's bots, none, which answer last
  // Until the screen has taken the plain crawl in, the logged crawl's bots
  // loaded at first would pass for the second crawl's answer below.
  ASSERT_TRUE(wait_until([&] { return held_->holding() && screen->state().crawl_id == plain.id; }));
  ASSERT_TRUE(backend_->open_stored_crawl(logged.path));
  screen->activated();
  const bool parted =
      wait_until([&] { return screen->state().crawl_id == logged.id && screen->state().bot_summaries_loaded; });
  held_->release();
  ASSERT_TRUE(parted);
  settle();
  EXPECT_EQ(screen->state().crawl_id, logged.id);
  EXPECT_EQ(screen->state().bot_summaries.size(), bots.size());
  EXPECT_TRUE(screen->state().has_log_data);

  ASSERT_EQ(screen->state().import_stats.sources, 1u);
  held_->arm(Call::ImportStats);
  screen->show_imported_view();  // reads the source, which answers last
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  backend_->delete_import_source("views");
  screen->show_imported_view();
  const bool sources_parted =
      wait_until([&] { return screen->import_load_waiting() || screen->state().import_stats.sources == 0; });
  held_->release();
  ASSERT_TRUE(sources_parted);
  settle();
  EXPECT_EQ(screen->state().import_stats.sources, 0u);
}

// A crawl deleted while Compare's list loads: the reload asked for after the
// delete is the list shown, and a pair handed over to a dropped answer is
// still compared.
TEST_F(ShownLoadsTest, CompareShowsTheListOfItsLastReload) {
  crawl();
  crawl();
  crawl();
  auto* screen = open<compare::CompareScreen>(ScreenId::Compare);
  auto* picker = window_->findChild<ui::ChoiceButton*>("cmp-a");
  settle();
  ASSERT_EQ(picker->entries().size(), 3);
  const auto rows = backend_->crawl_history();

  const auto stem = [](const std::string& path) { return std::filesystem::path(path).stem().string(); };
  ASSERT_TRUE(backend_->set_compare_pair(stem(rows[1].path), stem(rows[0].path)));
  held_->arm(Call::History);
  screen->reload_crawls();  // takes the pair and answers last
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  ASSERT_TRUE(backend_->delete_crawl(rows[2].path));
  screen->reload_crawls();
  const bool parted = wait_until([&] { return screen->reload_waiting() || picker->entries().size() == 2; });
  held_->release();
  ASSERT_TRUE(parted);
  settle();
  EXPECT_EQ(picker->entries().size(), 2);
  ASSERT_TRUE(wait_until([&] { return !screen->running(); }));
  ASSERT_TRUE(screen->result().has_value());
  EXPECT_EQ(screen->baseline(), 1u);
  EXPECT_EQ(screen->current(), 0u);
}

// History shown again while its list loads, after a crawl was deleted
// elsewhere: the list is read again once the running load ends.
TEST_F(ShownLoadsTest, HistoryShowsTheListOfItsLastReload) {
  crawl();
  crawl();
  auto* screen = open<history::HistoryScreen>(ScreenId::History);
  settle();
  ASSERT_EQ(screen->model()->rowCount(), 2);
  const auto rows = backend_->crawl_history();

  held_->arm(Call::History);
  screen->reload_history();
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  ASSERT_TRUE(backend_->delete_crawl(rows[1].path));
  window_->show_screen(ScreenId::History);
  held_->release();
  settle();
  ASSERT_EQ(screen->model()->rowCount(), 1);
  EXPECT_EQ(screen->model()->entries()[0].path, rows[0].path);
  EXPECT_FALSE(screen->loading());
}

// SERP's page list, loaded again after the crawl was closed while the
// previous load ran: the closed crawl's pages are not shown.
TEST_F(ShownLoadsTest, SerpShowsThePagesOfItsLastLoad) {
  crawl();
  auto* screen = open<serp::SerpScreen>(ScreenId::Serp);
  settle();
  ASSERT_GT(screen->model()->rowCount(), 0);

  held_->arm(Call::PageRows);
  window_->show_screen(ScreenId::Serp);
  ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
  backend_->close_crawl();
  window_->show_screen(ScreenId::Serp);
  const bool parted = wait_until([&] { return screen->load_waiting() || screen->model()->rowCount() == 0; });
  held_->release();
  ASSERT_TRUE(parted);
  settle();
  EXPECT_EQ(screen->model()->rowCount(), 0);
}

// A plugin switched off while the list read on show, or a reload's, still
// runs: the list shown is the one after the switch, as the setting is.
TEST_F(ShownLoadsTest, PluginsShowTheSwitchMadeWhileTheListLoads) {
  auto* screen = open<plugins::PluginsScreen>(ScreenId::Plugins);
  settle();
  const auto enabled = [&](const std::string& id) {
    for (const auto& p : screen->plugins())
      if (p.id == id) return p.enabled;
    ADD_FAILURE() << id << " is not listed";
    return false;
  };
  const auto stored = [&](const std::string& id) {
    for (const auto& p : backend_->list_plugins())
      if (p.id == id) return p.enabled;
    ADD_FAILURE() << id << " is not stored";
    return false;
  };
  const std::pair<const char*, std::function<void()>> loads[] = {
      {"shown again", [&] { window_->show_screen(ScreenId::Plugins); }},
      {"reload", [&] { screen->reload_plugins(); }},
  };
  for (const auto& [name, load] : loads) {
    SCOPED_TRACE(name);
    screen->toggle_plugin("eeat", true);  // each case begins with it on, shown and stored
    settle();
    ASSERT_TRUE(enabled("eeat"));
    held_->arm(Call::Plugins);
    load();
    ASSERT_TRUE(wait_until([&] { return held_->holding(); }));
    screen->toggle_plugin("eeat", false);
    const bool parted = wait_until([&] { return screen->list_waiting() || !enabled("eeat"); });
    held_->release();
    ASSERT_TRUE(parted);
    settle();
    EXPECT_FALSE(enabled("eeat"));
    EXPECT_FALSE(stored("eeat"));
  }
}

}  // namespace
}  // namespace brinvalk::desktop::screens
