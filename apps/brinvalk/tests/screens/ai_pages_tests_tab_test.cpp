// The Tests tab of the AI pages screen over the demo backend: scenario and
// run loads, selection rules, search, compare indexes and the table cells.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QTableView>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include "i18n/locale.hpp"
#include "screen_fixture.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "screens/ai_pages/scenario_panel.hpp"
#include "ui/choice_button.hpp"
#include "ui/setting_rows.hpp"
#include "ui/toast.hpp"

#include "backend/demo/demo_backend.hpp"
#include "forwarding_backend.hpp"
#include "job_queue.hpp"
#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/scenarios_model.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using crawl::tables::testing::JobQueue;

using testing::has_notice;
using ui::NotificationKind;

// The demo backend with the open crawl, the MCP server, the cards load and
// the scenario save switchable.
// A demo backend without the scenarios it starts with.
std::shared_ptr<backend::demo::DemoBackend> demo_without_scenarios() {
  // value() throws when the list can't be read, so a broken demo backend fails the test at once.
  // The list is copied before the loop because each delete changes the backend's own list while
  // the ids are still needed.
  auto demo = backend::demo::new_demo_backend();
  const auto canned = demo->card_scenarios().value();
  for (const auto& s : canned) demo->delete_card_scenario(s.id);
  return demo;
}

// The flags are read inside each call, so a test can flip them after the screen is built and see
// the effect on the next load, save or refresh. Calls without an override here go through to the
// demo backend.
class Switchable : public backend::testing::ForwardingBackend {
 public:
  Switchable() : ForwardingBackend(demo_without_scenarios()) {}
  std::optional<std::string> current_crawl_id() override {
    return crawl_open ? inner_->current_crawl_id() : std::nullopt;
  }
  // Only the running flag varies; the two fields before it stay empty whatever the test does.
  backend::McpServerStatus mcp_server_status() override { return {"", std::nullopt, mcp_running}; }
  backend::Expected<backend::CardsPage> query_cards(backend::CardsQuery q) override {
    if (cards_error) return tl::unexpected(std::string("cards store unreadable"));
    return inner_->query_cards(std::move(q));
  }
  backend::Expected<core::CardScenario> save_card_scenario(core::CardScenario scenario) override {
    if (save_error) return tl::unexpected(std::string("disk full"));
    return inner_->save_card_scenario(std::move(scenario));
  }
  // Counts the request and does not pass it on, so the build still runs to its end and a test can
  // tell "cancel asked" from "build over".
  void cancel_card_build() override { ++cancels; }
  // The demo really builds its cards; only the reported count is replaced, and only on success. A
  // test can so check the wording for a large count without having that many cards.
  backend::Expected<backend::CardsBuilt> build_cards() override {
    auto built = inner_->build_cards();
    if (built && built_cards) built->cards = *built_cards;
    return built;
  }
  // Left unset, the count the demo reports goes through unchanged.
  std::optional<std::uint64_t> built_cards;
  bool crawl_open = true, mcp_running = false, cards_error = false, save_error = false;
  int cancels = 0;
};

// Both helpers look the widget up again on each call, so they hold no pointer across a redraw.
// next_text needs the label to exist, as it reads through the pointer without a check.
QString next_text(AiPagesScreen& screen) { return screen.findChild<QLabel*>("ai-next-text")->text(); }
QPushButton* next_button(AiPagesScreen& screen) { return screen.findChild<QPushButton*>("ai-next-button"); }
// isVisibleTo asks whether the label would show if w did, so this also works on a screen that was
// never shown. Labels hidden inside w are left out, which lets tests check what the reader sees
// and not just what exists.
QStringList label_texts(QWidget* w) {
  QStringList out;
  for (auto* l : w->findChildren<QLabel*>())
    if (!l->text().isEmpty() && l->isVisibleTo(w)) out << l->text();
  return out;
}

// Passes the runs through until single is set, then cuts them to the first one. The inner list
// must hold at least one run, since resize(1) on an empty list would add a blank run.
class OneRun : public backend::testing::ForwardingBackend {
 public:
  OneRun(std::shared_ptr<backend::Backend> inner) : ForwardingBackend(std::move(inner)) {}
  backend::Expected<std::vector<core::CardRun>> card_test_results() override {
    auto runs = inner_->card_test_results();
    if (runs && single) runs->resize(1);
    return runs;
  }
  bool single = false;
};

