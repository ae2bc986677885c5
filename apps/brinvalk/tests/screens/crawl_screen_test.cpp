// The crawl screen offscreen on the demo backend: starting from the URL
// field, the toolbar following the crawl, the strips switching the table
// and showing counts.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QToolButton>

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "screen_fixture.hpp"
#include "brinvalk/analysis/catalogue.hpp"
#include "labels/numbers.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/filter_bar.hpp"
#include "screens/crawl/summary_tab.hpp"
#include "screens/crawl/tables/link_models.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"
#include "screen_fixture.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using core::TabId;

// Every test builds its own demo backend and a shown, activated screen on it, so no crawl, filter
// or tab choice carries over to the next test.
struct Fixture {
  backend::BackendHandle backend = backend::demo::new_demo_backend();
  std::unique_ptr<CrawlScreen> screen;
  // At the default 1400 px the right panel starts open, at the 900 px of the narrow-window test it
  // starts hidden. Tests that read the summary in that panel rely on the default.
  Fixture(int width = 1400) {
    screen = std::make_unique<CrawlScreen>(app::ScreenId::Crawl, backend, nullptr);
    screen->resize(width, 800);  // before it shows: the right panel follows the first width
    screen->show();
    screen->activated();
  }
  // The crawl is stopped while the screen still exists, and the screen goes before the fixture
  // lets go of its backend handle.
  ~Fixture() {
    backend->stop_crawl();
    screen.reset();
  }
  // Looks up by object name and class together: a widget of that name but another class is not
  // found and gives null. Tests that go on to use the pointer should assert it first.
  template <class T>
  T* find(const char* id) const {
    return screen->findChild<T*>(id);
  }
  // The page the results stack has on top. Tests compare its object name to see which table a tab
  // brought up.
  QWidget* shown_table() const { return find<QStackedWidget>("results")->currentWidget(); }
};

TEST(CrawlScreen, EnterTwiceStartsOneCrawlOfTheCompletedUrl) {
  Fixture f;
  // Counted as a difference, because the demo backend may already hold stored crawls.
  const auto before = f.backend->crawl_history().size();
  auto* url = f.find<QLineEdit>("url-input");
  ASSERT_TRUE(url);
  url->setText("example.com/path ");
  QTest::keyClick(url, Qt::Key_Return);
  // Checked right after the key press, with no wait: the pending flag, the label and the disabled
  // button must be set by the key press itself, since they are what holds off a second start.
  EXPECT_TRUE(f.screen->state().start_pending);
  EXPECT_EQ(f.find<QPushButton>("start")->text(), "Starting…");
  EXPECT_FALSE(f.find<QPushButton>("start")->isEnabled());
  // The second Return arrives while the first start is still pending. It must be dropped, so the
  // history below grows by exactly one.
  QTest::keyClick(url, Qt::Key_Return);
  ASSERT_TRUE(testing::wait_until([&] { return !f.screen->state().start_pending; }));
  EXPECT_EQ(f.backend->crawl_history().size(), before + 1);
  const auto config = f.backend->current_crawl_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->second.start_urls, std::vector<std::string>{"https://example.com/path"});
  EXPECT_EQ(config->second.mode, core::CrawlMode::Site);
  EXPECT_TRUE(f.screen->state().crawl_id);
}

// List mode splits the field at white space and completes nothing, unlike a site crawl, where a
// missing scheme is added.
TEST(CrawlScreen, ListModeStartsEveryUrlUnchanged) {
  Fixture f;
  f.screen->set_mode(CrawlMode::List);
  EXPECT_TRUE(f.screen->list_mode());
  EXPECT_EQ(f.find<QToolButton>("mode")->text(), "URL list");
  // Newline and tab are mixed on purpose: both separate URLs, and the three must come out in the
  // order typed.
  f.find<QLineEdit>("url-input")->setText("https://example.com/a\nhttps://example.com/b\thttps://example.com/c");
  f.screen->start_crawl_from_input();
  ASSERT_TRUE(testing::wait_until([&] { return !f.screen->state().start_pending; }));
  const auto config = f.backend->current_crawl_config();
  ASSERT_TRUE(config);
  EXPECT_EQ(config->second.mode, core::CrawlMode::List);
  EXPECT_EQ(config->second.start_urls,
            (std::vector<std::string>{"https://example.com/a", "https://example.com/b", "https://example.com/c"}));
}

