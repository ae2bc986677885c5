/*
 * Carries a test scenario through an edit: stored values become form texts, the dialog shows them,
 * and saving reads them back into a scenario. The URL lists change shape on the way, joined into
 * one line for the input and split again on reading. Only a scenario with a name and a need leaves
 * through `save_requested`, and storing it is left to the receiver. The id has no input; the
 * dialog keeps it, so an edited scenario returns under the same id.
 */
#include "screens/ai_pages/scenario_form.hpp"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "brinvalk/core/text.hpp"
#include "i18n/translate.hpp"
#include "screens/ai_pages/export_form.hpp"
#include "ui/form_rows.hpp"
#include "ui/setting_rows.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/text_lists.hpp"
#include "ui/toast.hpp"

namespace brinvalk::desktop::screens::ai_pages {

namespace {

QString tr_key(std::string_view key) { return QString::fromStdString(i18n::translate_key(key)); }
std::string trimmed(std::string_view s) { return std::string(core::trim_unicode_ws(s)); }

// Two entries a and b become "a; b", and an empty list an empty text. The semicolon has to be one
// of `ui::kEntrySeparators`, or reading the form back would fuse the entries into one.
std::string joined(const std::vector<std::string>& urls) {
  std::string out;
  for (const auto& u : urls) out += (out.empty() ? "" : "; ") + u;
  return out;
}

}  // namespace

// A null scenario gives the default texts, for a form with nothing to edit. An absent scope
// becomes an empty text, which `read_scenario_form` turns back into an absent one.
ScenarioFormTexts scenario_form_texts(const core::CardScenario* scenario) {
  if (!scenario) return {};
  return {scenario->id,          scenario->name, scenario->need, joined(scenario->expected), joined(scenario->must_not),
          scenario->scope.value_or(""), scenario->draft};
}

core::CardScenario read_scenario_form(const ScenarioFormTexts& form) {
  core::CardScenario s;
  s.id = form.editing_id;
  s.name = trimmed(form.name);
  s.need = trimmed(form.need);
  s.expected = ui::split_list(form.expected, ui::kEntrySeparators);
  s.must_not = ui::split_list(form.must_not, ui::kEntrySeparators);
  // A scope of spaces counts as none, so `scope` is either absent or holds real text.
  if (auto scope = trimmed(form.scope); !scope.empty()) s.scope = std::move(scope);
  s.draft = form.draft;
  return s;
}

// Does not trim, so it relies on `read_scenario_form` having done so: a name of spaces arrives
// here empty and fails.
bool scenario_complete(const core::CardScenario& scenario) { return !scenario.name.empty() && !scenario.need.empty(); }

ScenarioDialog::ScenarioDialog(const ScenarioFormTexts& form, QWidget* parent)
    : QDialog(parent), editing_id_(form.editing_id), name_(new QLineEdit(this)), expected_(new QLineEdit(this)),
      must_not_(new QLineEdit(this)), scope_(new QLineEdit(this)), need_(new QPlainTextEdit(this)),
      draft_(new ui::Switch("sf-draft", tr_key("ai_pages.tests.draft"), this)) {
  setObjectName("ai-scenario");
  setWindowTitle(tr_key("ai_pages.tests.editor.title"));
  setMinimumWidth(560);
  auto* column = new QVBoxLayout(this);
  column->setSpacing(4);
  const auto fill = [](QLineEdit* input, const char* id, const std::string& text, const QString& placeholder) {
    input->setObjectName(id);
    input->setText(QString::fromStdString(text));
    input->setPlaceholderText(placeholder);
  };
  fill(name_, "sf-name", form.name, tr_key("ai_pages.tests.name.placeholder"));
  fill(expected_, "sf-expected", form.expected, QStringLiteral("https://…"));
  fill(must_not_, "sf-must-not", form.must_not, QStringLiteral("https://…"));
  fill(scope_, "sf-scope", form.scope, QStringLiteral("/products/"));
  need_->setObjectName("sf-need");
  // By default a plain text edit inserts a tab character for this key, which would hold keyboard
  // users in the field.
  ui::tab_moves_on(need_);
  need_->setPlainText(QString::fromStdString(form.need));
  need_->setPlaceholderText(tr_key("ai_pages.tests.need.placeholder"));
  column->addWidget(ui::form_row(tr_key("ai_pages.tests.name"), std::nullopt, name_, this));
  column->addWidget(ui::text_area_row(tr_key("ai_pages.tests.need"), tr_key("ai_pages.tests.need.hint"), need_, 72, this));
  column->addWidget(
      ui::form_row(tr_key("ai_pages.tests.expected"), tr_key("ai_pages.tests.expected.hint"), expected_, this));
  column->addWidget(
      ui::form_row(tr_key("ai_pages.tests.must_not"), tr_key("ai_pages.tests.must_not.hint"), must_not_, this));
  column->addWidget(ui::form_row(tr_key("ai_pages.tests.scope"), tr_key("ai_pages.tests.scope.hint"), scope_, this));
  draft_->setCheckable(true);
  draft_->setChecked(form.draft);
  column->addWidget(new ui::ToggleRow(tr_key("ai_pages.tests.draft"), tr_key("ai_pages.tests.draft.hint"), draft_, this));
  auto* buttons = new QDialogButtonBox(this);
  auto* cancel = buttons->addButton(tr_key("ai_pages.tests.editor.cancel"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("sf-cancel");
  // A button with the action role does not make the box emit `accepted`, so the dialog closes
  // through `save` and its check. As the default button it also answers Enter in the line inputs.
  auto* save_button = buttons->addButton(tr_key("ai_pages.tests.editor.save"), QDialogButtonBox::ActionRole);
  save_button->setObjectName("sf-save");
  save_button->setDefault(true);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(save_button, &QPushButton::clicked, this, [this] { save(); });
  column->addWidget(buttons);
}

// The values follow the member order of `ScenarioFormTexts`, where need comes before the two URL
// lists. The id comes from `editing_id_`, as no widget holds it.
ScenarioFormTexts ScenarioDialog::texts() const {
  return {editing_id_,
          name_->text().toStdString(),
          need_->toPlainText().toStdString(),
          expected_->text().toStdString(),
          must_not_->text().toStdString(),
          scope_->text().toStdString(),
          draft_->isChecked()};
}

void ScenarioDialog::save() {
  auto scenario = read_scenario_form(texts());
  if (!scenario_complete(scenario)) {
    // Kept open, so nothing typed is lost.
    ui::push_notification(parentWidget() ? parentWidget()->window() : this, ui::NotificationKind::Error,
                          tr_key("ai_pages.tests.editor.incomplete"));
    return;
  }
  // The last use of the scenario, so it can be moved into the signal before the dialog closes.
  Q_EMIT save_requested(std::move(scenario));
  accept();
}

}  // namespace brinvalk::desktop::screens::ai_pages
