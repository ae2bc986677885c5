#pragma once
// The scenario editor: the form's texts, how they become a `CardScenario`,
// and the modal dialog around them ("sf-save" keeps it open until the name
// and the need are filled).
#include <QDialog>
#include <string>

#include "brinvalk/core/card_tests.hpp"

class QLineEdit;
class QPlainTextEdit;

namespace brinvalk::desktop::ui {
class Switch;
}

namespace brinvalk::desktop::screens::ai_pages {

struct ScenarioFormTexts {
  std::string editing_id;  // empty for a new scenario
  std::string name, need, expected, must_not, scope;
  bool draft = false;
};

// The texts of a stored scenario (URLs joined with "; "), or an empty form.
ScenarioFormTexts scenario_form_texts(const core::CardScenario* scenario);
// Trimmed name, need and scope (none when blank); URLs cut at ";" and line
// breaks, neither checked nor deduplicated.
core::CardScenario read_scenario_form(const ScenarioFormTexts& form);
bool scenario_complete(const core::CardScenario& scenario);

class ScenarioDialog : public QDialog {
  Q_OBJECT
 public:
  ScenarioDialog(const ScenarioFormTexts& form, QWidget* parent);
  ScenarioFormTexts texts() const;
  // Save: an incomplete scenario leaves the dialog open with the notice.
  void save();

 Q_SIGNALS:
  void save_requested(core::CardScenario scenario);

 private:
  std::string editing_id_;
  QLineEdit *name_, *expected_, *must_not_, *scope_;
  QPlainTextEdit* need_;
  ui::Switch* draft_;
};

}  // namespace brinvalk::desktop::screens::ai_pages
