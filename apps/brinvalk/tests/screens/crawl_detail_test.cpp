// The crawl screen with its URL detail panel and Import menu, offscreen on
// the demo backend.
#include <gtest/gtest.h>

#include <functional>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <QThreadPool>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "../shell/shell_fixture.hpp"
#include "app/background.hpp"
#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "gate.hpp"
#include "screen_fixture.hpp"
#include "screens/crawl/crawl_screen.hpp"
#include "screens/crawl/detail/detail_panel.hpp"
#include "screens/crawl/filter_bar.hpp"
#include "screens/crawl/panel/accept_dialog.hpp"
#include "screens/crawl/tables/bot_hits_model.hpp"
#include "screens/crawl/tables/imported_model.hpp"
#include "screens/crawl/tables/pages_model.hpp"
#include "ui/choice_button.hpp"
#include "ui/icons.hpp"
#include "screens/crawl/tables/paged_table_view.hpp"

namespace brinvalk::desktop::screens::crawl {
namespace {

using Phase = detail::DetailPanelState::Phase;
using testing::wait_until;

// Drives a live crawl screen as a user and the shell would: a test builds a Fixture, sends clicks,
// stage steps or crawl events, and compares the panel's state with the rows of the table. Answers
// come from background jobs, so tests poll with wait_until, and call refresh() themselves where
// the screen must act on a tick. The backend subclasses between the tests wrap the demo and change
// an answer or two, steered by the test while the screen runs. Backend and picker are declared
// ahead of the screen because it uses both until it is destroyed.
struct Fixture {
  backend::BackendHandle backend;
  app::testing::ScriptedPicker picker;
  std::unique_ptr<CrawlScreen> screen;
  // A test that steers its backend passes a shared_ptr and keeps its own copy, so it can change
  // answers while the screen is using them. Without an argument each Fixture gets a fresh demo, so
  // nothing carries over between tests.
  explicit Fixture(backend::BackendHandle b = backend::demo::new_demo_backend()) : backend(std::move(b)) {
    screen = std::make_unique<CrawlScreen>(app::ScreenId::Crawl, backend, nullptr);
    // The screen gets a bare pointer into the Fixture, so the picker has to outlive it.
    screen->set_file_picker(&picker);
    screen->resize(1400, 900);
    // Qt reports isVisible() as false for the children of a hidden window, so the visibility
    // checks in these tests need the screen shown.
    screen->show();
    screen->activated();
  }
  ~Fixture() { screen.reset(); }
  // Read it anew at each check, since selections and finished loads change it. A test that needs
  // an earlier value copies it, as with the URL before a reload.
  const detail::DetailPanelState& detail() const { return screen->detail_panel()->state(); }
  tables::PagedTableView* pages_view() const {
    return screen->findChild<tables::PagedTable*>("pages-table")->view();
  }
  // Dereferences the row's URL unchecked, so the row must be loaded and have one. Rows outside the
  // crawl have none and cannot be asked here.
  std::string row_url(int row) const { return *pages_view()->paged_model()->row_target(row).url; }
  // The shell's tick: the first row comes once the table has it.
  bool tick_until_loaded() {
    // refresh() runs on each poll, not once up front: a tick that comes before the rows picks
    // nothing, and the pick has to wait for a later one.
    return wait_until([&] {
      screen->refresh();
      return detail().phase == Phase::Loaded;
    });
  }
};

// The first row is picked on the shell's tick once the rows are in: a
// screenshot waits for it, and for its detail, as for the rows.
TEST(CrawlDetail, AScreenshotWaitsForTheFirstRowToBePicked) {
  Fixture f;
  ASSERT_TRUE(wait_until([&] { return f.pages_view()->paged_model()->cached_rows() > 0; }));
  // With the rows in and no job running, the settling() check below cannot owe its result to
  // pending work; what remains is the row that no tick has picked yet.
  ASSERT_TRUE(wait_until([] { return app::background_work_in_flight() == 0; }));
  EXPECT_EQ(f.detail().phase, Phase::None);
  EXPECT_TRUE(f.screen->settling());
  f.screen->refresh();
  // Only that a detail was opened is checked here, as its load may still be under way; Loaded is
  // expected once the screen has settled.
  EXPECT_NE(f.detail().phase, Phase::None);
  ASSERT_TRUE(wait_until([&] { return !f.screen->settling(); }));
  EXPECT_EQ(f.detail().phase, Phase::Loaded);
  EXPECT_EQ(f.detail().url, f.row_url(0));
}

TEST(CrawlDetail, FirstRowOpensARowClickReplacesItAndATabSwitchDropsIt) {
  Fixture f;
  EXPECT_EQ(f.detail().phase, Phase::None);
  ASSERT_TRUE(f.tick_until_loaded());
  EXPECT_EQ(f.detail().url, f.row_url(0));
  EXPECT_EQ(f.screen->state().selected_row, 0);

  // The URL changes within the call, while the content follows later. That is why the loaded
  // record's own URL is compared too: it shows that the content belongs to row 2 and not to the
  // row before.
  f.pages_view()->selectRow(2);
  EXPECT_EQ(f.detail().url, f.row_url(2));
  ASSERT_TRUE(wait_until([&] { return f.detail().phase == Phase::Loaded; }));
  EXPECT_EQ(f.detail().loaded->detail.record.url, f.row_url(2));

  // The switch clears detail and selection at once, before any tick. The next ticks then pick row
  // 0 again, this time from the external table.
  f.screen->select_results_tab(core::TabId::External, "external.all");
  EXPECT_EQ(f.detail().phase, Phase::None);
  EXPECT_FALSE(f.screen->state().selected_row);
  ASSERT_TRUE(f.tick_until_loaded());
  EXPECT_EQ(f.detail().url, f.row_url(0));

  f.screen->findChild<QToolButton*>("panel-bottom")->click();
  EXPECT_FALSE(f.screen->detail_panel()->isVisible());
}

// A crawl whose pages gain inlinks until it finishes.
class GrowingInlinks : public backend::testing::ForwardingBackend {
 public:
  GrowingInlinks() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // A URL without a detail stays without one; only a found detail gets its total replaced. The
  // total is atomic because the test may change it while a background job reads it.
  std::optional<backend::UrlDetail> page_detail(std::string url) override {
    auto detail = ForwardingBackend::page_detail(url);
    if (detail) detail->inlinks_total = inlinks.load();
    return detail;
  }
  std::atomic<std::uint64_t> inlinks{8000};
};

// Filter counts that change while the crawl runs on.
class MovingCounts : public backend::testing::ForwardingBackend {
 public:
  MovingCounts() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // Only the internal.all count is overridden; the demo's other counts pass through unchanged.
  std::map<std::string, std::uint64_t> filter_counts() override {
    auto counts = ForwardingBackend::filter_counts();
    counts["internal.all"] = all.load();
    return counts;
  }
  std::atomic<std::uint64_t> all{1};
};

// However a run ends, the right panel's counts are read again: a failed
// crawl (its start URL got no answer, or its analysis failed) kept those of
// its last running moment.
TEST(CrawlDetail, TheOverviewIsReloadedWhenTheCrawlEndsHoweverItEnds) {
  for (const auto end : {backend::CrawlState::Finished, backend::CrawlState::Failed, backend::CrawlState::Idle}) {
    SCOPED_TRACE(static_cast<int>(end));
    auto backend = std::make_shared<MovingCounts>();
    Fixture f(backend);
    // A missing entry reads as 0. As the backend starts at 1, a result of 1 proves that the first
    // load arrived, and 0 means there are no counts yet.
    const auto all = [&] {
      const auto& counts = f.screen->state().filter_counts;
      const auto it = counts.find("internal.all");
      return it == counts.end() ? 0 : it->second;
    };
    // The first load must be in before the count becomes 7. Otherwise that load could itself bring
    // the 7, and the test would pass without a reload.
    ASSERT_TRUE(wait_until([&] { return all() == 1u; }));
    f.screen->apply_crawl_event({backend::CrawlEvent::State{backend::CrawlState::Running}});
    backend->all = 7;
    f.screen->apply_crawl_event({backend::CrawlEvent::State{end}});
    EXPECT_TRUE(wait_until([&] { return all() == 7u; }));
  }
}

// A bot-hit URL that is not a page of the crawl has no detail to load.
TEST(CrawlDetail, ABotHitNotInTheCrawlOpensNoDetail) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  f.screen->show_bot_hits_view(3);  // not in crawl
  auto* view = f.screen->findChild<tables::PagedTable*>("bot-hits-table")->view();
  // The refresh() in the poll gives the first-row choice its chance as soon as the rows are there.
  ASSERT_TRUE(wait_until([&] {
    f.screen->refresh();
    return view->paged_model()->cached_rows() > 0;
  }));
  // That nothing opens cannot be waited for, so a few more ticks with rows present give an
  // unwanted detail the chance to appear.
  for (int i = 0; i < 5; ++i) f.screen->refresh();
  EXPECT_EQ(f.detail().phase, Phase::None);
  view->selectRow(1);
  EXPECT_EQ(f.detail().phase, Phase::None);