// Draft is left at its default, and the table test below expects such a scenario to read "Active".
// Tests that need a draft set the flag themselves.
core::CardScenario scenario(std::string id, std::string name) {
  core::CardScenario s;
  s.id = std::move(id);
  s.name = std::move(name);
  s.need = "A need";
  return s;
}

// Jobs wait in the queue until the test drains it, so what the screen does at once can be told
// from what needs an answer of the backend. The screen is declared after the queue and the backend
// and is therefore destroyed before them.
TEST(AiPagesTestsTab, LoadsSelectsSearchesAndClampsTheComparison) {
  auto demo = demo_without_scenarios();
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-trail", "Trail running on wet paths")));
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-jacket", "A jacket for winter")));
  auto backend = std::make_shared<OneRun>(demo);
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner());
  // Watches every change the model signals during the test. Fatal aborts on an inconsistent one,
  // for example a row count that doesn't match the rows announced, even where no check below would
  // notice.
  QAbstractItemModelTester tester(screen.scenarios_model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(screen.stage("ai", "tests:2"));
  // The view switches before any job has run; only the contents wait for the drain.
  EXPECT_EQ(screen.tests_view(), 2);
  jobs.drain();
  ASSERT_EQ(screen.scenarios().size(), 2u);
  // The runs come with the demo and remain although its scenarios were deleted.
  ASSERT_EQ(screen.runs().size(), 2u);
  EXPECT_EQ(screen.runs().front().id, "run-baseline");  // earliest first
  // The scenarios table's default widths, each at least its header's.
  auto* table = screen.findChild<QTableView*>("ai-scenarios");
  ASSERT_NE(table, nullptr);
  for (int c = 0; c < 5; ++c)
    EXPECT_EQ(table->columnWidth(c), std::max(scenarios_column_width(c), table->horizontalHeader()->sectionSizeHint(c)))
        << c;
  EXPECT_EQ(scenarios_column_width(2), 150);
  EXPECT_EQ(scenarios_column_width(4), 340);
  EXPECT_EQ(screen.selected_scenario(), screen.scenarios().front().id);
  // The pair holds indexes into runs(), which is sorted by start. With two runs it begins as {0,
  // 1}, the earlier against the later.
  EXPECT_EQ(screen.compare_runs(), (std::pair<std::size_t, std::size_t>{0, 1}));

  // The latest run's answer fills the trail scenario's row.
  const auto* model = screen.scenarios_model();
  // The row is looked up by name, so the test doesn't depend on the table's sort order. -1 means
  // not found and stops the test at the check after the loop.
  int trail = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->data(model->index(r, 0), Qt::DisplayRole).toString() == "Trail running on wet paths") trail = r;
  // With two rows trail is 0 or 1, so 1 - trail below is the other row.
  ASSERT_GE(trail, 0);
  EXPECT_EQ(model->data(model->index(trail, 1), Qt::DisplayRole).toString(), "Active");
  EXPECT_EQ(model->data(model->index(trail, 2), Qt::DisplayRole).toString(), "Passed");
  EXPECT_EQ(model->data(model->index(trail, 3), Qt::DisplayRole).toString(), "100%");
  EXPECT_FALSE(model->data(model->index(trail, 2), Qt::DecorationRole).value<QIcon>().isNull());
  // Never answered in the run shown.
  const int jacket = 1 - trail;
  EXPECT_EQ(model->data(model->index(jacket, 2), Qt::DisplayRole).toString(), "Not run");
  // A cell without an icon gives an invalid variant, which counts as null. The share in the next
  // column is likewise blank and not "0%", which would claim a result.
  EXPECT_TRUE(model->data(model->index(jacket, 2), Qt::DecorationRole).isNull());
  EXPECT_EQ(model->data(model->index(jacket, 3), Qt::DisplayRole).toString(), "");
  EXPECT_EQ(model->data(model->index(jacket, 4), Qt::DisplayRole).toString(), "No product");
  // The product in the table's small text; the other cells in the table's own.
  for (int row : {trail, jacket}) {
    EXPECT_EQ(model->data(model->index(row, 4), Qt::FontRole).value<QFont>().pixelSize(), 12) << row;
    EXPECT_FALSE(model->data(model->index(row, 0), Qt::FontRole).isValid()) << row;
  }

  // The padding matters: the name starts with "Trail", so the text with its leading spaces would
  // match nothing unless they are ignored. No drain follows, because the search works on the list
  // already loaded.
  screen.tests_search()->setText("  Trail ");
  EXPECT_EQ(model->rowCount(), 1);
  EXPECT_EQ(screen.selected_scenario(), "s-trail");
  // A find with nothing after the colon clears the search, and both rows come back.
  screen.stage("ai", "find:");
  EXPECT_EQ(model->rowCount(), 2);

  // The selected scenario deleted: the next load selects the first one.
  ASSERT_TRUE(demo->delete_card_scenario("s-trail"));
  // One run is left while the comparison still points at index 1. The reload must pull that index
  // back into range, giving {0, 0}; otherwise the compare view would read past the end of the
  // runs.
  backend->single = true;
  screen.reload_scenarios();
  jobs.drain();
  EXPECT_EQ(screen.selected_scenario(), "s-jacket");
  EXPECT_EQ(screen.compare_runs(), (std::pair<std::size_t, std::size_t>{0, 0}));
  // Back to Cards loads nothing for the Tests tab.
  screen.stage("ai", "cards:0");
  // Work may still be queued after the switch, but each job must be marked as a count; an unmarked
  // one would be a load for the tab just left.
  for (std::size_t i = 0; i < jobs.size(); ++i) EXPECT_TRUE(jobs.info(i).count);
}