// A line edit holds 32,767 characters unless told otherwise: a long list
// pasted, or shown again for a list crawl, was cut, its last URL in the middle.
TEST(CrawlScreen, ALongListIsStartedWhole) {
  Fixture f;
  f.screen->set_mode(CrawlMode::List);
  std::vector<std::string> urls;
  QStringList lines;
  // Each URL has 40 characters plus its number, so 2000 of them joined by newlines make 88,889
  // characters, well over the line edit's default limit.
  for (int i = 0; i < 2000; ++i) {
    urls.push_back("https://example.com/catalogue/page-" + std::to_string(i) + ".html");
    lines << QString::fromStdString(urls.back());
  }
  f.find<QLineEdit>("url-input")->setText(lines.join('\n'));
  f.screen->start_crawl_from_input();
  ASSERT_TRUE(testing::wait_until([&] { return !f.screen->state().start_pending; }));
  const auto config = f.backend->current_crawl_config();
  ASSERT_TRUE(config);
  // Comparing the whole list catches a missing URL, a changed order and a last URL cut short.
  EXPECT_EQ(config->second.start_urls, urls);
}

// A profile saved here runs from the command line and schedules: it holds
// the start URLs and mode on show, and a loaded one shows its own.
TEST(CrawlScreen, ProfilesCarryTheShownStartUrlsAndMode) {
  Fixture f;
  auto* url = f.find<QLineEdit>("url-input");
  ASSERT_TRUE(url);
  // The saved defaults arrive in the background first.
  const auto defaults = f.backend->settings_snapshot().default_config;
  // Waiting here keeps the defaults from arriving in the middle of the test, after a profile was
  // loaded.
  ASSERT_TRUE(testing::wait_until([&] { return f.screen->held_config() == defaults; }));
  core::CrawlConfig list = core::default_crawl_config();
  list.mode = core::CrawlMode::List;
  list.start_urls = {"https://a.test/1", "https://a.test/2"};
  // The thread count stands for the settings that neither the URL field nor the mode shows: 9
  // comes from the profile, 3 later from the applied defaults.
  list.threads = 9;
  f.screen->load_profile(list);
  EXPECT_TRUE(f.screen->list_mode());
  // crawl_config() is the configuration as a start or a save would take it, with the URLs and mode
  // on show. A profile loaded and left alone must come back equal in every field.
  EXPECT_EQ(*f.screen->crawl_config(), list);

  // Applied crawl defaults leave what was typed and the mode alone, also
  // when the form was built on other start URLs (the saved defaults).
  url->setText("https://b.test/");
  // The first case has the same start URLs as the held configuration, the second has different
  // ones. In neither may they reach the field.
  const std::vector<std::string> form_urls[] = {list.start_urls, {"https://other.test/"}};
  for (const auto& urls : form_urls) {
    // Built on the held configuration, so that only the mode, the start URLs and the threads can
    // make a difference.
    auto applied = *f.screen->held_config();
    applied.mode = core::CrawlMode::Site;
    applied.start_urls = urls;
    applied.threads = 3;
    f.screen->replace_config(applied);
    EXPECT_EQ(url->text(), "https://b.test/");
    EXPECT_TRUE(f.screen->list_mode());
    EXPECT_EQ(f.screen->crawl_config()->start_urls, std::vector<std::string>{"https://b.test/"});
    EXPECT_EQ(f.screen->crawl_config()->threads, 3u);
    EXPECT_EQ(f.screen->held_config()->start_urls, list.start_urls);
  }

  // A site crawl of two start URLs, loaded and saved again untouched, and typed.
  core::CrawlConfig site = core::default_crawl_config();
  site.start_urls = {"https://c.test/", "https://d.test/"};
  f.screen->load_profile(site);
  EXPECT_FALSE(f.screen->list_mode());
  // Typed text in site mode stands for one URL, yet a loaded profile with two must not be folded
  // into one as long as the field is untouched.
  EXPECT_EQ(*f.screen->crawl_config(), site);
  // Once the field is edited, its text replaces the loaded URLs. A blank field gives an empty list
  // here, whereas start_urls_from_input turns blank site text into one empty string. A scheme
  // already there, such as http, is kept.
  const std::pair<const char*, std::vector<std::string>> typed[] = {
      {"e.test/x ", {"https://e.test/x"}}, {"  ", {}}, {"http://f.test", {"http://f.test"}}};
  for (const auto& [text, urls] : typed) {
    url->setText(text);
    EXPECT_EQ(f.screen->crawl_config()->start_urls, urls) << text;
  }
}

