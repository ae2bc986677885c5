// The crawl screen with its URL detail panel and Import menu, offscreen on
// the demo backend.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "../shell/shell_fixture.hpp"
#include "backend/demo/demo_backend.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/filter_bar.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "ui/choice_button.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using Phase = detail::DetailPanelState::Phase;
using testing::wait_until;

struct Fixture {
  backend::BackendHandle backend = backend::demo::new_demo_backend();
  app::testing::ScriptedPicker picker;
  std::unique_ptr<CrawlScreen> screen;
  Fixture() {
    screen = std::make_unique<CrawlScreen>(app::ScreenId::Crawl, backend, nullptr);
    screen->set_file_picker(&picker);
    screen->resize(1400, 900);
    screen->show();
    screen->activated();
  }
  ~Fixture() { screen.reset(); }
  const detail::DetailPanelState& detail() const { return screen->detail_panel()->state(); }
  tables::PagedTableView* pages_view() const {
    return screen->findChild<tables::PagedTable*>("pages-table")->view();
  }
  std::string row_url(int row) const { return *pages_view()->paged_model()->row_target(row).url; }
  // The shell's tick: the first row comes once the table has it.
  bool tick_until_loaded() {
    return wait_until([&] {
      screen->refresh();
      return detail().phase == Phase::Loaded;
    });
  }
};

TEST(CrawlDetail, FirstRowOpensARowClickReplacesItAndATabSwitchDropsIt) {
  Fixture f;
  EXPECT_EQ(f.detail().phase, Phase::None);
  ASSERT_TRUE(f.tick_until_loaded());
  EXPECT_EQ(f.detail().url, f.row_url(0));
  EXPECT_EQ(f.screen->state().selected_row, 0);

  f.pages_view()->selectRow(2);
  EXPECT_EQ(f.detail().url, f.row_url(2));
  ASSERT_TRUE(wait_until([&] { return f.detail().phase == Phase::Loaded; }));
  EXPECT_EQ(f.detail().loaded->detail.record.url, f.row_url(2));

  f.screen->select_results_tab(core::TabId::External, "external.all");
  EXPECT_EQ(f.detail().phase, Phase::None);
  EXPECT_FALSE(f.screen->state().selected_row);
  ASSERT_TRUE(f.tick_until_loaded());
  EXPECT_EQ(f.detail().url, f.row_url(0));

  f.screen->findChild<QToolButton*>("panel-bottom")->click();
  EXPECT_FALSE(f.screen->detail_panel()->isVisible());
}

TEST(CrawlDetail, FixWithAiSavesTheBriefOfTheShownUrl) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  const auto path = std::filesystem::temp_directory_path() / ("brinvalk-fix-" + std::to_string(::getpid()) + ".md");
  f.picker.file = path.string();
  auto* fix = f.screen->findChild<QPushButton*>("fix-ai");
  ASSERT_TRUE(fix);
  fix->click();
  const std::string saved = "Findings saved to " + path.string();
  ASSERT_TRUE(wait_until([&] { return testing::has_notice(f.screen.get(), ui::NotificationKind::Success, saved); }));
  EXPECT_EQ(f.picker.suggested_name, "brinvalk-fix-findings.md");
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_FALSE(first.empty());
  std::filesystem::remove(path);

  f.picker.file = "/nonexistent-folder/fix.md";
  fix->click();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& n : testing::notices(f.screen.get()))
      if (n.kind == ui::NotificationKind::Error && n.text.starts_with("Could not save the findings: ")) return true;
    return false;
  }));
}

TEST(CrawlDetail, ImportMenuOpensTheTwoDialogs) {
  Fixture f;
  auto* import = f.screen->findChild<QToolButton*>("import");
  ASSERT_TRUE(import && import->menu());
  Q_EMIT import->menu()->aboutToShow();  // the entries are filled as the menu opens
  const auto actions = import->menu()->actions();
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Import data (Search Console, GA4, backlinks)…");
  EXPECT_EQ(actions[1]->text(), "Import server logs…");
  const auto open_dialogs = [&] {
    int n = 0;
    for (auto* d : f.screen->findChildren<QDialog*>()) n += d->isVisible();
    return n;
  };
  actions[0]->trigger();
  EXPECT_EQ(open_dialogs(), 1);
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::ImportLogs));
  EXPECT_EQ(open_dialogs(), 2);
}

TEST(CrawlDetail, FocusSearchShowsTheBarAndNewCrawlEmptiesTheScreen) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  f.screen->findChild<QToolButton*>("toggle-filters")->click();
  EXPECT_FALSE(f.screen->state().show_filters);
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::FocusSearch));
  EXPECT_TRUE(f.screen->state().show_filters);
  EXPECT_TRUE(wait_until([&] { return f.screen->findChild<QLineEdit*>("search")->hasFocus(); }));

  f.screen->findChild<QLineEdit*>("url-input")->setText("https://example.com/");
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::NewCrawl));
  EXPECT_TRUE(f.screen->findChild<QLineEdit*>("url-input")->text().isEmpty());
  EXPECT_EQ(f.detail().phase, Phase::None);
}

