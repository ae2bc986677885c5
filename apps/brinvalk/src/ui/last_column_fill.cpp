/*
 * Widens a table's last column to fill the viewport through a helper object that lives as the
 * table's child. Viewport resizes, column resizes and a changed column count all end in fit, which
 * takes the larger of the column's own width and the free space. The own width is remembered apart
 * from the current one, so the column can shrink back when space runs out.
 */
#include "ui/last_column_fill.hpp"

#include <QEvent>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>

namespace brinvalk::desktop::ui {

namespace {

constexpr auto kName = "last-column-fill";

class LastColumnFill : public QObject {
 public:
  explicit LastColumnFill(QTableView* table) : QObject(table), table_(table) {
    setObjectName(kName);
    auto* header = table->horizontalHeader();
    own_ = last() >= 0 ? header->sectionSize(last()) : 0;
    table->viewport()->installEventFilter(this);
    connect(header, &QHeaderView::sectionResized, this, [this](int column, int, int width) {
      // resizeSection in fit emits this signal before it returns. Without the flag the filled
      // width would be stored as the column's own, and the column could not shrink again.
      if (setting_) return;
      if (column == last()) own_ = width;  // dragged by the user
      fit();
    });
    connect(header, &QHeaderView::sectionCountChanged, this, [this] { refit(); });
  }

  void refit() {
    // The current width becomes the new minimum, so the caller must set the wanted width before
    // this runs.
    own_ = last() >= 0 ? table_->horizontalHeader()->sectionSize(last()) : 0;
    fit();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) fit();
    return QObject::eventFilter(watched, event);
  }

 private:
  int last() const { return table_->horizontalHeader()->count() - 1; }

  void fit() {
    const int column = last();
    if (column < 0) return;
    auto* header = table_->horizontalHeader();
    int others = 0;
    for (int c = 0; c < column; ++c)
      if (!header->isSectionHidden(c)) others += header->sectionSize(c);
    // With an own width of 120 and 500 taken by the others, a viewport of 800 gives 300; one of
    // 550 leaves 50, so the column stays at 120 and the table scrolls.
    const int width = std::max(own_, table_->viewport()->width() - others);
    if (header->sectionSize(column) == width) return;
    setting_ = true;
    header->resizeSection(column, width);
    setting_ = false;
  }

  QTableView* table_;
  int own_ = 0;
  bool setting_ = false;
};

LastColumnFill* fill_of(QTableView* table) {
  // The class has no Q_OBJECT, so the helper is recognised by its name alone; no other direct
  // child of the table may use that name, or the cast would be wrong.
  return static_cast<LastColumnFill*>(table->findChild<QObject*>(kName, Qt::FindDirectChildrenOnly));
}

}  // namespace

void fill_last_column(QTableView* table) {
  // The table owns the helper and deletes it; a second call finds the first helper and adds
  // nothing.
  if (fill_of(table) == nullptr) new LastColumnFill(table);
}

void refit_last_column(QTableView* table) {
  if (auto* fill = fill_of(table)) fill->refit();
}

}  // namespace brinvalk::desktop::ui
