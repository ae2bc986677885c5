/*
 * Holds the calculations behind the Tests tab and the widgets that show them. The calculations are
 * free functions over runs and scenarios passed in: labels, grounded share, missing texts and the
 * comparison of two runs. missing_view draws entries already collected, whereas compare_view calls
 * run_labels and compare_rows itself. Both views are built once from their arguments and do not
 * update; a pick in compare_view goes to the caller's callback, and showing another pair of runs
 * takes a new view.
 */
#include "screens/ai_pages/tests_views.hpp"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "brinvalk/core/text.hpp"
#include "brinvalk/core/time.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "screens/ai_pages/card_rows.hpp"
#include "ui/blocks.hpp"
#include "ui/choice_button.hpp"
#include "ui/elided_label.hpp"
#include "ui/icons.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// Gives outcomes an order for compare_rows; just the order of the numbers counts. Failed, like any
// value not named here, ranks lowest.
int outcome_rank(core::AnswerOutcome o) {
  switch (o) {
    case core::AnswerOutcome::Passed: return 2;
    case core::AnswerOutcome::Partial: return 1;
    default: return 0;
  }
}

QLabel* plain_label(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

std::vector<std::string> run_labels(const std::vector<core::CardRun>& runs) {
  std::vector<std::string> out;
  out.reserve(runs.size());
  for (const auto& run : runs) {
    std::string date;
    if (run.started_at) {
      const auto f = core::to_utc_fields(*run.started_at);
      date = core::format_date({f.year, f.month, f.day});
    }
    // Without a start time the label still ends in the separator, with nothing after it.
    out.push_back(run.label + "  \u00B7  " + date);
  }
  return out;
}

std::optional<std::size_t> shown_run(std::size_t run_count, std::optional<std::size_t> chosen) {
  // Needed before the subtraction below: run_count is unsigned, so 0 - 1 would wrap to a huge
  // index.
  if (run_count == 0) return std::nullopt;
  // With 3 runs, a choice of 7 gives index 2, and so does no choice at all.
  return chosen ? std::min(*chosen, run_count - 1) : run_count - 1;
}

// An answer counts as often as it gives reasons. Three reasons at share 1.0 and one at 0.0 give 3
// / 4 = 0.75, where a plain mean of the two answers would give 0.5.
double run_grounded_share(const core::CardRun& run) {
  double weighted = 0;
  std::uint64_t total = 0;
  for (const auto& a : run.answers) {
    std::uint64_t weight = 0;
    // Reasons are summed over all products of the ranking, as the share in scored belongs to the
    // answer as a whole. An answer without reasons has weight 0 and does not pull the result down.
    for (const auto& r : a.answer.ranking) weight += r.reasons.size();
    weighted += static_cast<double>(weight) * a.scored.grounded;
    total += weight;
  }
  return total == 0 ? 0.0 : weighted / static_cast<double>(total);
}

std::string outcome_text(const std::optional<core::AnswerOutcome>& outcome) {
  if (!outcome) return i18n::translate_key("ai_pages.tests.outcome.none");
  switch (*outcome) {
    case core::AnswerOutcome::Passed: return i18n::translate_key("ai_pages.tests.outcome.passed");
    case core::AnswerOutcome::Partial: return i18n::translate_key("ai_pages.tests.outcome.partial");
    default: return i18n::translate_key("ai_pages.tests.outcome.failed");
  }
}

std::vector<MissingEntry> collect_missing_information(const std::vector<core::CardRun>& runs) {
  // The map does two jobs: it merges equal texts and leaves them sorted, which the stable sort
  // below relies on to break ties. Texts that differ in case stay separate entries, and one that
  // is blank after trimming is counted under the empty string.
  std::map<std::string, std::uint64_t> counts;  // byte order
  for (const auto& run : runs)
    for (const auto& a : run.answers)
      for (const auto& text : a.answer.missing) ++counts[std::string(core::trim_unicode_ws(text))];
  std::vector<MissingEntry> out;
  out.reserve(counts.size());
  for (auto& [text, count] : counts) out.push_back({text, count});
  // Has to be stable: with "b" 2, "a" 1 and "c" 2 the map yields a, b, c, and the result is b, c,
  // a.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.count > b.count; });
  return out;
}

// The pointer refers into run.answers, so it holds only while that run lives and its answers are
// not changed.
const core::CardRunAnswer* answer_for(const core::CardRun& run, const std::string& scenario_id) {
  for (const auto& a : run.answers)
    if (a.scenario_id == scenario_id) return &a;
  return nullptr;
}

std::vector<CompareRow> compare_rows(const std::vector<core::CardScenario>& scenarios, const core::CardRun& from,
                                     const core::CardRun& to) {
  std::vector<CompareRow> out;
  // The scenario list drives the result: an answer whose scenario is not in the list produces no
  // row.
  for (const auto& s : scenarios) {
    const auto* a = answer_for(from, s.id);
    const auto* b = answer_for(to, s.id);
    // Answered in neither run, so there is nothing to compare.
    if (!a && !b) continue;
    CompareRow row{s.id, s.name, Verdict::Unchanged, std::nullopt, std::nullopt};
    if (a) row.before = a->scored.outcome;
    if (b) row.after = b->scored.outcome;
    // New and Dropped depend on which run has an answer, not on how good it is: a scenario that
    // failed in `to` and is absent from `from` is New.
    if (!a) {
      row.verdict = Verdict::New;
    } else if (!b) {
      row.verdict = Verdict::Dropped;
    } else {
      // Both answers exist in this branch, so both optionals are set. Partial (1) to Passed (2) is
      // Improved, Passed to Failed (0) is Worse.
      const int before = outcome_rank(*row.before), after = outcome_rank(*row.after);
      row.verdict = after > before ? Verdict::Improved : after < before ? Verdict::Worse : Verdict::Unchanged;
    }
    out.push_back(std::move(row));
  }
  return out;
}

std::string verdict_text(Verdict verdict) {
  switch (verdict) {
    case Verdict::New: return i18n::translate_key("ai_pages.tests.compare.new");
    case Verdict::Dropped: return i18n::translate_key("ai_pages.tests.compare.dropped");
    case Verdict::Improved: return i18n::translate_key("ai_pages.tests.compare.improved");
    case Verdict::Worse: return i18n::translate_key("ai_pages.tests.compare.worse");
    default: return i18n::translate_key("ai_pages.tests.compare.unchanged");
  }
}

std::string test_prompt(const std::string& crawl_id, const std::string& run_label) {
  // Fixed instructions first, then a paragraph that carries the two values; the placeholder names
  // must match those in the translated text.
  return i18n::translate_key("ai_pages.tests.prompt") + "\n\n" +
         i18n::translate_key("ai_pages.tests.prompt.run", std::nullopt, {{"crawl", crawl_id}, {"label", run_label}});
}

QWidget* missing_view(const std::vector<MissingEntry>& entries, QWidget* parent) {
  // The parent may be null; the default palette then supplies the colours.
  const auto colours = ui::theme_colours(parent ? parent->palette() : QPalette());
  if (entries.empty())
    return ui::empty_state(ui::lucide_icon("inbox", colours.muted_foreground, 32),
                           tr_key("ai_pages.tests.missing.empty.title"), tr_key("ai_pages.tests.missing.empty.body"),
                           parent);
  auto* view = new QWidget(parent);
  auto* column = new QVBoxLayout(view);
  auto* heading = new QLabel(tr_key("ai_pages.tests.missing"), view);
  QFont bold = heading->font();
  bold.setWeight(QFont::DemiBold);
  heading->setFont(bold);
  column->addWidget(heading);
  auto* list = new QWidget(view);
  list->setObjectName("ai-missing-list");
  auto* rows = new QVBoxLayout(list);
  rows->setContentsMargins(0, 0, 0, 0);
  rows->setSpacing(0);
  for (std::size_t i = 0; i < entries.size(); ++i)
    rows->addWidget(missing_info_row(entries[i].text, entries[i].count, i, list));
  column->addWidget(list);
  column->addStretch(1);
  return view;
}

QWidget* compare_view(const std::vector<core::CardScenario>& scenarios, const std::vector<core::CardRun>& runs,
                      std::size_t from, std::size_t to, const std::function<void(bool second, std::size_t)>& choose,
                      QWidget* parent) {
  const auto colours = ui::theme_colours(parent ? parent->palette() : QPalette());
  // Comes before any indexing: past this point there are at least two runs, so size() - 1 below
  // cannot wrap.
  if (runs.size() < 2)
    return ui::empty_state(ui::lucide_icon("flask-conical", colours.muted_foreground, 32),
                           tr_key("ai_pages.tests.compare.empty.title"), tr_key("ai_pages.tests.compare.empty.body"),
                           parent);
  // An index past the end is moved to the last run. Both may then be equal, which compares a run
  // with itself.
  from = std::min(from, runs.size() - 1);
  to = std::min(to, runs.size() - 1);
  auto* view = new QWidget(parent);
  view->setObjectName("ai-compare");
  auto* column = new QVBoxLayout(view);
  QStringList names;
  for (const auto& n : run_labels(runs)) names << QString::fromStdString(n);
  auto* pickers = new QHBoxLayout;
  auto* a = new ui::ChoiceButton("ai-run-a", from, QString(), names, view);
  auto* b = new ui::ChoiceButton("ai-run-b", to, QString(), names, view);
  // The callback is captured by copy because the parameter is a reference that may be gone when
  // the user picks a run. With the view as context, the connection ends when the view is
  // destroyed. False stands for the first picker, true for the second.
  QObject::connect(a, &ui::ChoiceButton::chosen, view, [choose](std::size_t i) { choose(false, i); });
  QObject::connect(b, &ui::ChoiceButton::chosen, view, [choose](std::size_t i) { choose(true, i); });
  pickers->addWidget(new QLabel(tr_key("ai_pages.tests.compare.from"), view));
  pickers->addWidget(a);
  pickers->addWidget(new QLabel(tr_key("ai_pages.tests.compare.to"), view));
  pickers->addWidget(b);
  pickers->addStretch(1);
  column->addLayout(pickers);
  const auto rows = compare_rows(scenarios, runs[from], runs[to]);
  // Labels are gathered over all rows, since the column widths can be set only when the last text
  // is known.
  std::vector<QLabel*> changes, verdicts;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& r = rows[i];
    auto* row = new QFrame(view);
    row->setObjectName(QStringLiteral("ai-compare-row%1").arg(i));
    // The selector names this one frame. QLabel derives from QFrame, so a rule for QFrame alone
    // would draw the line under the labels in the row as well.
    row->setStyleSheet(QStringLiteral("QFrame#%1 { border: none; border-bottom: 1px solid %2; }")
                           .arg(row->objectName(), colours.border.name(QColor::HexArgb)));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 4, 12, 4);
    line->setSpacing(12);
    // One line, cut with "…" when the name is longer than its room.
    auto* name = new ui::ElidedLabel(QString::fromStdString(r.name), row);
    name->setObjectName("ai-compare-name");
    name->setTextFormat(Qt::PlainText);
    QFont text_size = name->font();
    text_size.setPixelSize(14);
    name->setFont(text_size);
    name->setMinimumWidth(0);
    // Ignored makes the layout disregard the length of the name; together with the minimum of 0
    // the name takes the room left over and a long one cannot widen the row.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(name, 1);
    auto* change = new QLabel(QString::fromStdString(i18n::translate_key(
                                  "ai_pages.tests.compare.before_after", std::nullopt,
                                  {{"before", outcome_text(r.before)}, {"after", outcome_text(r.after)}})),
                              row);
    changes.push_back(change);
    auto* verdict = new QLabel(QString::fromStdString(verdict_text(r.verdict)), row);
    verdict->setObjectName("ai-verdict");
    verdicts.push_back(verdict);
    const QColor tint = r.verdict == Verdict::New        ? colours.info
                        : r.verdict == Verdict::Dropped  ? colours.warning
                        : r.verdict == Verdict::Improved ? colours.success
                        : r.verdict == Verdict::Worse    ? colours.danger
                                                         : colours.muted_foreground;
    // Both labels get the small font, but only the verdict carries the tint; the before and after
    // text stays muted.
    for (auto [label, colour] : {std::pair{change, colours.muted_foreground}, {verdict, tint}}) {
      QFont small = label->font();
      small.setPixelSize(12);
      label->setFont(small);
      QPalette p = label->palette();
      // QLabel paints its text in the WindowText colour.
      p.setColor(QPalette::WindowText, colour);
      label->setPalette(p);
      line->addWidget(label);
    }
    column->addWidget(row);
  }
  // Columns as wide as their widest text, so that longer languages fit and
  // the rows stay aligned.
  for (auto [labels, least] : {std::pair{&changes, 150}, {&verdicts, 110}}) {
    // Starts from the least width: widest texts of 130 and 180 px give the change column 150 and
    // 180 px.
    int width = least;
    for (auto* label : *labels) width = std::max(width, label->sizeHint().width());
    // A second pass, because every label needs the final maximum; fixing the width in the first
    // would leave earlier rows narrower.
    for (auto* label : *labels) label->setFixedWidth(width);
  }
  column->addStretch(1);
  return view;
}

}  // namespace brinvalk::desktop::screens::ai_pages
