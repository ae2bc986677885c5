#pragma once
// The crawled HTML pages with their title and description pixel widths;
// at most the first 300 rows are shown.
#include <QAbstractTableModel>
#include <vector>

#include "screens/serp/serp_texts.hpp"

namespace brinvalk::desktop::screens::serp {

inline constexpr std::size_t kSerpRowsShown = 300;

class SerpModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column : int { ColAddress, ColTitle, ColTitlePx, ColDescPx, ColCount };
  using QAbstractTableModel::QAbstractTableModel;
  void set_rows(std::vector<SerpRow> rows);
  std::size_t total_rows() const { return rows_.size(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<SerpRow> rows_;
};

}  // namespace brinvalk::desktop::screens::serp