// A blank URL field must end the pending state without a new crawl and without losing the one
// already open.
TEST(CrawlScreen, RefusedStartLeavesTheScreenReady) {
  Fixture f;
  // The demo's stored crawl is adopted when the screen shows.
  ASSERT_TRUE(testing::wait_until([&] { return static_cast<bool>(f.screen->state().crawl_id); }));
  // Taken only after the adoption. Read earlier, it could be empty, and the comparison below would
  // fail when the stored crawl arrives.
  const auto adopted = f.screen->state().crawl_id;
  const auto before = f.backend->crawl_history().size();
  f.find<QLineEdit>("url-input")->setText("   ");
  f.screen->start_crawl_from_input();
  ASSERT_TRUE(testing::wait_until([&] { return !f.screen->state().start_pending; }));
  EXPECT_EQ(f.screen->state().crawl_id, adopted);
  EXPECT_EQ(f.backend->crawl_history().size(), before);
  EXPECT_TRUE(f.find<QPushButton>("start")->isEnabled());
  EXPECT_EQ(f.find<QPushButton>("start")->text(), "Start");
}

TEST(CrawlScreen, ToolbarFollowsTheCrawlEvents) {
  Fixture f;
  auto* start = f.find<QPushButton>("start");
  auto* stop = f.find<QPushButton>("stop");
  auto* phase = f.find<QWidget>("phase");
  using S = backend::CrawlState;
  // Hands the event straight to the screen, with no crawl running behind it. The checks follow
  // without a wait, so apply_crawl_event has to update the toolbar before it returns.
  auto state = [&](S s) { f.screen->apply_crawl_event({backend::CrawlEvent::State{s}}); };
  state(S::Running);
  EXPECT_EQ(start->text(), "Pause");
  EXPECT_TRUE(stop->isEnabled());
  state(S::Paused);
  EXPECT_EQ(start->text(), "Resume");
  // Stop is on only while the crawl runs; a paused crawl can be resumed but not stopped from here.
  EXPECT_FALSE(stop->isEnabled());
  state(S::Analysing);
  EXPECT_FALSE(start->isEnabled());
  EXPECT_EQ(start->text(), "In progress");
  EXPECT_TRUE(start->toolTip().isEmpty());
  EXPECT_TRUE(phase->isVisible());
  // The event carries the percentage first and the name second, the label shows them the other way
  // round, with the percentage as a whole number.
  f.screen->apply_crawl_event({backend::CrawlEvent::Phase{50.0f, "Duplicates"}});
  EXPECT_EQ(f.find<QLabel>("phase")->text(), "Analysing: Duplicates 50%");
  state(S::Analysing);  // the phase text stays
  EXPECT_EQ(f.find<QLabel>("phase")->text(), "Analysing: Duplicates 50%");
  state(S::Failed);
  // Leaving the analysis must clear both the label and the stored phase. A phase left in the state
  // could show up again at the next analysis.
  EXPECT_FALSE(phase->isVisible());
  EXPECT_FALSE(f.screen->state().phase);
  EXPECT_EQ(start->text(), "Start");
  EXPECT_EQ(start->toolTip(), "Start crawling (Ctrl+Enter)");
}