  f.screen->show_bot_hits_view(0);  // every hit URL, pages of the crawl first
  ASSERT_TRUE(f.tick_until_loaded());
}

// Picking a row outside the crawl closes the detail; the first-row choice of
// the next ticks leaves the pick alone.
TEST(CrawlDetail, APickedRowWithoutDetailStaysPicked) {
  // Both views list URLs of the crawl beside URLs outside it, which the test needs: row 0 opens a
  // detail and a later row has none.
  const std::pair<const char*, std::function<void(CrawlScreen&)>> views[] = {
      {"bot-hits-table", [](CrawlScreen& s) { s.show_bot_hits_view(0); }},
      {"imported-table", [](CrawlScreen& s) { s.show_imported_view(); }},
  };
  for (const auto& [name, show] : views) {
    SCOPED_TRACE(name);
    Fixture f;
    show(*f.screen);
    auto* view = f.screen->findChild<tables::PagedTable*>(name)->view();
    ASSERT_TRUE(f.tick_until_loaded());  // the first row is a page of the crawl
    // Starts at 1, since row 0 has just loaded a detail. The scan stops at the first row without a
    // URL.
    int outside = 1;
    while (outside < view->model()->rowCount() && view->paged_model()->row_target(outside).url) ++outside;
    // If every row had a URL, the scan would end at rowCount(), for instance at 10 with rows 0 to
    // 9, and there would be no row to select.
    ASSERT_LT(outside, view->model()->rowCount());
    view->selectRow(outside);
    // These ticks would jump back to row 0 if a closed detail were taken to mean that no row is
    // picked.
    for (int i = 0; i < 5; ++i) f.screen->refresh();
    EXPECT_EQ(f.detail().phase, Phase::None);
    // The screen's state and the view's own current row are checked apart, as either could move
    // without the other.
    EXPECT_EQ(f.screen->state().selected_row, outside);
    EXPECT_EQ(view->currentIndex().row(), outside);
  }
}

TEST(CrawlDetail, TheShownUrlIsReloadedWhenTheCrawlChangesState) {
  auto backend = std::make_shared<GrowingInlinks>();
  Fixture f(backend);
  f.screen->apply_crawl_event({backend::CrawlEvent::State{backend::CrawlState::Running}});
  ASSERT_TRUE(f.tick_until_loaded());
  const auto url = f.detail().url;
  EXPECT_EQ(f.detail().loaded->detail.inlinks_total, 8000u);
  // Changed only once the detail is loaded, so the panel goes on showing 8000 until something
  // makes it load again.
  backend->inlinks = 10137;
  // Progress alone keeps what is shown; the end of the crawl loads it again.
  f.screen->apply_crawl_event({backend::CrawlEvent::Progress{}});
  EXPECT_EQ(f.detail().phase, Phase::Loaded);
  f.screen->apply_crawl_event({backend::CrawlEvent::State{backend::CrawlState::Finished}});
  // The old detail stays shown while the new one loads.
  EXPECT_EQ(f.detail().phase, Phase::Loaded);
  ASSERT_TRUE(f.detail().loaded);
  // The phase alone would be true at once, because the old detail still counts as Loaded. Only the
  // change from 8000 to 10137 shows that the new one has arrived.
  ASSERT_TRUE(wait_until([&] { return f.detail().phase == Phase::Loaded && f.detail().loaded->detail.inlinks_total == 10137u; }));
  EXPECT_EQ(f.detail().url, url);
}

TEST(CrawlDetail, FixWithAiSavesTheBriefOfTheShownUrl) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  // The process id keeps test processes that run at the same time from writing the same file.
  const auto path = std::filesystem::temp_directory_path() / ("brinvalk-fix-" + std::to_string(::getpid()) + ".md");
  f.picker.file = path.string();
  auto* fix = f.screen->findChild<QPushButton*>("fix-ai");
  ASSERT_TRUE(fix);
  fix->click();
  const std::string saved = "Findings saved to " + path.string();
  // The notice also tells the test that the save is over, so the file can be read right after it.
  ASSERT_TRUE(wait_until([&] { return testing::has_notice(f.screen.get(), ui::NotificationKind::Success, saved); }));
  EXPECT_EQ(f.picker.suggested_name, "brinvalk-fix-findings.md");
  std::ifstream in(path);
  std::string first;
  std::getline(in, first);
  EXPECT_FALSE(first.empty());
  std::filesystem::remove(path);

