// The Tests tab's pieces without a screen: run names, the grounded share,
// the missing-information list, run comparison verdicts, the scenario form's
// read-back and dialog, the scenario panel and the next-step rules.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

#include "screens/ai_pages/ai_pages_screen.hpp"
#include "screens/ai_pages/scenario_form.hpp"
#include "screens/ai_pages/scenario_panel.hpp"
#include "screens/ai_pages/tests_views.hpp"
#include "ui/theme_colours.hpp"
#include "brinvalk/testkit/http_server.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {
namespace {

using core::AnswerOutcome;

// Each entry of reasons makes one ranked product holding that many identical reasons: {2, 1} gives
// p0 with two and p1 with one. {0} is a product without reasons, while {} is an answer without
// products. The grounded share is stored as given, not worked out from the reasons, so a test can
// pair any share with any count.
core::CardRunAnswer answer(std::string scenario, AnswerOutcome outcome, std::vector<std::size_t> reasons = {},
                           double grounded = 0, std::vector<std::string> missing = {}) {
  core::CardRunAnswer a;
  a.scenario_id = std::move(scenario);
  a.scored.outcome = outcome;
  a.scored.grounded = grounded;
  for (std::size_t i = 0; i < reasons.size(); ++i) {
    core::Recommendation r;
    r.url = "https://shop.test/p" + std::to_string(i);
    r.reasons.resize(reasons[i], core::Reason{"fits", "quote"});
    a.answer.ranking.push_back(std::move(r));
  }
  a.answer.missing = std::move(missing);
  return a;
}

core::CardRun run(std::string label, std::vector<core::CardRunAnswer> answers) {
  core::CardRun r;
  // Copies the label, because the next line moves it away.
  r.id = label;
  r.label = std::move(label);
  r.answers = std::move(answers);
  return r;
}

// Name and need are filled, so the scenario counts as complete; expected addresses, scope and the
// draft flag are left for the test to set.
core::CardScenario scenario(std::string id) {
  core::CardScenario s;
  s.id = id;
  s.name = "Scenario " + id;
  s.need = "A need";
  return s;
}

TEST(AiPagesTestsViews, RunNamesShownRunAndGroundedShare) {
  std::vector<core::CardRun> runs{run("Baseline", {}), run("2026-03-07 09:15", {})};
  // 23:59 UTC is already 8 March in zones ahead of UTC, so the label has to take its date in UTC.
  // The second run gets no start time, and its label ends after the separator.
  runs[0].started_at = core::from_utc_fields({2026, 3, 7, 23, 59, 0, 0});
  EXPECT_EQ(run_labels(runs), (std::vector<std::string>{"Baseline  \u00B7  2026-03-07", "2026-03-07 09:15  \u00B7  "}));

  EXPECT_EQ(shown_run(0, std::nullopt), std::nullopt);
  // Without a choice the last run is shown, here index 1 of two; an empty list has none to show.
  EXPECT_EQ(shown_run(2, std::nullopt), 1u);
  EXPECT_EQ(shown_run(2, 0), 0u);
  EXPECT_EQ(shown_run(2, 7), 1u);  // past the end of a shorter list

  // Weighted by reasons: 3 × 1.0 and 1 × 0.0 give 75%; no reasons give 0%.
  const auto weighted = run("r", {answer("a", AnswerOutcome::Passed, {2, 1}, 1.0),
                                  answer("b", AnswerOutcome::Failed, {1}, 0.0),
                                  answer("c", AnswerOutcome::Failed, {}, 1.0)});
  // (2 + 1) × 1.0 + 1 × 0.0 over 4 reasons is 0.75. Answer "c" claims a full share but has no
  // reasons, so it weighs nothing; a plain mean of the three answers would give 67%.
  EXPECT_EQ(grounded_percent(run_grounded_share(weighted)), "75%");
  // One product with no reasons makes the total weight zero, which must give 0% and not a division
  // by zero.
  EXPECT_EQ(grounded_percent(run_grounded_share(run("r", {answer("a", AnswerOutcome::Passed, {0}, 1.0)}))), "0%");
  // 0.125 is exact in binary, so 12.5% is a true tie and shows that halves round up.
  EXPECT_EQ(grounded_percent(run_grounded_share(run("r", {answer("a", AnswerOutcome::Passed, {4}, 0.125)}))), "13%");
}

TEST(AiPagesTestsViews, MissingInformationMergesTrimmedTextsExactly) {
  // "Weight" is counted once in the first run and twice in the second, because a text repeated
  // within one answer counts each time. "Sole width" and "weight" both reach 2 after trimming, and
  // "S" sorts before "w" in byte order.
  const std::vector<core::CardRun> runs{
      run("one", {answer("a", AnswerOutcome::Failed, {}, 0, {"Sole width", "weight", "Weight"})}),
      run("two", {answer("a", AnswerOutcome::Failed, {}, 0, {"Sole width ", "\u00A0weight"}),
                  answer("b", AnswerOutcome::Failed, {}, 0, {"Weight", "Weight"})})};
  // Trailing and no-break spaces go; letter case stays; ties in byte order.
  EXPECT_EQ(collect_missing_information(runs),
            (std::vector<MissingEntry>{{"Weight", 3}, {"Sole width", 2}, {"weight", 2}}));
  EXPECT_TRUE(collect_missing_information({}).empty());
}

TEST(AiPagesTestsViews, CompareVerdicts) {
  using O = AnswerOutcome;
  // The order here fixes the order of the rows, whatever the order of the answers in the runs:
  // "worse" is row 0 and "dropped" is row 4.
  const std::vector<core::CardScenario> scenarios{scenario("worse"), scenario("better"), scenario("same"),
                                                  scenario("new"),   scenario("dropped"), scenario("never")};
  const auto from = run("A", {answer("worse", O::Passed), answer("better", O::Failed), answer("same", O::Partial),
                              answer("dropped", O::Passed), answer("gone", O::Passed)});
  // The first of two answers counts.
  const auto to = run("B", {answer("worse", O::Partial), answer("better", O::Partial), answer("same", O::Partial),
                            answer("new", O::Failed), answer("worse", O::Passed)});
  // If the last answer counted instead, "worse" would go from Passed to Passed and come out as
  // Unchanged.
  const auto rows = compare_rows(scenarios, from, to);
  // Has to stop the test on a mismatch, since the loop below uses the row index on the five
  // entries of want.
  ASSERT_EQ(rows.size(), 5u);  // "never" answered in neither run, "gone" no longer a scenario
  const struct {
    const char* id;
    Verdict verdict;
    const char* before_after;
  } want[] = {{"worse", Verdict::Worse, "Passed → Partial"},
              {"better", Verdict::Improved, "Failed → Partial"},
              {"same", Verdict::Unchanged, "Partial → Partial"},
              {"new", Verdict::New, "Not run → Failed"},
              {"dropped", Verdict::Dropped, "Passed → Not run"}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].scenario_id, want[i].id);
    EXPECT_EQ(rows[i].verdict, want[i].verdict) << want[i].id;
    EXPECT_EQ(outcome_text(rows[i].before) + " → " + outcome_text(rows[i].after), want[i].before_after);
  }
  // A run compared with itself can have no new or dropped scenarios; those it did not answer give
  // no row at all.
  for (const auto& r : compare_rows(scenarios, from, from)) EXPECT_EQ(r.verdict, Verdict::Unchanged) << r.scenario_id;

  // The view: pickers on the two runs, one row per answered scenario.
  QWidget parent;
  std::vector<std::pair<bool, std::size_t>> chosen;
  // Index 9 lies past the two runs and falls back to the last one, so the view still compares A
  // with B.
  auto* view = compare_view(scenarios, {from, to}, 0, 9, [&](bool b, std::size_t i) { chosen.emplace_back(b, i); },
                            &parent);
  ASSERT_EQ(view->objectName(), "ai-compare");
  EXPECT_EQ(view->findChildren<QLabel*>("ai-verdict").size(), 5);
  EXPECT_EQ(view->findChild<QWidget*>("ai-compare-row4")->findChild<QLabel*>("ai-verdict")->text(),
            "Missing in the second run");
  // Each row ruled off below; the change in its class's colour.
  const auto colours = ui::theme_colours(parent.palette());
  auto* worse = view->findChild<QWidget*>("ai-compare-row0");
  // HexArgb keeps the alpha channel, so a translucent border colour must match in full.
  EXPECT_TRUE(worse->styleSheet().contains("border-bottom: 1px solid " + colours.border.name(QColor::HexArgb)));
  EXPECT_EQ(worse->findChild<QLabel*>("ai-verdict")->palette().color(QPalette::WindowText), colours.danger);
  // With a single run there is no pair to compare, and the caller gets some other widget instead
  // of the comparison.
  auto* one = compare_view(scenarios, {from}, 0, 1, [](bool, std::size_t) {}, &parent);
  EXPECT_NE(one->objectName(), "ai-compare");
}

