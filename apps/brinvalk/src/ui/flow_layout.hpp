#pragma once
// A row that wraps its items onto further lines when the width runs out
// (Qt has none): items on a line aligned to their baseline-ish bottom,
// `column_gap` apart, no gap between lines. An item given Qt::AlignVCenter
// is centred on its line instead; one given Qt::AlignRight keeps to the
// right end of the line it ends.
#include <QLayout>
#include <QList>

namespace brinvalk::desktop::ui {

class FlowLayout : public QLayout {
 public:
  explicit FlowLayout(QWidget* parent = nullptr, int column_gap = 6);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  int arrange(const QRect& rect, bool apply) const;
  QList<QLayoutItem*> items_;
  int gap_;
};

}  // namespace brinvalk::desktop::ui