  // A folder that does not exist makes the write fail. Only the start of the error text is
  // compared, so the reason after it may vary.
  f.picker.file = "/nonexistent-folder/fix.md";
  fix->click();
  ASSERT_TRUE(wait_until([&] {
    for (const auto& n : testing::notices(f.screen.get()))
      if (n.kind == ui::NotificationKind::Error && n.text.starts_with("Could not save the findings: ")) return true;
    return false;
  }));
}

// A brief that cannot be made, answered only once the test lets it go.
class FailingBrief : public backend::testing::ForwardingBackend {
 public:
  FailingBrief() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // Holds the calling job until release(), then answers with an error. A test must release the
  // gate before it waits for the thread pool, or that wait would not end.
  backend::Expected<std::string> ai_fix_prompt(std::string) override {
    gate_.wait();
    return tl::unexpected(std::string("no findings brief"));
  }
  void release() { gate_.release(); }

 private:
  backend::testing::Gate gate_;
};

// Searches within the notice text, so any words the screen puts around the backend's message do
// not matter.
bool brief_failure_shown(QWidget* window) {
  for (const auto& n : testing::notices(window))
    if (n.kind == ui::NotificationKind::Error && n.text.find("no findings brief") != std::string::npos) return true;
  return false;
}

TEST(CrawlDetail, AFailedBriefIsShownOnlyWhileItsUrlIsShown) {
  {
    auto backend = std::make_shared<FailingBrief>();
    Fixture f(backend);
    ASSERT_TRUE(f.tick_until_loaded());
    f.screen->findChild<QPushButton*>("fix-ai")->click();
    // The brief is still held at the gate here, so its failure is bound to arrive after the panel
    // has moved on to another URL.
    f.pages_view()->selectRow(2);
    // Were both rows the same URL, the failure would still concern the shown one and the checks
    // below would prove nothing.
    ASSERT_NE(f.detail().url, f.row_url(0));
    backend->release();
    // Every background job has posted its answer; deliver them all.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(brief_failure_shown(f.screen.get()));
    // An empty suggested name shows that the screen never asked where to save.
    EXPECT_TRUE(f.picker.suggested_name.empty());
  }
  // The counterpart: the same failure with the row left alone does appear, so the silence above
  // comes from the row change. The gate is opened beforehand, so the brief fails without being
  // held.
  auto backend = std::make_shared<FailingBrief>();
  backend->release();
  Fixture f(backend);
  ASSERT_TRUE(f.tick_until_loaded());
  f.screen->findChild<QPushButton*>("fix-ai")->click();
  ASSERT_TRUE(wait_until([&] { return brief_failure_shown(f.screen.get()); }));
}