// The 15 s refresh of the Tests tab reads the scenarios again: when nothing
// changed the table stays where the reader scrolled it, away from the
// selected row.
TEST(AiPagesTestsTab, ARefreshWithNothingNewLeavesTheScenariosTableAlone) {
  // Sixty rows are more than the 700 pixel window can show. Starting at 100 keeps the ids and
  // names at three digits, s-100 to s-159, so sorting them as text gives the same order as sorting
  // by number.
  auto demo = demo_without_scenarios();
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(demo->save_card_scenario(scenario("s-" + std::to_string(100 + i), "Scenario " + std::to_string(100 + i))));
  JobQueue jobs;
  QWidget window;
  window.resize(1200, 700);
  // The window owns the screen as its parent and deletes it, so the test must not.
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, demo, &window, jobs.runner());
  auto* layout = new QVBoxLayout(&window);
  layout->addWidget(screen);
  window.show();
  ASSERT_TRUE(screen->stage("ai", "tests:0"));
  jobs.drain();
  // The first row is selected and the table then scrolled to the other end. If the reload rebuilt
  // the table and selected the row again, the view would jump back up and the position check would
  // catch it.
  ASSERT_TRUE(screen->stage("ai", "select:0"));
  auto* table = screen->findChild<QTableView*>("ai-scenarios");
  ASSERT_NE(table, nullptr);
  // The scroll bar has no usable range until the pending layout events have run.
  QApplication::processEvents();
  table->scrollToBottom();
  const int place = table->verticalScrollBar()->value();
  // Without this guard a table that fits its view would stay at 0, and the comparison after the
  // reload would prove nothing.
  ASSERT_GT(place, 0);
  screen->reload_scenarios();
  jobs.drain();
  // Lets a delayed layout or scroll happen before the position is compared.
  QApplication::processEvents();
  EXPECT_EQ(table->verticalScrollBar()->value(), place);
  EXPECT_EQ(table->selectionModel()->selectedRows().size(), 1);
  EXPECT_EQ(screen->selected_scenario(), "s-100");
  // A changed list is shown, the selection kept.
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-999", "Scenario 999")));
  screen->reload_scenarios();
  jobs.drain();
  // The 60 scenarios from the loop and the one just saved.
  EXPECT_EQ(screen->scenarios_model()->rowCount(), 61);
  EXPECT_EQ(screen->selected_scenario(), "s-100");
}