// Import adds to the open crawl: with none, it is off and says why.
TEST(CrawlScreen, WithNoCrawlOpenImportIsOffAndSaysWhy) {
  // Passes every call on to the demo backend except the question which crawl is open, so a test
  // can close the crawl at will.
  struct Closable : backend::testing::ForwardingBackend {
    using ForwardingBackend::ForwardingBackend;
    // Atomic, because the test sets it while the screen may be asking the backend from another
    // thread.
    std::atomic<bool> closed = false;
    std::optional<std::string> current_crawl_id() override {
      return closed ? std::nullopt : ForwardingBackend::current_crawl_id();
    }
  };
  auto backend = std::make_shared<Closable>(backend::demo::new_demo_backend());
  CrawlScreen screen(app::ScreenId::Crawl, backend, nullptr);
  screen.resize(1400, 800);
  screen.show();
  screen.activated();
  auto* import = screen.findChild<QToolButton*>("import");
  auto* wrap = screen.findChild<QWidget*>("import-data-wrap");
  // Import has to be seen switched on first. Otherwise the later check could pass merely because
  // the open crawl had not been noticed yet.
  ASSERT_TRUE(testing::wait_until([&] { return import->isEnabled(); }));
  EXPECT_TRUE(wrap->toolTip().isEmpty());
  backend->closed = true;
  // Activating the screen again makes it ask for the open crawl anew, and this time the answer is
  // none.
  screen.activated();
  ASSERT_TRUE(testing::wait_until([&] { return !import->isEnabled(); }));
  // The reason is read from the widget around the button, not from the button itself.
  EXPECT_EQ(wrap->toolTip(), "Start a crawl or open one from History to import data");
}

TEST(CrawlScreen, StripsSwitchTheTableAndShowCounts) {
  Fixture f;
  auto* groups = f.find<ui::TabStrip>("tab-groups");
  auto* tabs = f.find<ui::TabStrip>("tabs");
  ASSERT_TRUE(groups && tabs);
  EXPECT_EQ(tabs->accent_colour(), QColor(ui::current_theme().dark ? 0xFF7A45 : 0xE05B26));
  ASSERT_EQ(groups->tabs().size(), 9u);
  EXPECT_EQ(groups->tabs()[0].label, "Pages");
  ASSERT_EQ(tabs->tabs().size(), 3u);
  EXPECT_EQ(tabs->tabs()[0].label, "Internal");
  EXPECT_EQ(tabs->tabs()[1].label, "External");
  EXPECT_EQ(tabs->tabs()[2].label, "Imported data");
  // The overview reload brings the counts to the badges.
  ASSERT_TRUE(testing::wait_until([&] { return !f.screen->state().filter_counts.empty(); }));
  const auto internal = f.screen->state().filter_counts.at("internal.all");
  // A count of 0 shows no badge, so with no internal pages the next wait could never succeed.
  ASSERT_GT(internal, 0u);
  // A second wait, since the counts may be in the state before the strip is given its badges.
  ASSERT_TRUE(testing::wait_until([&] { return tabs->tabs()[0].count == std::optional<std::uint64_t>(internal); }));
  EXPECT_EQ(f.shown_table()->objectName(), "pages-table");

  // Sends the strip's signal instead of a mouse click. The number is a position in the strip, not
  // a tab id: 3 is the fourth group.
  Q_EMIT groups->tab_selected(3);  // Links
  EXPECT_EQ(f.screen->state().tab, TabId::Links);
  ASSERT_EQ(tabs->tabs().size(), 3u);
  EXPECT_EQ(tabs->tabs()[0].label, "Links");
  EXPECT_EQ(tabs->tabs()[1].label, "Broken links");
  EXPECT_EQ(tabs->tabs()[2].label, "Link opportunities");
  Q_EMIT tabs->tab_selected(1);
  EXPECT_EQ(f.shown_table()->objectName(), "broken-table");
  // Both strips must mark the new choice: Broken links is second in its group, and Links is still
  // group 3.
  EXPECT_EQ(tabs->active(), 1u);
  EXPECT_EQ(groups->active(), 3u);
  Q_EMIT tabs->tab_selected(2);
  EXPECT_EQ(f.shown_table()->objectName(), "opportunities-table");
  Q_EMIT groups->tab_selected(4);  // Server: HTTP status first
  // A newly chosen group opens at its first tab, although the group before it was left at its
  // third.
  EXPECT_EQ(f.screen->state().tab, TabId::ResponseCodes);
  EXPECT_EQ(f.shown_table()->objectName(), "pages-table");
  Q_EMIT tabs->tab_selected(2);
  EXPECT_EQ(f.shown_table()->objectName(), "bot-hits-table");
  EXPECT_TRUE(f.screen->state().opened_tabs.contains("Bot hits"));
  Q_EMIT groups->tab_selected(7);  // one tab: no tab strip
  EXPECT_FALSE(tabs->isVisibleTo(f.screen.get()));
  EXPECT_EQ(f.screen->state().tab, TabId::Geo);

  // The URL tab shows under Internal.
  f.screen->select_results_tab(TabId::Url, "url.all");
  // The state holds the tab that is shown, not the one asked for, so the Url tab is never stored
  // and both strips mark their first entry.
  EXPECT_EQ(f.screen->state().tab, TabId::Internal);
  EXPECT_EQ(groups->active(), 0u);
  EXPECT_EQ(tabs->active(), 0u);
  // The pages table shows the rows of the tab it was given.
  auto* pages = f.find<tables::PagedTable>("pages-table");
  ASSERT_TRUE(testing::wait_until([&] { return pages->view()->model()->rowCount() > 0; }));
  // The total equals the internal.all count from above, although the tab was opened with url.all.
  EXPECT_EQ(f.screen->rows_in_view(), (app::RowsInView{internal, false}));
}

