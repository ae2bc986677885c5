#pragma once
// One line of plain text cut with "…" to whatever width the layout gives it;
// the whole text shows as the tooltip. It asks for the whole text's width and
// may shrink to the ellipsis.
#include <QLabel>

namespace brinvalk::desktop::ui {

class ElidedLabel : public QLabel {
 public:
  ElidedLabel(const QString& full, QWidget* parent);
  QString full_text() const { return full_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  QString full_;
};

}  // namespace brinvalk::desktop::ui