TEST(AiPagesScenarioForm, ReadBack) {
  // Semicolons and line breaks both separate addresses, and pieces that are blank after trimming
  // are dropped, so trailing separators add no empty address.
  const struct {
    const char* expected;
    std::vector<std::string> urls;
  } lists[] = {{"https://a.test/1; https://a.test/2;;", {"https://a.test/1", "https://a.test/2"}},
               {"https://a.test/1\nhttps://a.test/2\n", {"https://a.test/1", "https://a.test/2"}},
               {" ; ;  ;", {}}};
  for (const auto& c : lists) {
    // The same text goes into both address fields, which proves that they are split by the same
    // rules. The initialiser goes by position: id, name, need, expected, must-not, scope, draft.
    ScenarioFormTexts form{"", "Trail", "need", c.expected, c.expected, "", false};
    const auto s = read_scenario_form(form);
    EXPECT_EQ(s.expected, c.urls) << c.expected;
    EXPECT_EQ(s.must_not, c.urls) << c.expected;
  }
  const auto s = read_scenario_form({"s-1", "  Trail  ", "\n\nWet trails\n\n", "", "", "   ", true});
  EXPECT_EQ(s.id, "s-1");
  EXPECT_EQ(s.name, "Trail");
  EXPECT_EQ(s.need, "Wet trails");
  // A scope of blanks means no scope, not an empty one.
  EXPECT_EQ(s.scope, std::nullopt);
  EXPECT_TRUE(s.draft);
  // A name of spaces is trimmed to nothing, so a filled need alone does not make the scenario
  // complete.
  EXPECT_FALSE(scenario_complete(read_scenario_form({"", "   ", "need", "", "", "", false})));

  core::CardScenario stored = scenario("s-9");
  stored.expected = {"https://a.test/1", "https://a.test/2"};
  stored.scope = "/products/";
  const auto texts = scenario_form_texts(&stored);
  EXPECT_EQ(texts.expected, "https://a.test/1; https://a.test/2");
  // The "; " that joins the addresses for the form must be split again on reading, or editing a
  // stored scenario would change its list.
  EXPECT_EQ(read_scenario_form(texts).expected, stored.expected);
  // A null scenario stands for a new one, which has no id yet.
  EXPECT_EQ(scenario_form_texts(nullptr).editing_id, "");
}

