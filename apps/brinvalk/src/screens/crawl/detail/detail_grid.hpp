#pragma once
// The URL detail's grids: a small table model (at most 400 rows, odd rows
// striped, long texts with a tooltip) in a QTableView, with the notice that
// says how many rows were left out.
#include <QAbstractTableModel>
#include <QWidget>
#include <vector>

#include "screens/crawl/detail/detail_texts.hpp"

class QLabel;
class QTableView;

namespace brinvalk::desktop::screens::crawl::detail {

class DetailGridModel final : public QAbstractTableModel {
 public:
  // The total counts rows the load left out as well.
  DetailGridModel(std::vector<GridColumn> columns, std::vector<GridRow> rows, std::uint64_t total,
                  QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  const std::vector<GridColumn>& columns() const { return columns_; }
  std::uint64_t total() const { return total_; }

 private:
  std::vector<GridColumn> columns_;
  std::vector<GridRow> rows_;
  std::uint64_t total_;
};

class DetailGrid final : public QWidget {
 public:
  DetailGrid(const QString& id, std::vector<GridColumn> columns, std::vector<GridRow> rows, std::uint64_t total,
             QWidget* parent = nullptr);
  DetailGridModel* model() const { return model_; }
  QTableView* view() const { return view_; }
  // Empty when every row is shown.
  QString notice() const;

 private:
  DetailGridModel* model_;
  QTableView* view_;
  QLabel* notice_ = nullptr;
};

}  // namespace brinvalk::desktop::screens::crawl::detail