TEST(CrawlScreen, StepTabWrapsAndFiltersOpenTheirTab) {
  Fixture f;
  // Internal is the first tab of all groups, so one step back wraps round to the last,
  // CustomSearch, and one step forward returns.
  f.screen->step_tab(-1);
  EXPECT_EQ(f.screen->state().tab, TabId::CustomSearch);
  f.screen->step_tab(1);
  EXPECT_EQ(f.screen->state().tab, TabId::Internal);
  f.screen->handle_action(app::AppAction::NextTab);
  EXPECT_EQ(f.screen->state().tab, TabId::External);
  f.screen->handle_action(app::AppAction::NextTab);
  // The imported table has no TabId of its own. A flag in the state marks it, so the tab field
  // alone does not tell what is on show.
  EXPECT_TRUE(f.screen->state().show_imported);
  // A filter id is enough to find its table: ids of the log filters lead to the bot hits,
  // "page_titles.missing" to the page titles tab.
  f.screen->select_filter("logs.bot_error");
  EXPECT_TRUE(f.screen->state().show_bot_hits);
  f.screen->select_filter("page_titles.missing");
  EXPECT_EQ(f.screen->state().tab, TabId::PageTitles);
  EXPECT_EQ(f.screen->state().filter_id, "page_titles.missing");
  // The flag has to be cleared when an ordinary tab opens, or the bot hits table would stay in
  // front of it.
  EXPECT_FALSE(f.screen->state().show_bot_hits);
  f.screen->show_broken_links();
  EXPECT_EQ(f.shown_table()->objectName(), "broken-table");
}