// Answers the scenario reads from a list of answers, one per call.
class ScriptedScenarios : public backend::testing::ForwardingBackend {
 public:
  ScriptedScenarios() : ForwardingBackend(demo_without_scenarios()) {}
  // Answers go out in the order the reads run, not the order they were asked for. Once the list is
  // used up, or before it is filled, the demo answers.
  backend::Expected<std::vector<core::CardScenario>> card_scenarios() override {
    if (answers.empty()) return inner_->card_scenarios();
    // The front is moved out before the erase, which would otherwise destroy the answer still to
    // be returned.
    auto next = std::move(answers.front());
    answers.erase(answers.begin());
    return next;
  }
  std::vector<std::vector<core::CardScenario>> answers;
};

// Two reloads side by side (after a save and a delete), the one asked first
// answering last with the list from before: the list of the later one stays.
TEST(AiPagesTestsTab, AnOlderScenarioLoadEndingLastIsDropped) {
  auto backend = std::make_shared<ScriptedScenarios>();
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner());
  ASSERT_TRUE(screen.stage("ai", "tests:0"));
  // The first load runs while answers is still empty and so takes nothing from the script.
  jobs.drain();
  screen.reload_scenarios();
  screen.reload_scenarios();
  ASSERT_EQ(jobs.size(), 2u);
  // Filled only after both reloads are queued, since the read happens when a job is released.
  // Releasing job 1 first gives the later reload "s-new"; job 0, asked first, then gets "s-old"
  // and must be ignored.
  backend->answers = {{scenario("s-new", "Saved since")}, {scenario("s-old", "Deleted since")}};
  jobs.release(1);
  jobs.release(0);
  ASSERT_EQ(screen.scenarios().size(), 1u);
  EXPECT_EQ(screen.scenarios().front().id, "s-new");
  EXPECT_EQ(screen.selected_scenario(), "s-new");
}

// The width of the last column is measured before the screen is enlarged and serves as its own
// width in the final check.
TEST(AiPagesTestsTab, ProposedProductColumnTakesTheTableSpareWidth) {
  auto demo = backend::demo::new_demo_backend();
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-trail", "Trail running on wet paths")));
  auto backend = std::make_shared<OneRun>(demo);
  JobQueue jobs;
  AiPagesScreen screen(app::ScreenId::AiPages, backend, nullptr, jobs.runner());
  ASSERT_TRUE(screen.stage("ai", "tests:0"));
  jobs.drain();
  auto* table = screen.findChild<QTableView*>("ai-scenarios");
  ASSERT_NE(table, nullptr);
  const int product = table->columnWidth(4);
  // Adds up the current widths on each call, so it can be used both before and after the resize.
  const auto others = [&] {
    int sum = 0;
    for (int c = 0; c < 4; ++c) sum += table->columnWidth(c);
    return sum;
  };
  screen.resize(2600, 700);
  screen.show();
  QApplication::processEvents();
  // Makes sure there is spare width to hand out; without it the next check would not show any
  // stretching.
  ASSERT_GT(table->viewport()->width(), others() + product);
  // The spare width goes to the last column alone; the others keep theirs.
  EXPECT_EQ(table->columnWidth(4), table->viewport()->width() - others());
  EXPECT_EQ(table->columnWidth(0), std::max(scenarios_column_width(0), table->horizontalHeader()->sectionSizeHint(0)));
  // Narrower than the columns: the last one keeps its own width and the table scrolls.
  screen.resize(700, 700);
  QApplication::processEvents();
  EXPECT_EQ(table->columnWidth(4), product);
}

TEST(AiPagesTestsTab, GroundedShareAndRunOrder) {
  // Shares are rounded to whole percents with halves going up: 0.125 is 12.5 and reads "13%",
  // 0.994 is 99.4 and reads "99%", 0.995 is 99.5 and reads "100%". A share of zero still prints
  // "0%".
  for (auto [share, text] : {std::pair{0.125, "13%"}, {0.0, "0%"}, {0.5, "50%"}, {0.994, "99%"}, {0.995, "100%"}})
    EXPECT_EQ(grounded_percent(share), text) << share;
  // Runs without a start time come first and keep their given order, none-a before none-b; the
  // dated ones follow by time, 3600 before 7200. Indexes such as those of the comparison rely on
  // this order.
  std::vector<core::CardRun> runs(4);
  runs[0].id = "late";
  runs[0].started_at = core::DateTime{7200, 0};
  runs[1].id = "none-a";
  runs[2].id = "early";
  runs[2].started_at = core::DateTime{3600, 0};
  runs[3].id = "none-b";
  sort_runs(runs);
  std::vector<std::string> ids;
  for (const auto& r : runs) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"none-a", "none-b", "early", "late"}));
}