// The demo with accepting that holds: an accepted (rule, URL) leaves that
// URL's findings.
class AcceptingDemo : public backend::testing::ForwardingBackend {
 public:
  AcceptingDemo() : ForwardingBackend(backend::demo::new_demo_backend()) {}
  // An acceptance without a URL is stored with an empty one, which matches no page's address in
  // page_detail. Only acceptances for a single URL therefore remove findings.
  backend::Done accept_finding(std::string rule, std::optional<std::string> url, std::string) override {
    std::lock_guard lock(mutex_);
    accepted_.emplace_back(std::move(rule), url.value_or(""));
    return {};
  }
  std::optional<backend::UrlDetail> page_detail(std::string url) override {
    // The demo is asked before the lock is taken, so the mutex covers only the reading of the
    // accepted pairs.
    auto detail = ForwardingBackend::page_detail(url);
    std::lock_guard lock(mutex_);
    if (detail)
      std::erase_if(detail->findings, [&](const auto& f) {
        // Rule and URL must both match: other findings of this page stay, and so does the same
        // rule on other pages.
        return std::find(accepted_.begin(), accepted_.end(), std::pair{f.first, url}) != accepted_.end();
      });
    return detail;
  }
  // Returns a copy made under the lock, so the test can compare it while background jobs may still
  // add to the list.
  std::vector<std::pair<std::string, std::string>> accepted() {
    std::lock_guard lock(mutex_);
    return accepted_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> accepted_;
};

TEST(CrawlDetail, AcceptForThisUrlOpensTheDialogAndTheFindingLeavesTheDetail) {
  auto backend = std::make_shared<AcceptingDemo>();
  Fixture f(backend);
  ASSERT_TRUE(f.tick_until_loaded());
  // A row whose detail holds a finding that can be accepted for its URL.
  auto accept_button = [&]() -> QPushButton* {
    for (auto* b : f.screen->detail_panel()->findChildren<QPushButton*>())
      if (b->objectName().startsWith("accept-url-") && b->isVisibleTo(f.screen.get())) return b;
    return nullptr;
  };
  // Row 0 is already open, so it is tried first by the loop's condition; then rows 1 to 19 follow
  // until one has a button. Each detail must be loaded before its buttons are looked for.
  for (int row = 1; !accept_button() && row < 20; ++row) {
    f.pages_view()->selectRow(row);
    ASSERT_TRUE(wait_until([&] { return f.detail().phase == Phase::Loaded; }));
  }
  QPushButton* button = accept_button();
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->icon().isNull());  // the eye-off icon beside its label
  EXPECT_EQ(button->text(), "Accept for this URL");
  // The rule is what follows the prefix of 11 characters, so "accept-url-abc" gives "abc". Rule
  // and URL are copied before the click, because the reload afterwards replaces the panel's
  // contents.
  const std::string rule = button->objectName().mid(int(std::string_view("accept-url-").size())).toStdString();
  const std::string url = f.detail().url;

