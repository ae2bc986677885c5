/*
 * Shows one scenario, or the answer given to it, in a scroll area under a strip of two tabs. A tab
 * click emits section_chosen and leaves the body as it is; the body changes when show_scenario is
 * called with a section. That call builds a new widget tree from the data passed in and puts it in
 * the scroll area in place of the old one. The panel keeps no copy of the scenario or the answer,
 * so its buttons just emit signals without saying which scenario they concern.
 */
#include "screens/ai_pages/scenario_panel.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "ui/accessible_names.hpp"
#include "ui/blocks.hpp"
#include "ui/icons.hpp"
#include "ui/kept_focus.hpp"
#include "ui/tab_strip.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::ai_pages {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }

// User- and agent-written texts: never markup.
QLabel* plain(const std::string& text, QWidget* parent, const char* id = nullptr) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  // QLabel guesses the format by default and would render a text that looks like HTML; this must
  // stay set for texts from the user or the agent.
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (id) label->setObjectName(id);
  return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  QFont f = label->font();
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  return label;
}

// Takes translation keys, not finished texts. No parent is passed: the scroll area takes ownership
// once show_scenario hands the note over.
QWidget* flask_note(std::string_view title, std::string_view body, const QPalette& palette) {
  return ui::titled_note(ui::lucide_icon("flask-conical", ui::theme_colours(palette).muted_foreground, 20),
                         tr_key(title), tr_key(body));
}

}  // namespace