TEST(CrawlScreen, NarrowWindowKeepsTheSelectedGroupAndHidesTheRightPanel) {
  Fixture f(900);
  EXPECT_FALSE(f.screen->state().show_right_panel);
  EXPECT_FALSE(f.find<QWidget>("right-panel")->isVisibleTo(f.screen.get()));
  // The last group is the one most likely to drop out when the strip gets narrow, so it is
  // selected before the window shrinks.
  Q_EMIT f.find<ui::TabStrip>("tab-groups")->tab_selected(8);
  f.screen->resize(420, 800);
  // Lets the event loop deliver the resize, after which the strip has worked out anew which tabs
  // fit.
  QTest::qWait(50);
  auto* groups = f.find<ui::TabStrip>("tab-groups");
  EXPECT_TRUE(groups->visible().overflowed);
  const auto& shown = groups->visible().indices;
  // Some groups no longer fit at 420 px, but the selected one, index 8, must still be among those
  // drawn.
  EXPECT_NE(std::find(shown.begin(), shown.end(), 8u), shown.end());
  // The overflow entry of a counted tab: label, two spaces, grouped count.
  f.screen->select_results_tab(TabId::Internal, "internal.all");
  ASSERT_TRUE(testing::wait_until([&] { return static_cast<bool>(f.find<ui::TabStrip>("tabs")->tabs()[0].count); }));
  const auto n = *f.find<ui::TabStrip>("tabs")->tabs()[0].count;
  const auto entries = ui::tab_menu_entries(f.find<ui::TabStrip>("tabs")->tabs(), 0);
  EXPECT_EQ(entries[0].text.toStdString(), "Internal  (" + i18n::format_count(n) + ")");
  // The button overrules the width: the panel opens even in a window this narrow.
  f.find<QToolButton>("panel-right")->click();
  EXPECT_TRUE(f.find<QWidget>("right-panel")->isVisibleTo(f.screen.get()));
  // A wider window later does not change the choice by itself.
  f.find<QToolButton>("panel-right")->click();
  f.screen->resize(1600, 800);
  // Only the width at first show chooses for the user. After that the panel changes by the button
  // alone, so 1600 px does not bring it back.
  EXPECT_FALSE(f.screen->state().show_right_panel);
}

TEST(CrawlScreen, FilterBarNarrowsTheShownTable) {
  Fixture f;
  ASSERT_TRUE(testing::wait_until([&] { return f.screen->state().has_crawl_rows(); }));
  ASSERT_TRUE(f.find<FilterBar>("filter-bar")->isVisibleTo(f.screen.get()));
  auto* filter = f.find<QToolButton>("filter");
  ASSERT_TRUE(filter);
  const auto internal = f.screen->state().filter_counts.at("internal.all");
  // The filter button carries the count of the current filter in brackets, in the same grouped
  // format as the badges.
  EXPECT_NE(filter->text().toStdString().find("(" + i18n::format_count(internal) + ")"), std::string::npos);
  // The menu lists the tab's filters with their counts; a pick selects it.
  Q_EMIT filter->menu()->aboutToShow();
  const auto actions = filter->menu()->actions();
  ASSERT_GT(actions.size(), 1);
  // The first entry is the tab's "all" filter, which is in force until another is picked.
  // Triggering the second must change the filter and leave the tab as it is.
  EXPECT_TRUE(actions[0]->isChecked());
  EXPECT_TRUE(actions[0]->text().contains("  ("));
  actions[1]->trigger();
  EXPECT_NE(f.screen->state().filter_id, "internal.all");
  EXPECT_EQ(f.screen->state().tab, TabId::Internal);

  auto* search = f.find<QLineEdit>("search");
  // The trailing space must survive into the state and into the table's query, so the search text
  // is not trimmed on the way.
  search->setText("tent ");
  EXPECT_EQ(f.screen->state().search_text, "tent ");  // as typed
  auto* pages = f.find<tables::PagedTable>("pages-table");
  EXPECT_EQ(static_cast<tables::PagesModel*>(pages->view()->paged_model())->query().search, "tent ");

  f.screen->show_broken_links();
  auto* broken = f.find<QToolButton>("broken-filter");
  ASSERT_TRUE(broken);
  Q_EMIT broken->menu()->aboutToShow();
  ASSERT_EQ(broken->menu()->actions().size(), 6);
  // Entries are picked by position, so a new entry placed before this one would make the test
  // choose another filter.
  broken->menu()->actions()[3]->trigger();  // client errors
  EXPECT_EQ(f.screen->state().active_tab(), kBrokenTab);
  auto* broken_table = f.find<tables::PagedTable>("broken-table");
  // The cast is unchecked and relies on the broken-links table always being built with this model
  // class.
  EXPECT_EQ(static_cast<tables::BrokenLinksModel*>(broken_table->view()->paged_model())->query().filter,
            store::BrokenLinkFilter::ClientError);

  f.screen->select_tab_id(kImportedTab);
  // The imported table has a filter of its own but no text search, so the search box leaves the
  // bar.
  EXPECT_FALSE(search->isVisibleTo(f.screen.get()));
  EXPECT_TRUE(f.find<QToolButton>("imported-filter"));
}