TEST(AiPagesScenarioForm, IncompleteSaveKeepsTheDialogAndItsTexts) {
  QWidget window;
  window.resize(900, 700);
  // Only the name is empty, so one missing field is enough to refuse the save.
  ScenarioDialog dialog({"", "", "Wet trails, wide feet", "https://a.test/1", "", "", false}, &window);
  std::vector<core::CardScenario> saved;
  QObject::connect(&dialog, &ScenarioDialog::save_requested, [&](const core::CardScenario& s) { saved.push_back(s); });
  // open() returns at once, unlike exec(), which would block before the test could click.
  dialog.open();
  dialog.findChild<QPushButton*>("sf-save")->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(dialog.findChild<QPlainTextEdit*>("sf-need")->toPlainText(), "Wet trails, wide feet");
  bool noticed = false;
  // The notice is looked up on the parent window's layer, not inside the dialog.
  for (auto* toast : ui::notification_layer(&window)->toasts())
    for (auto* label : toast->findChildren<QLabel*>())
      noticed |= label->text() == "A scenario needs a name and the buyer's need.";
  EXPECT_TRUE(noticed);

  dialog.findChild<QLineEdit*>("sf-name")->setText("Trail");
  dialog.findChild<QPushButton*>("sf-save")->click();
  EXPECT_FALSE(dialog.isVisible());
  ASSERT_EQ(saved.size(), 1u);
  // The address typed before the refused save is still there in the accepted one.
  EXPECT_EQ(saved[0].expected, std::vector<std::string>{"https://a.test/1"});
}

