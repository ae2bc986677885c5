/*
 * Declares a read-only table over one comparison's rows, replaced as a whole through set_rows.
 */
#pragma once
// The changed, new and removed URLs of one comparison: address and change.
#include <QAbstractTableModel>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::desktop::screens::compare {

class CompareModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The values are the column positions; ColCount has to stay last, as columnCount returns it.
  enum Column : int { ColAddress, ColChange, ColCount };
  using QAbstractTableModel::QAbstractTableModel;
  void set_rows(std::vector<backend::ComparisonRow> rows);
  // The reference shows the new rows after a set_rows call, but references to single rows do not
  // outlive it.
  const std::vector<backend::ComparisonRow>& rows() const { return rows_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<backend::ComparisonRow> rows_;
};

}  // namespace brinvalk::desktop::screens::compare