TEST(CrawlScreen, SearchBoxTakesItsFullWidthWhenTheRowHasRoom) {
  Fixture f;
  auto* search = f.find<QLineEdit>("search");
  ASSERT_TRUE(search);
  // The bar is laid out once the demo's counts have arrived in the background.
  // Wide enough for longer placeholders ("Adressen durchsuchen…").
  EXPECT_TRUE(testing::wait_until([&] { return search->width() == 299; })) << search->width();
  search->setPlaceholderText("Adressen durchsuchen\u2026");
  // Measured in the box's own font, so the result follows the style in use.
  const int text = search->fontMetrics().horizontalAdvance(search->placeholderText());
  // Leaves 40 px beside the text: in a box of 299 px the placeholder may take up to 258 px.
  EXPECT_LT(text + 40, search->width());
}

TEST(CrawlScreen, PagesFilterShowsTheClassOfAFindingAndHeadsOtherTabsEntries) {
  Fixture f;
  ASSERT_TRUE(testing::wait_until([&] { return f.screen->state().has_crawl_rows(); }));
  auto* filter = f.find<QToolButton>("filter");
  auto* badge = f.find<QLabel>("filter-class");
  ASSERT_TRUE(filter && badge);
  EXPECT_FALSE(filter->text().startsWith("Filter:"));
  EXPECT_FALSE(badge->isVisibleTo(f.screen.get()));  // "All" is no finding
  // A finding: its class and impact beside the button.
  const analysis::FilterDef* finding = nullptr;
  // Picks the first medium-impact error by its properties, not by its id, so the test holds when
  // filters are renamed or reordered.
  for (const auto& d : analysis::catalogue())
    if (d.is_issue && d.kind == analysis::FilterKind::Error && d.priority == analysis::FilterPriority::Medium) {
      finding = &d;
      break;
    }
  // Without a match the pointer stays null and the next line would dereference it.
  ASSERT_TRUE(finding);
  f.screen->select_results_tab(finding->tab, std::string(finding->id));
  EXPECT_TRUE(badge->isVisibleTo(f.screen.get()));
  // Only the end of the text is compared; whatever stands before the class is left open.
  EXPECT_TRUE(badge->text().endsWith("Error · medium impact")) << badge->text().toStdString();
  // Entries of the tab it absorbs (URL) come after a separator and that tab's name.
  f.screen->select_results_tab(TabId::Internal, "internal.all");
  Q_EMIT filter->menu()->aboutToShow();
  const auto actions = filter->menu()->actions();
  ASSERT_FALSE(actions.isEmpty());
  EXPECT_FALSE(actions.front()->isSeparator());
  int headings = 0;
  for (int i = 0; i < actions.size(); ++i) {
    // Headings are told from filters by their object name. They are disabled, so they cannot be
    // picked as a filter.
    if (actions[i]->objectName() != "filter-heading") continue;
    ++headings;
    // Keeps the look at the entry before within the list, and says that no menu starts with a
    // heading.
    ASSERT_GT(i, 0);
    EXPECT_TRUE(actions[i - 1]->isSeparator());
    EXPECT_FALSE(actions[i]->isEnabled());
  }
  // Without this the loop would pass on a menu that has no headings at all.
  EXPECT_GT(headings, 0);
  for (int i = 1; i < actions.size(); ++i) EXPECT_FALSE(actions[i]->isSeparator() && actions[i - 1]->isSeparator());
}