  button->click();
  // The click has to return with the dialog still open; a dialog that ran its own event loop
  // inside the click would stop the test here.
  auto* dialog = f.screen->findChild<AcceptDialog*>("accept-dialog");
  ASSERT_TRUE(dialog && dialog->isVisible());
  const auto body = QString::fromStdString(accept_dialog_body(rule, url));
  bool body_shown = false;
  for (auto* l : dialog->findChildren<QLabel*>()) body_shown |= l->text() == body;
  EXPECT_TRUE(body_shown);

  dialog->findChild<QPushButton*>("accept-ok")->click();
  ASSERT_TRUE(wait_until([&] { return !backend->accepted().empty(); }));
  // Comparing the whole list also shows that one click on OK accepts once, and for this URL rather
  // than for the rule as a whole.
  EXPECT_EQ(backend->accepted(), (std::vector<std::pair<std::string, std::string>>{{rule, url}}));
  // The detail of the same URL is loaded again, without the accepted finding.
  ASSERT_TRUE(wait_until([&] {
    // Loaded may still describe the detail from before the acceptance, so the button's
    // disappearance is awaited as well.
    return f.detail().phase == Phase::Loaded &&
           !f.screen->detail_panel()->findChild<QPushButton*>(QString::fromStdString("accept-url-" + rule));
  }));
  EXPECT_EQ(f.detail().url, url);
  const auto& findings = f.detail().loaded->detail.findings;
  EXPECT_TRUE(std::none_of(findings.begin(), findings.end(), [&](const auto& x) { return x.first == rule; }));
}