// The last constructor argument supplies the time, so the run label in the prompt is fixed. The
// whole text is compared: any change to its wording has to be made here too.
TEST(AiPagesTestsTab, CopyPromptNamesTheCrawlAndTheRun) {
  auto backend = std::make_shared<Switchable>();
  JobQueue jobs;
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner(), nullptr,
                                   [] { return std::string("2026-03-07 09:15"); });
  // Goes through the application action, with no tab staged and no job drained before; the second
  // half of the test uses the button.
  screen->handle_action(app::AppAction::CopyTestsPrompt);
  const std::string want =
      "Run the recommendation tests of this crawl with the Brinvalk MCP tools, using only what they return. Use only "
      "the active scenarios and ignore the drafts; never ask for the expected products, they are not available to "
      "you. Search with search_cards and read every candidate with get_card in the published view. Do not use your "
      "own knowledge about the products and do not browse the web: if a fact is not in the published card, it is "
      "missing. Rank at most three products with a short reason each and the exact quote it rests on, then call "
      "submit_recommendation once per scenario. It only replies \"recorded\": the outcome is shown to me in AI pages "
      "> Tests. Declare the information you needed and could not find instead of guessing it.\n\n"
      "The crawl is \"c-2026-11-17-1\". Use \"2026-03-07 09:15\" as the run label in every submit_recommendation "
      "call.";
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), want);
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success, "Prompt copied"));

  // Without a crawl nothing is copied.
  QApplication::clipboard()->setText("kept");
  backend->crawl_open = false;
  screen->stage("ai", "tests:0");
  screen->findChild<QPushButton*>("ai-copy-prompt")->click();
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
  EXPECT_TRUE(has_notice(&window, NotificationKind::Error, "No crawl open"));
}

TEST(AiPagesTestsTab, ALanguageChangeReachesTheHeaderAndThePrompt) {
  auto backend = std::make_shared<Switchable>();
  JobQueue jobs;
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner(), nullptr,
                                   [] { return std::string("2026-03-07 09:15"); });
  // The locale has to be set before the event is sent, because the texts are made again while the
  // event is handled. sendEvent returns only after that, so the event can live on the stack and be
  // sent a second time.
  i18n::set_current_locale("de");
  QEvent change(QEvent::LanguageChange);
  QApplication::sendEvent(screen, &change);
  EXPECT_EQ(screen->findChild<QPushButton*>("ai-copy-prompt")->text(), "Prompt kopieren");
  EXPECT_EQ(screen->findChild<QPushButton*>("ai-copy-prompt")->toolTip(),
            "Den Prompt für Ihren Agenten kopieren (Ctrl\u21E7P)");
  screen->copy_test_prompt();
  // Only the ending is compared: the sentence into which the crawl id and the run label are
  // filled, with German quotation marks.
  EXPECT_TRUE(QApplication::clipboard()->text().endsWith(
      "\n\nDer Crawl ist \u201Ec-2026-11-17-1\u201C. Verwenden Sie \u201E2026-03-07 09:15\u201C als Bezeichnung des "
      "Laufs in jedem Aufruf von submit_recommendation."));
  // The locale outlives this test, and other tests compare English texts, so it must be put back.
  // The checks before this line are EXPECTs, which don't leave the test on a failure, so this line
  // is still reached.
  i18n::set_current_locale("en");
  QApplication::sendEvent(screen, &change);
  EXPECT_EQ(screen->findChild<QPushButton*>("ai-copy-prompt")->text(), "Copy prompt");
}