TEST(CrawlScreen, SummaryShowsHealthAndCopiesTheWholeCrawlId) {
  Fixture f;
  ASSERT_TRUE(f.screen->state().show_right_panel);  // 1400 px at first show
  auto* id = f.find<QLabel>("crawl-id-value");
  ASSERT_TRUE(id);
  // The label shows a shortened id and its tool tip the whole one, so a filled tool tip is the
  // sign that the id has arrived.
  ASSERT_TRUE(testing::wait_until([&] { return !id->toolTip().isEmpty(); }));
  const auto whole = f.backend->current_crawl_id();
  ASSERT_TRUE(whole);
  EXPECT_EQ(id->toolTip().toStdString(), *whole);
  // At most ten characters and an ellipsis: "c-live-1234" becomes "c-live-123…".
  EXPECT_EQ(id->text().toStdString(), truncate_chars(*whole, 10));
  f.find<QToolButton>("copy-crawl-id")->click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), *whole);
  const auto health = f.backend->health_summary();
  if (health && health->pages) {
    // Takes the second label inside the tile, the value. A label added before it would shift the
    // position.
    auto* value = f.find<QWidget>("health-score")->findChildren<QLabel*>().at(1);
    // The same limits as health_level, written out again: 80 is Good, 79 and 50 are Fair, 49 is
    // Poor.
    const std::string level = health->score >= 80 ? "Good" : health->score >= 50 ? "Fair" : "Poor";
    // The id may come with the open-crawl sync, before the reload brings the score.
    ASSERT_TRUE(testing::wait_until([&] { return value->text().toStdString() == std::to_string(health->score) + " · " + level; }));
  }
  ASSERT_TRUE(testing::wait_until([&] { return f.screen->state().filter_counts.contains("internal.all"); }));
  EXPECT_EQ(f.find<QWidget>("tile-internal")->findChildren<QLabel*>().at(1)->text().toStdString(),
            i18n::format_count(f.screen->state().filter_counts.at("internal.all")));
}

// Counts the two costly questions, the rows of a table and the totals of all filters, and passes
// both on, so the screen behaves as on the plain demo backend.
class CountingCounts : public backend::testing::ForwardingBackend {
 public:
  CountingCounts() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  std::uint64_t page_count(const backend::TableQuery& query) override {
    ++page_counts;
    return ForwardingBackend::page_count(query);
  }
  std::map<std::string, std::uint64_t> filter_counts() override {
    ++filter_countings;
    return ForwardingBackend::filter_counts();
  }
  // Atomic, since the screen may ask from a background thread while the test reads or resets the
  // numbers.
  std::atomic<int> page_counts = 0, filter_countings = 0;
};

// Coming back to the crawl screen of a finished crawl counts its rows and
// its filters once, not once for the showing and again at the next ticks.
TEST(CrawlScreen, ReturningToTheScreenCountsTheTotalsOnce) {
  auto counting = std::make_shared<CountingCounts>();
  CrawlScreen screen(app::ScreenId::Crawl, counting, nullptr);
  screen.resize(1400, 800);
  screen.show();
  const auto settle = [&] {
    // The ticks of the shown screen, 500 ms apart.
    for (int tick = 0; tick < 4; ++tick) {
      // Four refreshes with 120 ms of event loop after each, so answers to one can arrive before
      // the next and a repeated count would show.
      screen.refresh();
      QTest::qWait(120);
    }
  };
  screen.activated();
  settle();
  // The first visit only has to count at all; how often is not fixed here.
  ASSERT_GE(counting->page_counts, 1);
  // Reset only after settling, so that requests left over from the first visit are not charged to
  // the return.
  counting->page_counts = 0;
  counting->filter_countings = 0;
  screen.activated();
  settle();
  // Exactly one: 0 would mean the return shows old totals, 2 that the showing and a later tick
  // both counted.
  EXPECT_EQ(counting->page_counts, 1);
  EXPECT_EQ(counting->filter_countings, 1);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
