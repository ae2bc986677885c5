#pragma once
// A plugin tab's table: its headers (at least one column) and at most its
// first 300 rows; longer rows are cut to the columns, shorter ones padded.
#include <QAbstractTableModel>
#include <cstdint>

#include "backend/job_records.hpp"

namespace brinvalk::desktop::screens::plugins {

inline constexpr std::size_t kTabRowsShown = 300;

class PluginTabModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void set_table(backend::PluginTab table);
  std::size_t total_rows() const { return table_.rows.size(); }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  backend::PluginTab table_;
};

}  // namespace brinvalk::desktop::screens::plugins
