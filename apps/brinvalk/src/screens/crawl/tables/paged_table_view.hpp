#pragma once
// The view of a paged table: a QTableView with fixed row heights (a million
// rows cost nothing per row), the visible range handed to the model on every
// scroll and resize, placeholder bars for rows still on their way, header
// clicks handed to the model, user widths kept by the model, and the table's
// empty view in place of the rows when there are none.
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTableView>

#include "screens/crawl/tables/paged_table_model.hpp"

namespace brinvalk::desktop::screens::crawl::tables {

// Rows not cached yet paint as a rounded muted bar.
class PlaceholderDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class PagedTableView : public QTableView {
  Q_OBJECT
 public:
  PagedTableView(PagedModelBase* model, QWidget* parent = nullptr);
  PagedModelBase* paged_model() const { return model_; }
  // [first, last) of the rows on screen; empty when none are.
  RowRange visible_range() const;
  // Fits every column to its cached rows.
  void fit_columns();

 Q_SIGNALS:
  // The current row changed (also to a row still on its way).
  void row_selected(int row, RowTarget target);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void visible_changed();
  void follow_current_row();
  void apply_widths();
  int header_min_width(int column) const;
  void show_sort();
  void open_row_menu(const QPoint& at);

  PagedModelBase* model_;
  bool setting_widths_ = false;
  // The row the user chose, as its key: rows of a reload that keeps the view
  // may come in another order (a sorted table while the crawl goes on).
  std::string current_key_;
};

// The view, or the model's empty view when the table has no rows.
class PagedTable : public QStackedWidget {
  Q_OBJECT
 public:
  PagedTable(PagedModelBase* model, QWidget* parent = nullptr);
  PagedTableView* view() const { return view_; }
  bool showing_empty_view() const { return currentIndex() == 1; }
  QWidget* empty_view() const { return empty_; }

 private:
  void update_state();
  PagedTableView* view_;
  QWidget* empty_ = nullptr;
  QWidget* holder_;
};

}  // namespace brinvalk::desktop::screens::crawl::tables
