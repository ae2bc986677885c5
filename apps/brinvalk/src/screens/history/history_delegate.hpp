#pragma once
// Paints the crawl and status cells of a history row and gives the id and
// actions cells their buttons (as persistent editors).
#include <QPointer>
#include <QStyledItemDelegate>

namespace brinvalk::desktop::screens::history {

class HistoryScreen;

class HistoryDelegate final : public QStyledItemDelegate {
  Q_OBJECT
 public:
  HistoryDelegate(HistoryScreen* screen, QObject* parent);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;

 private:
  QPointer<HistoryScreen> screen_;
};

}  // namespace brinvalk::desktop::screens::history