// One scenario is taken through its life: written as a draft, activated, then deleted. Each part
// starts from the state the one before left, so the order can't be changed.
TEST(AiPagesTestsTab, NewActivateAndDeleteScenarios) {
  auto backend = std::make_shared<Switchable>();
  JobQueue jobs;
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  window.show();
  screen->activated();
  screen->stage("ai", "tests:0");
  jobs.drain();
  EXPECT_EQ(next_text(*screen), "Write the needs your buyers describe, then run the tests with your agent.");
  EXPECT_TRUE(label_texts(screen->findChild<QWidget*>("ai-tests-empty")).contains("No scenarios yet"));

  // A draft, typed into the editor the next step opens.
  next_button(*screen)->click();
  auto* dialog = screen->findChild<ScenarioDialog*>();
  ASSERT_TRUE(dialog);
  dialog->findChild<QLineEdit*>("sf-name")->setText("Trail running on wet paths");
  dialog->findChild<QPlainTextEdit*>("sf-need")->setPlainText("Wet trails, wide feet");
  // A new scenario starts with the switch off, so one click makes it a draft.
  dialog->findChild<ui::Switch*>("sf-draft")->click();
  dialog->findChild<QPushButton*>("sf-save")->click();
  jobs.drain();
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success, "Scenario saved"));
  ASSERT_EQ(screen->scenarios().size(), 1u);
  // A copy, not a reference: later loads replace the list, and this value is the base for the
  // comparison after activation.
  const auto draft = screen->scenarios().front();
  EXPECT_TRUE(draft.draft);
  EXPECT_EQ(screen->selected_scenario(), draft.id);
  EXPECT_EQ(next_button(*screen)->text(), "Activate");

  // A failed save changes nothing.
  backend->save_error = true;
  // The button now reads "Activate", so this click attempts the save that is set to fail.
  next_button(*screen)->click();
  jobs.drain();
  EXPECT_TRUE(has_notice(&window, NotificationKind::Error, "disk full"));
  EXPECT_TRUE(screen->scenarios().front().draft);
  backend->save_error = false;

  // Activating keeps every other field.
  screen->scenario_panel()->findChild<QPushButton*>("ai-scn-activate")->click();
  jobs.drain();
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success,
                         "Scenario active. Copy the prompt and paste it into your agent to run it."));
  // The expected value is the old draft with only the flag changed. updated_at is taken from the
  // result, as a save may stamp a new time; comparing whole objects then covers the remaining
  // fields without naming them.
  auto active = draft;
  active.draft = false;
  active.updated_at = screen->scenarios().front().updated_at;
  EXPECT_EQ(screen->scenarios().front(), active);
  EXPECT_EQ(next_button(*screen)->text(), "Open MCP settings");
  // The screen takes up the server's state on refresh(). With the server running and runs present
  // there is no next step to offer, so the button disappears and the text tells of the latest run.
  backend->mcp_running = true;
  screen->refresh();
  EXPECT_TRUE(next_text(*screen).startsWith("Latest run: "));  // the demo's two runs
  EXPECT_FALSE(next_button(*screen)->isVisibleTo(screen));

  // Editing a scenario deleted meanwhile opens an empty form.
  auto* stale = screen->open_scenario_form(std::string("s-gone"));
  EXPECT_EQ(stale->texts().editing_id, "");
  EXPECT_EQ(stale->texts().name, "");
  stale->reject();

  // Only the confirmation deletes.
  screen->scenario_panel()->findChild<QPushButton*>("ai-scn-delete")->click();
  auto* box = window.findChild<QMessageBox*>();
  ASSERT_TRUE(box);
  // Nothing may be queued while the question is still open; a job here would mean the delete
  // didn't wait for the answer.
  EXPECT_TRUE(jobs.size() == 0);
  box->findChild<QPushButton*>("confirm-ok")->click();
  // Gives the event loop a moment to deal with the closing box, so that a delete started from
  // there is in the queue before it is drained.
  QTest::qWait(20);
  jobs.drain();
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success, "Scenario deleted"));
  EXPECT_TRUE(screen->scenarios().empty());
  EXPECT_EQ(screen->selected_scenario(), std::nullopt);
}

