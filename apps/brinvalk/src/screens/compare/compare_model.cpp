/*
 * Serves the comparison's rows to a table view as two columns, the address and a coloured change
 * text that change_text works out from the row's raw change string at each read. Nothing
 * translated is stored, so announcing the cells as changed is enough to show a new language.
 */
#include "screens/compare/compare_model.hpp"

#include <QBrush>
#include <QFont>

#include "screens/browse/screen_kit.hpp"
#include "screens/compare/compare_texts.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::compare {

void CompareModel::set_rows(std::vector<backend::ComparisonRow> rows) {
  // A full reset, because the new rows have no relation to the old ones; views drop the indexes
  // they hold.
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int CompareModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells of a flat table have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}
int CompareModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant CompareModel::data(const QModelIndex& index, int role) const {
  // Rejects indexes of other models and positions outside the current rows, which keeps the access
  // to rows_ below in range.
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto& row = rows_[static_cast<std::size_t>(index.row())];
  const bool address = index.column() == ColAddress;
  switch (role) {
    case Qt::DisplayRole: return address ? qs(row.url) : qs(change_text(row.change).text);
    case Qt::ToolTipRole: return plain_tooltip(address ? qs(row.url) : qs(change_text(row.change).text));
    case Qt::ForegroundRole: {
      if (address) return {};
      const auto& t = ui::current_theme();
      switch (change_text(row.change).tone) {
        case ChangeTone::Removed: return QBrush(t.role("danger.background"));
        case ChangeTone::New: return QBrush(t.role("info.background"));
        case ChangeTone::Changed: return QBrush(t.role("warning.background"));
      }
      return {};
    }
    case Qt::FontRole: {
      QFont f;
      f.setPixelSize(12);
      if (!address) f.setWeight(QFont::Medium);
      return f;
    }
    default: return {};
  }
}

QVariant CompareModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColCount) return {};
  // Font and colour come from the shared header look, which answers an empty value for other
  // roles.
  if (role != Qt::DisplayRole) return small_table_header_look(role);
  return tr_key(section == ColAddress ? "compare.changes.address" : "compare.changes.change");
}

}  // namespace brinvalk::desktop::screens::compare
