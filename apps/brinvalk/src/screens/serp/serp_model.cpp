/*
 * Serves the loaded page rows to a table view as address, title and two pixel widths coloured by
 * their tone. It keeps all rows it is given but reports a capped count, so the view asks for the
 * first ones while total_rows still tells the full number.
 */
#include "screens/serp/serp_model.hpp"

#include <QBrush>
#include <QFont>
#include <algorithm>
#include <cmath>

#include "screens/browse/screen_kit.hpp"
#include "screens/serp/length_meter.hpp"

namespace brinvalk::desktop::screens::serp {

void SerpModel::set_rows(std::vector<SerpRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SerpModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(std::min(rows_.size(), kSerpRowsShown));
}
int SerpModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant SerpModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto& r = rows_[static_cast<std::size_t>(index.row())];
  const int c = index.column();
  switch (role) {
    case Qt::DisplayRole:
      if (c == ColAddress) return qs(address_text(r.url));
      if (c == ColTitle) return qs(r.title);
      // The two width columns get here. The number is rounded, but its colour is judged from the
      // unrounded width: 561.4 shows as 561 in the danger colour.
      return QString::number(std::lround(c == ColTitlePx ? r.title_px : r.desc_px));
    case Qt::ToolTipRole:
      if (c == ColAddress) return plain_tooltip(qs(r.url));
      if (c == ColTitle) return plain_tooltip(qs(r.title));
      return {};
    case Qt::ForegroundRole:
      if (c == ColTitlePx) return QBrush(tone_colour(title_width_tone(r.title_px)));
      if (c == ColDescPx) return QBrush(tone_colour(description_width_tone(r.desc_px)));
      return {};
    case Qt::FontRole: {
      QFont f;
      f.setPixelSize(12);
      return f;
    }
    default: return {};
  }
}

QVariant SerpModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColCount) return {};
  // The keys stand in the order of Column. A new column needs its key at the matching place, since
  // the check above bounds section by ColCount and not by the length of this array.
  static constexpr std::string_view kKeys[] = {"serp.col.address", "serp.col.title", "serp.col.title_px",
                                               "serp.col.desc_px"};
  return tr_key(kKeys[section]);
}

}  // namespace brinvalk::desktop::screens::serp
