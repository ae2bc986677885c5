#pragma once
// The scenarios table of the Tests tab: one row per scenario shown, with its
// answer in the run shown (outcome, grounded share, proposed product).
#include <QAbstractTableModel>
#include <optional>
#include <string>
#include <vector>

#include "labels/screen_lists.hpp"

namespace brinvalk::desktop::screens::ai_pages {

// "13%" for 0.125: halves round away from zero.
std::string grounded_percent(double share);
// Runs by start time, earliest first; runs without one before all others;
// equal times keep their order.
void sort_runs(std::vector<core::CardRun>& runs);
// The scenarios table's default column widths: scenario 340, state 110, last
// outcome 150, grounded 110, proposed product 340 px.
int scenarios_column_width(int column);

class ScenariosModel final : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void set_rows(std::vector<ScenarioRow> rows);
  const std::vector<ScenarioRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<ScenarioRow> rows_;
};

}  // namespace brinvalk::desktop::screens::ai_pages