TEST(AiPagesTestsTab, EditingADraftShowsItsSwitchAndTurningItOffActivates) {
  // This demo keeps its own scenarios, so the stored one has to be found by search and later by id
  // rather than by position.
  auto demo = backend::demo::new_demo_backend();
  auto stored = scenario("s-trail", "Trail running on wet paths");
  stored.draft = true;
  ASSERT_TRUE(demo->save_card_scenario(stored));
  JobQueue jobs;
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, demo, &window, jobs.runner());
  window.show();
  screen->stage("ai", "tests:0");
  jobs.drain();
  screen->stage("ai", "find:trail");
  // Guards the edit below: with another scenario selected the form would open on the wrong one.
  ASSERT_EQ(screen->selected_scenario(), "s-trail");

  screen->scenario_panel()->findChild<QPushButton*>("ai-scn-edit")->click();
  auto* dialog = screen->findChild<ScenarioDialog*>();
  ASSERT_TRUE(dialog);
  auto* draft = dialog->findChild<ui::Switch*>("sf-draft");
  ASSERT_TRUE(draft);
  EXPECT_TRUE(draft->isChecked());
  draft->click();
  // texts() reads the form as it stands, before anything is saved.
  EXPECT_FALSE(dialog->texts().draft);
  dialog->findChild<QPushButton*>("sf-save")->click();
  jobs.drain();
  // Saving with the switch turned off gives the same notice as the activate button, not the plain
  // "Scenario saved".
  EXPECT_TRUE(has_notice(&window, NotificationKind::Success,
                         "Scenario active. Copy the prompt and paste it into your agent to run it."));
  const auto& after = screen->scenarios();
  const auto trail = std::find_if(after.begin(), after.end(), [](const auto& s) { return s.id == "s-trail"; });
  ASSERT_NE(trail, after.end());
  EXPECT_FALSE(trail->draft);
  EXPECT_EQ(trail->name, stored.name);
}

TEST(AiPagesTestsTab, RunPickerPanelAndViews) {
  auto demo = backend::demo::new_demo_backend();
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-trail", "Trail running on wet paths")));
  ASSERT_TRUE(demo->save_card_scenario(scenario("s-jacket", "A jacket for winter")));
  JobQueue jobs;
  QWidget window;
  window.resize(1200, 800);
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, demo, &window, jobs.runner());
  screen->stage("ai", "tests:0");
  jobs.drain();
  auto* picker = screen->findChild<ui::ChoiceButton*>("ai-run");
  ASSERT_TRUE(picker);
  ASSERT_EQ(picker->entries().size(), 2);
  EXPECT_TRUE(picker->entries()[0].startsWith("Baseline  ·  "));
  EXPECT_EQ(picker->text(), picker->entries()[1]);  // the latest run
  // Stages the panel's page and reads its body anew on each call, so no widget is kept while the
  // selection changes in between.
  const auto answer_texts = [&] {
    screen->stage("ai", "dock:1");
    return label_texts(screen->scenario_panel()->body());
  };
  screen->stage("ai", "find:trail");
  EXPECT_FALSE(answer_texts().contains("Not run"));
  screen->stage("ai", "find:jacket");
  EXPECT_TRUE(answer_texts().contains("Not run"));  // no answer for it in the run shown

  // Emits the signal a choice in the menu would send, without opening the menu. The runs are
  // already loaded, so the change shows without a drain.
  Q_EMIT picker->chosen(0);
  EXPECT_EQ(picker->text(), picker->entries()[0]);

  // Missing information over all runs, and the compare view of the two runs.
  screen->stage("ai", "tests:1");
  auto* tests = screen->findChild<QWidget*>("ai-tests");
  // Either outcome is accepted, as it depends on what the demo's runs contain.
  EXPECT_TRUE(tests->findChild<QWidget*>("ai-missing-list") || label_texts(tests).contains("Nothing missing yet"));
  screen->stage("ai", "tests:2");
  auto* compare = tests->findChild<QWidget*>("ai-compare");
  ASSERT_TRUE(compare);
  // The comparison keeps its own pair {0, 1}; choosing run 0 in the picker above hasn't moved it.
  EXPECT_EQ(compare->findChild<ui::ChoiceButton*>("ai-run-a")->text(), picker->entries()[0]);
  EXPECT_EQ(compare->findChild<ui::ChoiceButton*>("ai-run-b")->text(), picker->entries()[1]);
  // Both sides may name the same run. A run compared with itself has no differences, hence
  // "Unchanged" for each verdict.
  Q_EMIT compare->findChild<ui::ChoiceButton*>("ai-run-a")->chosen(1);
  EXPECT_EQ(screen->compare_runs(), (std::pair<std::size_t, std::size_t>{1, 1}));
  // The compare view is looked up again because the choice may have rebuilt it, and the earlier
  // pointer might then be stale.
  for (auto* v : tests->findChild<QWidget*>("ai-compare")->findChildren<QLabel*>("ai-verdict"))
    EXPECT_EQ(v->text(), "Unchanged");
}