TEST(AiPagesScenarioPanel, ScenarioAndAnswerTabs) {
  ScenarioPanel panel;
  // Searches the body afresh on each call, so no label is held across show_scenario. Empty labels
  // are skipped.
  const auto texts = [&] {
    QStringList out;
    for (auto* l : panel.body()->findChildren<QLabel*>())
      if (!l->text().isEmpty()) out << l->text();
    return out;
  };
  // The last argument picks the tab: 0 for the scenario, 1 for its answer.
  panel.show_scenario(nullptr, nullptr, 1);
  EXPECT_TRUE(texts().contains("No scenarios yet"));

  core::CardScenario s = scenario("s-1");
  s.draft = true;
  panel.show_scenario(&s, nullptr, 0);
  EXPECT_TRUE(panel.body()->findChild<QPushButton*>("ai-scn-activate"));
  EXPECT_EQ(panel.body()->findChild<QLabel*>("ai-scn-expected")->text(), "—");
  EXPECT_FALSE(texts().contains("Scope"));
  s.draft = false;
  s.scope = "/products/";
  panel.show_scenario(&s, nullptr, 0);
  // No events have run since the draft was shown, so its button must already be out of the body;
  // one merely waiting for deleteLater would still be found.
  EXPECT_FALSE(panel.body()->findChild<QPushButton*>("ai-scn-activate"));
  EXPECT_TRUE(texts().contains("Scope"));

  panel.show_scenario(&s, nullptr, 1);
  EXPECT_TRUE(texts().contains("Not run"));
  // The image tags point at this local server, so its request list would show it if drawing an
  // answer fetched one.
  testkit::HttpServer server;
  const std::string img = "<img src=\"" + server.url("/x") + "\">";
  auto a = answer("s-1", AnswerOutcome::Partial, {1, 0}, 1.0, {"Sole width " + img});
  a.answer.ranking[0].reasons[0] = {"Grips <b>wet</b> rock " + img, "Vibram " + img};
  panel.show_scenario(&s, &a, 1);
  const QString q = QString::fromStdString(img);
  // Comparing the whole list also catches extra or reordered labels. The second product has no
  // reasons, so only its number and address appear.
  EXPECT_EQ(texts(), (QStringList{"#1", "https://shop.test/p0", "Grips <b>wet</b> rock " + q, "Quote: Vibram " + q,
                                  "#2", "https://shop.test/p1", "Missing information", "Sole width " + q}));
  // QLabel's default format guesses from the text and would take these tags for markup.
  for (auto* l : panel.body()->findChildren<QLabel*>()) EXPECT_EQ(l->textFormat(), Qt::PlainText) << l->text().toStdString();
  // Showing and grabbing force layout and painting, so the request count covers drawing as well as
  // building the labels.
  panel.resize(400, 600);
  panel.show();
  QApplication::processEvents();
  (void)panel.grab();
  EXPECT_EQ(server.requests().size(), 0u);
  a.answer.ranking.clear();
  panel.show_scenario(&s, &a, 1);
  EXPECT_TRUE(texts().contains("No product"));
}

TEST(AiPagesNextStep, FirstRuleThatHoldsWins) {
  // By position: a false first flag gives History; then a zero fourth value gives Build. Off the
  // Tests tab (third flag false) the fifth value picks Review or Export. On it, zeros in the sixth
  // and seventh give NewScenario and Activate, a false second flag McpOff, and a zero eighth
  // CopyPrompt. LatestRun is what remains. The first two cases fill the later values too, so they
  // prove the order of the rules.
  const struct {
    NextStepInputs in;
    NextStep want;
  } cases[] = {
      {{false, true, true, 5, 1, 3, 3, 2}, NextStep::History},
      {{true, true, true, 0, 0, 3, 3, 2}, NextStep::Build},  // also on the Tests tab
      {{true, false, false, 5, 1, 0, 0, 0}, NextStep::Review},
      {{true, false, false, 5, 0, 0, 0, 0}, NextStep::Export},
      {{true, false, true, 5, 1, 0, 0, 0}, NextStep::NewScenario},
      {{true, false, true, 5, 1, 3, 0, 0}, NextStep::Activate},
      {{true, false, true, 5, 1, 3, 1, 0}, NextStep::McpOff},
      {{true, true, true, 5, 1, 3, 1, 0}, NextStep::CopyPrompt},
      {{true, true, true, 5, 1, 3, 1, 1}, NextStep::LatestRun},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_next_step(c.in), c.want) << int(c.want);
}

}  // namespace
}  // namespace brinvalk::desktop::screens::ai_pages
