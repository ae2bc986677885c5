/*
 * Presents a vector of crawl rows as a read-only table, in the order it is given. set_entries()
 * replaces the whole list inside a model reset, after which views have to fetch everything again.
 * data() serves both the visible text and the extra roles from the same row, and texts are
 * translated at each call, so a language change needs no new entries.
 */
#include "screens/history/history_model.hpp"

#include <array>

#include "i18n/translate.hpp"
#include "labels/english_case.hpp"
#include "labels/numbers.hpp"
#include "screens/browse/screen_kit.hpp"
#include "screens/history/history_texts.hpp"

namespace brinvalk::desktop::screens::history {
namespace {

// In the order of HistoryColumn. The last key is empty because the actions column has no header
// text.
constexpr std::array<std::string_view, ColCount> kHeaderKeys{
    "history.col.id",   "history.col.crawl",    "history.col.urls",   "history.col.health",
    "history.col.size", "history.col.duration", "history.col.status", ""};

QString cell_text(const backend::CrawlHistoryRow& r, int column) {
  switch (column) {
    case ColId: return qs(short_id(r.name));
    case ColCrawl: return qs(r.start_url);
    case ColUrls: return qs(urls_text(r.pages));
    // A crawl without a health label shows an empty cell.
    case ColHealth: return qs(i18n::health_score_label(r.health).value_or(""));
    case ColSize: return qs(ui::format_bytes(r.size_bytes));
    case ColDuration: return qs(duration_text(r.elapsed_secs));
    case ColStatus: return tr_key(state_key(r.state));
    default: return {};
  }
}

}  // namespace

// The reset also makes attached views drop their persistent editors, so the row widgets must be
// opened again afterwards. References taken from entries() end here too.
void HistoryModel::set_entries(std::vector<backend::CrawlHistoryRow> entries) {
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int HistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}
int HistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColCount; }

QVariant HistoryModel::data(const QModelIndex& index, int role) const {
  if (!checkIndex(index, CheckIndexOption::IndexIsValid)) return {};
  const auto& r = entries_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole: return cell_text(r, index.column());
    case Qt::ToolTipRole:
      // A name that equals the id is shown once; otherwise the name stands above the id, as "shop"
      // over "42".
      if (index.column() == ColId) return plain_tooltip(qs(r.name == r.id ? r.id : r.name + "\n" + r.id));
      if (index.column() == ColCrawl) return plain_tooltip(qs(r.start_url) + "\n" + qs(r.location));
      return {};
    case Qt::TextAlignmentRole: {
      const int c = index.column();
      const Qt::Alignment h = (c == ColSize || c == ColDuration) ? Qt::AlignRight
                              : c == ColStatus                   ? Qt::AlignHCenter
                                                                 : Qt::AlignLeft;
      return QVariant::fromValue(h | Qt::AlignVCenter);
    }
    case PathLineRole: return qs(path_line(r));
    case ModeKeyRole:
      // An empty string tells the delegate to paint no mode badge and to reserve no room for one.
      if (!r.mode) return QString();
      return *r.mode == backend::CrawlModeTag::List ? tr_key("history.mode.list") : tr_key("history.mode.spider");
    case IsOpenRole: return r.is_current;
    case StateRole: return static_cast<int>(r.state);
    default: return {};
  }
}

QVariant HistoryModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= ColCount) return {};
  if (role == Qt::DisplayRole) return kHeaderKeys[section].empty() ? QString() : tr_key(kHeaderKeys[section]);
  if (role == Qt::TextAlignmentRole) {
    // The actions header is right-aligned to stand over the buttons, which are pushed to the right
    // of their cell.
    const Qt::Alignment h = (section == ColSize || section == ColDuration || section == ColActions) ? Qt::AlignRight
                            : section == ColStatus ? Qt::AlignHCenter
                                                   : Qt::AlignLeft;
    return QVariant::fromValue(h | Qt::AlignVCenter);
  }
  return {};
}

}  // namespace brinvalk::desktop::screens::history
