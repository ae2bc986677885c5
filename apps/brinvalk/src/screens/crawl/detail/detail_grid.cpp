/*
 * Shows ready-made text rows as a read-only table with an optional notice under it. DetailGrid
 * moves the columns and rows into its DetailGridModel, which settles the total and cuts the rows
 * to the display cap. The widget then plans the notice from the row count before the cut and the
 * model's total. The view asks the model for texts, alignment and tooltips, while the widget reads
 * the columns once to set the starting widths. Columns and rows do not change after construction.
 */
#include "screens/crawl/detail/detail_grid.hpp"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

#include "labels/detail_grid.hpp"
#include "ui/blocks.hpp"
#include "ui/tab_moves_on.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::screens::crawl::detail {

// The total is settled before the cut, so it also counts the rows dropped here. A total of 3 given
// with 10 rows becomes 10; a total of 1200 with 10 rows stays 1200.
DetailGridModel::DetailGridModel(std::vector<GridColumn> columns, std::vector<GridRow> rows, std::uint64_t total,
                                 QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns)), rows_(std::move(rows)) {
  total_ = std::max<std::uint64_t>(total, rows_.size());
  if (rows_.size() > ui::kDetailGridMaxRows) rows_.resize(ui::kDetailGridMaxRows);
}

// Cells of a flat table have no children, so a valid parent gets 0; columnCount() follows the same
// rule.
int DetailGridModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int DetailGridModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant DetailGridModel::data(const QModelIndex& index, int role) const {
  // Turns away an invalid index, one of another model and one out of range, so rows_ and columns_
  // can be subscripted below.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  // A row shorter than the columns leaves the rest blank.
  const std::string* text = column < row.size() ? &row[column] : nullptr;
  switch (role) {
    case Qt::DisplayRole: return text ? QString::fromStdString(*text) : QString();
    case Qt::TextAlignmentRole:
      return columns_[column].numeric ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    case Qt::ToolTipRole:
      if (text && grid_cell_needs_tooltip(*text, static_cast<float>(columns_[column].width)))
        return QString::fromStdString(*text);
      return {};
    default: return {};
  }
}

QVariant DetailGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns_.size())) return {};
  const auto& c = columns_[static_cast<std::size_t>(section)];
  if (role == Qt::TextAlignmentRole) return c.numeric ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
  if (role != Qt::DisplayRole) return {};
  return QString::fromStdString(c.label);
}

DetailGrid::DetailGrid(const QString& id, std::vector<GridColumn> columns, std::vector<GridRow> rows,
                       std::uint64_t total, QWidget* parent)
    : QWidget(parent) {
  setObjectName(id);
  // Counted before the rows are moved away; the model's own count is the one after the cut.
  const auto items = rows.size();
  model_ = new DetailGridModel(std::move(columns), std::move(rows), total, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  const auto plan = ui::plan_detail_grid(items, model_->total());
  if (plan.notice) {
    notice_ = new QLabel(QString::fromStdString(*plan.notice), this);
    notice_->setObjectName(QStringLiteral("detail-grid-notice"));
    notice_->setTextFormat(Qt::PlainText);
    QPalette p = notice_->palette();
    p.setColor(QPalette::WindowText, ui::theme_colours(palette()).muted_foreground);
    notice_->setPalette(p);
  }
  view_ = new QTableView(this);
  view_->setModel(model_);
  ui::tab_moves_on(view_);
  view_->setAlternatingRowColors(true);  // the odd rows take the stripe
  view_->setSelectionBehavior(QAbstractItemView::SelectRows);
  view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view_->setWordWrap(false);
  view_->setTextElideMode(Qt::ElideRight);
  view_->verticalHeader()->hide();
  view_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  view_->verticalHeader()->setDefaultSectionSize(24);
  QFont f = view_->font();
  f.setPixelSize(12);
  view_->setFont(ui::tabular_numbers_style(f));  // counts line up
  auto* header = view_->horizontalHeader();
  // With stretching on, the last column would fill the leftover space and ignore the width it was
  // given.
  header->setStretchLastSection(false);
  const auto& cols = model_->columns();
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const int c = static_cast<int>(i);
    // A positive width is a starting size the user can drag. Zero or less marks a column that
    // shares the space left over.
    if (cols[i].width > 0) {
      header->setSectionResizeMode(c, QHeaderView::Interactive);
      header->resizeSection(c, cols[i].width);
    } else {
      header->setSectionResizeMode(c, QHeaderView::Stretch);
      header->setMinimumSectionSize(std::min(header->minimumSectionSize(), 120));
    }
  }
  column->addWidget(view_, 1);
  if (notice_) column->addWidget(notice_);
}

QString DetailGrid::notice() const { return notice_ ? notice_->text() : QString(); }

}  // namespace brinvalk::desktop::screens::crawl::detail