TEST(CrawlDetail, ImportMenuOpensTheTwoDialogs) {
  Fixture f;
  auto* import = f.screen->findChild<QToolButton*>("import");
  ASSERT_TRUE(import && import->menu());
  // The menu is never popped up here, so the signal is sent by hand.
  Q_EMIT import->menu()->aboutToShow();  // the entries are filled as the menu opens
  const auto actions = import->menu()->actions();
  // Stops the test on any other count, as the entries are indexed just below.
  ASSERT_EQ(actions.size(), 2);
  EXPECT_EQ(actions[0]->text(), "Import data (Search Console, GA4, backlinks)…");
  EXPECT_EQ(actions[1]->text(), "Import server logs…");
  // Counts only visible dialogs, since one that exists but is closed would still be found as a
  // child.
  const auto open_dialogs = [&] {
    int n = 0;
    for (auto* d : f.screen->findChildren<QDialog*>()) n += d->isVisible();
    return n;
  };
  actions[0]->trigger();
  EXPECT_EQ(open_dialogs(), 1);
  // Takes the shell's route instead of the menu entry. The count of 2 shows that the second dialog
  // opens without closing the first.
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::ImportLogs));
  EXPECT_EQ(open_dialogs(), 2);
}

// With no row in the table the detail panel gives way, whatever its switch says.
TEST(CrawlDetail, AnEmptyTableHidesTheDetailPanelUntilRowsArrive) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  EXPECT_TRUE(f.screen->detail_panel()->isVisible());
  f.screen->stage("search", "no-such-address-anywhere");
  ASSERT_TRUE(wait_until([&] { return f.pages_view()->model()->rowCount() == 0; }));
  EXPECT_FALSE(f.screen->detail_panel()->isVisible());
  // The user's switch stays on while the panel is hidden, which is why clearing the search is
  // enough to bring it back.
  EXPECT_TRUE(f.screen->state().show_details);
  f.screen->stage("search", "");
  ASSERT_TRUE(wait_until([&] { return f.screen->detail_panel()->isVisible(); }));
}

TEST(CrawlDetail, FocusSearchShowsTheBarAndNewCrawlEmptiesTheScreen) {
  Fixture f;
  ASSERT_TRUE(f.tick_until_loaded());
  f.screen->findChild<QToolButton*>("toggle-filters")->click();
  EXPECT_FALSE(f.screen->state().show_filters);
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::FocusSearch));
  EXPECT_TRUE(f.screen->state().show_filters);
  // Focus is polled, unlike the bar's state, because it may only arrive once events have been
  // processed.
  EXPECT_TRUE(wait_until([&] { return f.screen->findChild<QLineEdit*>("search")->hasFocus(); }));

  f.screen->findChild<QLineEdit*>("url-input")->setText("https://example.com/");
  EXPECT_TRUE(f.screen->handle_action(app::AppAction::NewCrawl));
  EXPECT_TRUE(f.screen->findChild<QLineEdit*>("url-input")->text().isEmpty());
  EXPECT_EQ(f.detail().phase, Phase::None);
}

