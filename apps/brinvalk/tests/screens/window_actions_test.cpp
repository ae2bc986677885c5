// Main-window actions on the real screens: tab stepping and the AI pages keys
// act only where they belong.
#include <gtest/gtest.h>

#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

#include "app/brinvalk_app.hpp"
#include "screen_fixture.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/register.hpp"
#include "screens/config/config_form.hpp"
#include "screens/config/crawl_defaults.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "shell/shell_fixture.hpp"

namespace brinvalk::desktop::screens {
namespace {

using app::AppAction;
using app::ScreenId;

TEST(WindowActions, TabSteppingAndCardKeysActOnlyWhereTheyBelong) {
  const auto saved = app::screen_factories()[std::size_t(ScreenId::AiPages)];
  ai_pages::register_screen();
  auto w = app::testing::demo_window();
  app::screen_factories()[std::size_t(ScreenId::AiPages)] = saved;
  auto* ai = dynamic_cast<ai_pages::AiPagesScreen*>(w->screen(ScreenId::AiPages));
  ASSERT_NE(ai, nullptr);

  // On the history screen the keys do nothing.
  w->show_screen(ScreenId::History);
  const auto before = ai->cards_filter();
  w->dispatch(AppAction::NextTab);
  w->dispatch(AppAction::BuildCards);
  EXPECT_EQ(ai->cards_filter(), before);
  EXPECT_FALSE(ai->building());
  EXPECT_EQ(w->active_screen(), ScreenId::History);

  // The cards filter wraps both ways.
  w->show_screen(ScreenId::AiPages);
  ai->select_filter(5);
  w->dispatch(AppAction::NextTab);
  EXPECT_EQ(ai->cards_filter(), 0);
  w->dispatch(AppAction::PrevTab);
  EXPECT_EQ(ai->cards_filter(), 5);

  // Building cards needs the AI pages screen in front.
  w->show_screen(ScreenId::Crawl);
  w->dispatch(AppAction::BuildCards);
  EXPECT_FALSE(ai->building());
  w->show_screen(ScreenId::AiPages);
  w->dispatch(AppAction::BuildCards);
  EXPECT_TRUE(ai->building());
  EXPECT_TRUE(testing::wait_until([&] { return !ai->building(); }));

  // The first configuration section and the configuration entry do the same.
  for (auto action : {AppAction::ConfigSection0, AppAction::OpenConfig}) {
    w->show_screen(ScreenId::History);
    w->dispatch(action);
    EXPECT_EQ(w->active_screen(), ScreenId::Settings);
  }
}

// The crawl screen's mode menu says how its next crawl runs; the crawl
// defaults, which schedules copy, keep their own mode.
TEST(WindowActions, TheCrawlScreensModeStaysOutOfTheCrawlDefaults) {
  const auto saved = app::screen_factories()[std::size_t(ScreenId::Crawl)];
  crawl::register_crawl_screen();
  auto w = app::testing::demo_window();
  app::screen_factories()[std::size_t(ScreenId::Crawl)] = saved;
  auto* crawl = w->screen(ScreenId::Crawl);
  crawl->findChild<QToolButton*>("mode")->menu()->actions()[1]->trigger();  // URL list
  ASSERT_EQ(crawl->crawl_config()->mode, core::CrawlMode::List);
  w->dispatch(AppAction::OpenConfig);
  auto* panel = w->findChild<config::CrawlDefaultsPanel*>("crawl-defaults");
  ASSERT_TRUE(panel && panel->form());
  EXPECT_EQ(panel->form()->config().mode, core::CrawlMode::Site);
  QSignalSpy done(panel, &config::CrawlDefaultsPanel::apply_finished);
  panel->apply_button()->click();
  ASSERT_TRUE(testing::wait_until([&] { return done.count() == 1; }));
  EXPECT_EQ(w->backend()->settings_snapshot().default_config.mode, core::CrawlMode::Site);
  EXPECT_EQ(crawl->crawl_config()->mode, core::CrawlMode::List);
}

}  // namespace
}  // namespace brinvalk::desktop::screens
