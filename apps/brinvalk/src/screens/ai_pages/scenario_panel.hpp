#pragma once
// The scenario panel beside the scenarios table ("ai-scn-dock"): the
// scenario with Edit, Activate (drafts only) and Delete, and the agent's
// answer in the run shown. Scenario and agent texts are plain text.
#include <QWidget>

#include "brinvalk/core/card_tests.hpp"

class QScrollArea;

namespace brinvalk::desktop::ui {
class TabStrip;
}

namespace brinvalk::desktop::screens::ai_pages {

class ScenarioPanel : public QWidget {
  Q_OBJECT
 public:
  explicit ScenarioPanel(QWidget* parent = nullptr);
  // No scenario: the "No scenarios yet" note on both tabs.
  void show_scenario(const core::CardScenario* scenario, const core::CardRunAnswer* answer, int section);
  QWidget* body() const { return body_; }

 Q_SIGNALS:
  void section_chosen(int section);
  void edit();
  void activate();
  void remove();

 private:
  QWidget* scenario_tab(const core::CardScenario& scenario);
  QWidget* answer_tab(const core::CardRunAnswer* answer);
  ui::TabStrip* strip_;
  QScrollArea* scroll_;
  QWidget* body_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::ai_pages
