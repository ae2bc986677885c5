#pragma once
// The stored crawls as a table: one row per crawl, newest first as the
// backend lists them.
#include <QAbstractTableModel>
#include <vector>

#include "backend/records.hpp"

namespace brinvalk::desktop::screens::history {

enum HistoryColumn : int { ColId, ColCrawl, ColUrls, ColHealth, ColSize, ColDuration, ColStatus, ColActions, ColCount };

// Extra roles the row delegate paints from.
enum HistoryRole : int {
  PathLineRole = Qt::UserRole + 1,  // "<created>  ·  <path>"
  ModeKeyRole,                      // "history.mode.spider", "history.mode.list" or empty
  IsOpenRole,                       // bool
  StateRole,                        // int of CrawlState
};

class HistoryModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  using QAbstractTableModel::QAbstractTableModel;
  void set_entries(std::vector<backend::CrawlHistoryRow> entries);
  const std::vector<backend::CrawlHistoryRow>& entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::vector<backend::CrawlHistoryRow> entries_;
};

}  // namespace brinvalk::desktop::screens::history