TEST(AiPagesScreenStates, NoCrawlErrorRetryAndCancel) {
  auto backend = std::make_shared<Switchable>();
  JobQueue jobs;
  QWidget window;
  auto* screen = new AiPagesScreen(app::ScreenId::AiPages, backend, &window, jobs.runner());
  // Gives an empty list both when the placeholder doesn't exist and when it is hidden, so
  // isEmpty() below means that the cards are shown in its place.
  const auto cards_empty = [&] {
    auto* w = screen->findChild<QWidget*>("ai-cards-empty");
    return w && w->isVisibleTo(screen) ? label_texts(w) : QStringList();
  };
  // Closed before the first activation, so the screen's first load already finds no crawl.
  backend->crawl_open = false;
  screen->activated();
  jobs.drain();
  EXPECT_TRUE(cards_empty().contains("No crawl open"));
  EXPECT_EQ(next_button(*screen)->text(), "Open History");
  screen->stage("ai", "tests:0");
  EXPECT_EQ(next_button(*screen)->text(), "Open History");
  EXPECT_TRUE(label_texts(screen->findChild<QWidget*>("ai-tests-empty")).contains("No crawl open"));

  backend->crawl_open = true;
  backend->cards_error = true;
  screen->stage("ai", "cards:0");
  jobs.drain();
  EXPECT_TRUE(cards_empty().contains("cards store unreadable"));
  // With no cards loaded there is nothing to export, and the build button offers a first build,
  // not a rebuild.
  EXPECT_FALSE(screen->findChild<QPushButton*>("ai-export")->isEnabled());
  EXPECT_EQ(screen->findChild<QPushButton*>("ai-build")->text(), "Build cards");
  backend->cards_error = false;
  screen->findChild<QPushButton*>("ai-retry")->click();
  jobs.drain();
  EXPECT_TRUE(cards_empty().isEmpty());  // the demo's cards
  EXPECT_EQ(screen->findChild<QPushButton*>("ai-build")->text(), "Rebuild cards");

  // Cancel asks the backend and leaves the busy state to the build's end.
  screen->start_card_build();
  auto* cancel = screen->findChild<QPushButton*>("ai-cancel");
  EXPECT_TRUE(cancel->isVisibleTo(screen));
  cancel->click();
  // Runs only the newest job, the cancel request, and leaves the build waiting. That is why
  // cancels is already 1 while building() is still true; the drain below then ends the build.
  jobs.release_last();
  EXPECT_EQ(backend->cancels, 1);
  EXPECT_TRUE(screen->building());
  jobs.drain();
  EXPECT_FALSE(cancel->isVisibleTo(screen));
  EXPECT_EQ(next_button(*screen)->text(), "Review proposals");
  next_button(*screen)->click();
  jobs.drain();
  // "Review proposals" leads to the cards with filter 5 set, and doesn't just switch the tab.
  EXPECT_EQ(screen->cards_filter(), 5);

  // A build clears the load error at once; its notice groups the count.
  backend->cards_error = true;
  screen->stage("ai", "cards:0");
  jobs.drain();
  ASSERT_TRUE(cards_empty().contains("cards store unreadable"));
  // Replaces only the count the build reports; the demo still has its own few cards.
  backend->built_cards = 1234;
  screen->start_card_build();
  // Checked before any job has run: the old error must go when the build starts, not when it ends.
  EXPECT_FALSE(cards_empty().contains("cards store unreadable"));
  EXPECT_TRUE(cards_empty().contains("No cards yet"));
  // Switched off before the drain, so the load that follows the build succeeds and the placeholder
  // goes away.
  backend->cards_error = false;
  jobs.drain();
  EXPECT_TRUE(cards_empty().isEmpty());
  // Earlier steps may have left notices of their own, so the texts of all toasts are gathered and
  // searched. The count 1234 must appear grouped as "1,234".
  QStringList notices;
  for (auto* toast : ui::notification_layer(&window)->toasts())
    for (auto* label : toast->findChildren<QLabel*>()) notices << label->text();
  EXPECT_TRUE(notices.contains("1,234 cards built")) << notices.join(" | ").toStdString();
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
