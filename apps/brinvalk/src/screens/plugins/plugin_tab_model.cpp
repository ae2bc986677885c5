/*
 * Serves a stored plugin table to a view as a flat, read-only model; the counts limit which cells
 * can be asked for.
 */
#include "screens/plugins/plugin_tab_model.hpp"

#include <QFont>
#include <algorithm>

#include "screens/browse/screen_kit.hpp"

namespace brinvalk::desktop::screens::plugins {

void PluginTabModel::set_table(backend::PluginTab table) {
  // The reset brackets the swap, so views drop indexes into the old table.
  beginResetModel();
  table_ = std::move(table);
  endResetModel();
}

int PluginTabModel::rowCount(const QModelIndex& parent) const {
  // 1000 rows give 300 here, while total_rows() still says 1000.
  return parent.isValid() ? 0 : static_cast<int>(std::min(table_.rows.size(), kTabRowsShown));
}

int PluginTabModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::max<std::size_t>(1, table_.headers.size()));
}

QVariant PluginTabModel::data(const QModelIndex& index, int role) const {
  // The row lookup below has no bounds check of its own and relies on this one.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  if (role == Qt::FontRole) {
    QFont small;
    small.setPixelSize(12);
    return small;
  }
  if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
  const auto& row = table_.rows[static_cast<std::size_t>(index.row())];
  const auto column = static_cast<std::size_t>(index.column());
  // With 3 columns and a row of 2 cells, the third cell is empty text.
  const QString text = column < row.size() ? qs(row[column]) : QString();
  return role == Qt::ToolTipRole ? plain_tooltip(text) : text;
}

QVariant PluginTabModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role != Qt::DisplayRole) return small_table_header_look(role);
  const auto s = static_cast<std::size_t>(section);
  return s < table_.headers.size() ? qs(table_.headers[s]) : QString();
}

}  // namespace brinvalk::desktop::screens::plugins
