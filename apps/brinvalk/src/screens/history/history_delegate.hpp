#pragma once
// Paints the crawl and status cells of a history row and gives the id and
// actions cells their buttons (as persistent editors).
#include <QPointer>
#include <QStyledItemDelegate>
#include <string>

class QHBoxLayout;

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
  // The actions cell's natural width, with a Resume button, in the current language.
  static int actions_width();

 private:
  static void add_actions(QHBoxLayout* row, QWidget* cell, QPointer<HistoryScreen> screen, const std::string& key,
                          const std::string& name, const std::string& url, bool resumable);
  QPointer<HistoryScreen> screen_;
};

}  // namespace brinvalk::desktop::screens::history