// Strip and scroll area live as long as the panel, while the body inside the scroll area is
// replaced. body() is null until the first show_scenario.
ScenarioPanel::ScenarioPanel(QWidget* parent)
    : QWidget(parent), strip_(new ui::TabStrip("ai-scn-dock", 12, 32, this)), scroll_(new QScrollArea(this)) {
  setObjectName("ai-scn-panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(strip_);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  column->addWidget(scroll_, 1);
  connect(strip_, &ui::TabStrip::tab_selected, this, [this](std::size_t i) { Q_EMIT section_chosen(int(i)); });
}

void ScenarioPanel::show_scenario(const core::CardScenario* scenario, const core::CardRunAnswer* answer,
                                  int section) {
  // Section 0 is the scenario and 1 the answer; any other number goes to the nearer end, so -1
  // gives 0 and 5 gives 1.
  section = std::clamp(section, 0, 1);
  std::vector<ui::TabItem> tabs(2);
  tabs[0].label = i18n::translate_key("ai_pages.tests.editor.title");
  tabs[1].label = i18n::translate_key("ai_pages.tests.answer");
  strip_->set_tabs(std::move(tabs), static_cast<std::size_t>(section));
  ui::keep_accessible_name(scroll_, section == 1 ? "ai_pages.tests.answer" : "ai_pages.tests.editor.title");
  // The missing scenario is tested first, so an answer passed along with a null scenario is not
  // shown.
  QWidget* body = !scenario    ? flask_note("ai_pages.tests.empty.title", "ai_pages.tests.empty.body", palette())
                  : section == 1 ? answer_tab(answer)
                                 : scenario_tab(*scenario);
  body->setObjectName("ai-scn-body");
  body_ = body;
  // Must run before setWidget, which destroys the old body and any focused button in it. The focus
  // is found again by object name, so names such as "ai-scn-edit" have to stay the same from one
  // body to the next.
  const QString focused = ui::focused_name_in(scroll_);
  scroll_->setWidget(body);  // deletes the previous body
  ui::refocus_by_name(body, focused);
}

QWidget* ScenarioPanel::scenario_tab(const core::CardScenario& s) {
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  auto* name = plain(s.name, body, "ai-scn-name");
  QFont f = name->font();
  f.setWeight(QFont::DemiBold);
  f.setPixelSize(15);
  name->setFont(f);
  column->addWidget(name);
  auto* buttons = new QHBoxLayout;
  // The click is forwarded straight to a signal of the panel; Qt drops the checked flag of clicked
  // because those signals take no argument. The button is returned so that the caller can add to
  // it, as the draft case does with its tooltip.
  const auto button = [&](const char* id, std::string_view label, auto signal) {
    auto* b = new QPushButton(tr_key(label), body);
    b->setObjectName(id);
    connect(b, &QPushButton::clicked, this, signal);
    buttons->addWidget(b);
    return b;
  };
  button("ai-scn-edit", "ai_pages.tests.edit", &ScenarioPanel::edit);
  if (s.draft)
    button("ai-scn-activate", "ai_pages.tests.activate", &ScenarioPanel::activate)
        ->setToolTip(tr_key("ai_pages.tests.activate.hint"));
  button("ai-scn-delete", "ai_pages.tests.delete", &ScenarioPanel::remove);
  buttons->addStretch(1);
  column->addLayout(buttons);
  column->addWidget(plain(s.need, body, "ai-scn-need"));
  // Used for both URL lists: a heading, then one label with a URL per line, or a dash for an empty
  // list so that the heading never stands alone.
  const auto urls = [&](std::string_view title, const std::vector<std::string>& list, const char* id) {
    column->addWidget(heading(tr_key(title), body));
    std::string text;
    // The line break goes before an entry once there is text, so "a" and "b" give "a\nb" with no
    // break at the end.
    for (const auto& u : list) text += (text.empty() ? "" : "\n") + u;
    auto* label = plain(list.empty() ? "—" : text, body, id);
    label->setFont(QFont(ui::mono_font_family(), label->font().pointSize()));
    column->addWidget(label);
  };
  urls("ai_pages.tests.expected", s.expected, "ai-scn-expected");
  urls("ai_pages.tests.must_not", s.must_not, "ai-scn-must-not");
  // Scope is optional: without one the heading is left out too, unlike the URL lists.
  if (s.scope) {
    column->addWidget(heading(tr_key("ai_pages.tests.scope"), body));
    column->addWidget(plain(*s.scope, body, "ai-scn-scope"));
  }
  column->addStretch(1);
  return body;
}

QWidget* ScenarioPanel::answer_tab(const core::CardRunAnswer* answer) {
  // No answer means the scenario was not answered in the run, which differs from an answer with an
  // empty ranking, handled below.
  if (!answer) return flask_note("ai_pages.tests.outcome.none", "ai_pages.tests.latest_run.none", palette());
  auto* body = new QWidget;
  auto* column = new QVBoxLayout(body);
  const auto& ranking = answer->answer.ranking;
  // An answer may propose nothing and still list missing information, so building goes on after
  // this line.
  if (ranking.empty()) column->addWidget(plain(i18n::translate_key("ai_pages.tests.no_product"), body));
  for (std::size_t i = 0; i < ranking.size(); ++i) {
    // The rank shown counts from 1, while the object name of the URL label below counts from 0:
    // the first product is rank 1 and "ai-answer-url0".
    auto* rank = plain(i18n::translate_key("ai_pages.tests.rank", std::nullopt, {{"n", std::to_string(i + 1)}}), body);
    rank->setFont(ui::tabular_numbers_style(rank->font()));
    column->addWidget(rank);
    auto* url = plain(ranking[i].url, body);
    url->setObjectName(QStringLiteral("ai-answer-url%1").arg(i));
    url->setFont(QFont(ui::mono_font_family(), url->font().pointSize()));
    column->addWidget(url);
    for (const auto& reason : ranking[i].reasons) {
      column->addWidget(plain(reason.text, body));
      column->addWidget(plain(i18n::translate_key("ai_pages.tests.quote", std::nullopt, {{"quote", reason.quote}}), body));
    }
  }
  if (!answer->answer.missing.empty()) {
    column->addWidget(heading(tr_key("ai_pages.tests.missing_here"), body));
    for (const auto& m : answer->answer.missing) column->addWidget(plain(m, body));
  }
  column->addStretch(1);
  return body;
}

}  // namespace brinvalk::desktop::screens::ai_pages