TEST(CrawlDetail, ScreenshotStepsSelectARowAndADetailTab) {
  Fixture f;
  ASSERT_TRUE(wait_until([&] { return f.pages_view()->paged_model()->cached_rows() > 3; }));
  EXPECT_TRUE(f.screen->stage("dtab", "9"));
  EXPECT_TRUE(f.screen->stage("select", "3"));
  EXPECT_EQ(f.detail().url, f.row_url(3));
  EXPECT_EQ(f.detail().tab, detail::DetailTab::Source);
  EXPECT_TRUE(f.screen->stage("select", "999999"));  // not loaded: nothing opens
  EXPECT_EQ(f.detail().url, f.row_url(3));
  EXPECT_TRUE(f.screen->stage("tab", "response_codes"));
  EXPECT_EQ(f.screen->state().tab, core::TabId::ResponseCodes);
  EXPECT_FALSE(f.screen->stage("no-such-step", ""));
}

TEST(CrawlToolbar, HiddenFilterDotFollowsTheActiveTable) {
  struct Case {
    const char* name;
    std::function<void(CrawlScreenState&)> set;
    SideFilters filters;
    bool dot;
  };
  const std::vector<Case> cases{
      {"bar shown", [](auto& s) { s.show_filters = true; s.filter_id = "internal.html"; }, {}, false},
      {"pages, whole tab", [](auto&) {}, {}, false},
      {"pages, a filter", [](auto& s) { s.filter_id = "internal.html"; }, {}, true},
      {"pages, a search", [](auto& s) { s.search_text = "x"; }, {}, true},
      {"broken, a status", [](auto& s) { s.show_view(kBrokenTab); }, {3, 0, 0}, true},
      {"broken, all", [](auto& s) { s.show_view(kBrokenTab); }, {}, false},
      {"opportunities, a filter elsewhere", [](auto& s) { s.show_view(kOpportunitiesTab); }, {3, 1, 1, "googlebot"}, false},
      {"imported, a search only", [](auto& s) { s.show_view(kImportedTab); s.search_text = "x"; }, {}, false},
      {"imported, matched", [](auto& s) { s.show_view(kImportedTab); }, {0, 1, 0}, true},
      {"bot hits, one bot", [](auto& s) { s.show_view(kBotHitsTab); }, {0, 0, 0, "googlebot"}, true},
      {"bot hits, a search only", [](auto& s) { s.show_view(kBotHitsTab); s.search_text = "x"; }, {}, false},
  };
  for (const auto& c : cases) {
    CrawlScreenState s;
    s.show_filters = false;
    c.set(s);
    EXPECT_EQ(hidden_filter_active(s, c.filters), c.dot) << c.name;
  }

  Fixture f;
  ASSERT_TRUE(wait_until([&] { return f.screen->state().has_crawl_rows(); }));
  f.screen->select_results_tab(core::TabId::Internal, "internal.html");
  auto* toggle = f.screen->findChild<QToolButton*>("toggle-filters");
  auto* dot = f.screen->findChild<QWidget*>("filters-hidden-dot");
  EXPECT_FALSE(dot->isVisible());
  toggle->click();
  EXPECT_TRUE(dot->isVisible());
  EXPECT_TRUE(toggle->toolTip().startsWith("The filter bar is hidden"));
}

TEST(CrawlToolbar, BotAndSourceChoosersNarrowTheirTables) {
  Fixture f;
  f.screen->show_bot_hits_view(0);
  auto* bot = f.screen->findChild<ui::ChoiceButton*>("logs-bot");
  ASSERT_TRUE(bot);
  ASSERT_TRUE(wait_until([&] { return bot->isVisible() && bot->entries().size() > 1; }));
  EXPECT_EQ(bot->text(), "All bots");
  Q_EMIT bot->chosen(1);
  const auto* bots = f.screen->findChild<tables::BotHitsModel*>();
  ASSERT_TRUE(bots && bots->query().bot);
  EXPECT_NE(bot->text(), "All bots");
  EXPECT_FALSE(f.screen->findChild<QToolButton*>("imported-source")->isVisible());

  f.screen->show_imported_view();
  auto* source = f.screen->findChild<ui::ChoiceButton*>("imported-source");
  ASSERT_TRUE(wait_until([&] { return source->isVisible() && source->entries().size() > 1; }));
  EXPECT_NE(source->text(), "All sources");  // the first source is shown
  Q_EMIT source->chosen(0);
  EXPECT_FALSE(f.screen->findChild<tables::ImportedModel*>()->source());
  EXPECT_EQ(source->text(), "All sources");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