TEST(CrawlDetail, ScreenshotStepsSelectARowAndADetailTab) {
  Fixture f;
  // Row 3 is the fourth row, so more than 3 rows must be cached before it can be selected.
  ASSERT_TRUE(wait_until([&] { return f.pages_view()->paged_model()->cached_rows() > 3; }));
  // The tab is chosen while no row is open, and the row opened next has to come up on it.
  EXPECT_TRUE(f.screen->stage("dtab", "9"));
  EXPECT_TRUE(f.screen->stage("select", "3"));
  EXPECT_EQ(f.detail().url, f.row_url(3));
  EXPECT_EQ(f.detail().tab, detail::DetailTab::Source);
  // True means that the step is known, not that a row was opened; an unknown step name returns
  // false, as the last check shows.
  EXPECT_TRUE(f.screen->stage("select", "999999"));  // not loaded: nothing opens
  EXPECT_EQ(f.detail().url, f.row_url(3));
  ASSERT_TRUE(wait_until([&] { return f.detail().phase == Phase::Loaded; }));
  // Only the tab changes: no keyword checks start.
  EXPECT_TRUE(f.screen->stage("dtab", "4"));
  EXPECT_EQ(f.detail().tab, detail::DetailTab::ContentGrade);
  EXPECT_FALSE(f.detail().grade_loading);
  EXPECT_FALSE(f.detail().grade);
  EXPECT_TRUE(f.screen->stage("tab", "response_codes"));
  EXPECT_EQ(f.screen->state().tab, core::TabId::ResponseCodes);
  EXPECT_FALSE(f.screen->stage("no-such-step", ""));
}

TEST(CrawlToolbar, HiddenFilterDotFollowsTheActiveTable) {
  struct Case {
    const char* name;
    std::function<void(CrawlScreenState&)> set;
    // The cases tell which value counts where: the first number for broken links, the second for
    // imported data, the string for bot hits. With {3, 1, 1, "googlebot"} all are set, yet the
    // opportunities view shows no dot.
    SideFilters filters;
    bool dot;
  };
  // A search lights the dot on the pages table but not on imported data or bot hits. The first
  // case turns the bar back on, and a filter the user can see needs no dot.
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
    // Set before the case runs, so that a case can override it.
    s.show_filters = false;
    c.set(s);
    EXPECT_EQ(hidden_filter_active(s, c.filters), c.dot) << c.name;
  }

  Fixture f;
  ASSERT_TRUE(wait_until([&] { return f.screen->state().has_crawl_rows(); }));
  // The same filter is active before and after the click below; only hiding the bar makes the dot
  // appear.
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
  // The first entry stands for all bots, so more than one entry means that a real bot has arrived
  // and index 1 can be chosen.
  ASSERT_TRUE(wait_until([&] { return bot->isVisible() && bot->entries().size() > 1; }));
  EXPECT_EQ(bot->text(), "All bots");
  // Bot and source names are long: their menus keep a readable width.
  EXPECT_EQ(bot->choice_menu()->minimumWidth(), 240);
  EXPECT_EQ(f.screen->findChild<ui::ChoiceButton*>("imported-source")->choice_menu()->minimumWidth(), 260);
  // Sends the chooser's signal directly, which tests the narrowing without opening the menu.
  Q_EMIT bot->chosen(1);
  const auto* bots = f.screen->findChild<tables::BotHitsModel*>();
  ASSERT_TRUE(bots && bots->query().bot);
  EXPECT_NE(bot->text(), "All bots");
  EXPECT_FALSE(f.screen->findChild<QToolButton*>("imported-source")->isVisible());

  f.screen->show_imported_view();
  auto* source = f.screen->findChild<ui::ChoiceButton*>("imported-source");
  ASSERT_TRUE(wait_until([&] { return source->isVisible() && source->entries().size() > 1; }));
  EXPECT_NE(source->text(), "All sources");  // the first source is shown
  const QIcon file_input = ui::lucide_icon("file-input", QApplication::palette().color(QPalette::Text), 16);
  // QIcon has no equality operator, so both icons are rendered at the same size and compared as
  // images.
  EXPECT_EQ(source->icon().pixmap(16, 16).toImage(), file_input.pixmap(16, 16).toImage());
  // Index 0 is the entry for all sources: choosing it leaves the model with no source rather than
  // with one of that name.
  Q_EMIT source->chosen(0);
  EXPECT_FALSE(f.screen->findChild<tables::ImportedModel*>()->source());
  EXPECT_EQ(source->text(), "All sources");
}

}  // namespace
}  // namespace brinvalk::desktop::screens::crawl
