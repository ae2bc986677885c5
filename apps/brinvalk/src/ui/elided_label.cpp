#include "ui/elided_label.hpp"

#include <QFontMetricsF>
#include <cmath>

#include "ui/literal_text.hpp"

namespace brinvalk::desktop::ui {

ElidedLabel::ElidedLabel(const QString& full, QWidget* parent) : QLabel(parent), full_(full) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  setToolTip(literal_tooltip(full));
  setText(full);
}

// The text's width rounded up: a whole-pixel width below the real advance
// (Seitentitel in an 11 px mono font) was cut though it asked for its room.
QSize ElidedLabel::sizeHint() const {
  const auto m = contentsMargins();
  const int text = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
  return {text + m.left() + m.right() + 2 * margin(), QLabel::sizeHint().height()};
}

QSize ElidedLabel::minimumSizeHint() const {
  const auto m = contentsMargins();
  return {fontMetrics().horizontalAdvance(QStringLiteral("\u2026")) + m.left() + m.right(),
          QLabel::minimumSizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  setText(fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width()));
  QLabel::resizeEvent(e);
}

}  // namespace brinvalk::desktop::ui
