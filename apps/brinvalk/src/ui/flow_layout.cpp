#include "ui/flow_layout.hpp"

#include <QWidget>
#include <algorithm>

namespace brinvalk::desktop::ui {

FlowLayout::FlowLayout(QWidget* parent, int column_gap) : QLayout(parent), gap_(column_gap) {
  setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
  while (auto* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { items_.append(item); }
QLayoutItem* FlowLayout::itemAt(int index) const { return index >= 0 && index < items_.size() ? items_[index] : nullptr; }
QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < items_.size() ? items_.takeAt(index) : nullptr;
}

int FlowLayout::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return arrange(QRect(0, 0, width - m.left() - m.right(), 0), false) + m.top() + m.bottom();
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  for (auto* item : items_) size = size.expandedTo(item->minimumSize());
  const QMargins m = contentsMargins();
  return size.grownBy(m);
}

QSize FlowLayout::sizeHint() const {
  int w = 0, h = 0;
  for (auto* item : items_) {
    if (item->isEmpty()) continue;
    w += item->sizeHint().width() + (w ? gap_ : 0);
    h = std::max(h, item->sizeHint().height());
  }
  return QSize(w, h).grownBy(contentsMargins());
}

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  arrange(contentsRect(), true);
}

// Lines are filled greedily; a line's items share its bottom edge, or its
// middle when aligned so. An item aligned right that ends a line sits at the
// line's right end.
int FlowLayout::arrange(const QRect& rect, bool apply) const {
  int y = rect.y();
  std::size_t line_start = 0;
  std::vector<QLayoutItem*> shown;
  for (auto* item : items_)
    if (!item->isEmpty()) shown.push_back(item);
  while (line_start < shown.size()) {
    int x = rect.x(), line_h = 0;
    std::size_t end = line_start;
    while (end < shown.size()) {
      const int w = shown[end]->sizeHint().width();
      if (end > line_start && x + w > rect.right() + 1) break;
      x += w + gap_;
      line_h = std::max(line_h, shown[end]->sizeHint().height());
      ++end;
    }
    if (apply) {
      int ix = rect.x();
      for (std::size_t i = line_start; i < end; ++i) {
        QSize s = shown[i]->sizeHint();
        // An item wider than the whole line gets the line, if it may shrink to it.
        s.setWidth(std::min(s.width(), std::max(rect.width(), shown[i]->minimumSize().width())));
        // The last item of a line (the filler) takes what is left of it.
        const bool last = i + 1 == end;
        const int w = (last && shown[i]->expandingDirections() & Qt::Horizontal)
                          ? std::max(s.width(), rect.right() + 1 - ix)
                          : s.width();
        if (last && shown[i]->alignment() & Qt::AlignRight) ix = std::max(ix, rect.right() + 1 - w);
        const int top = shown[i]->alignment() & Qt::AlignVCenter ? y + (line_h - s.height()) / 2 : y + line_h - s.height();
        shown[i]->setGeometry(QRect(ix, top, w, s.height()));
        ix += w + gap_;
      }
    }
    y += line_h;
    line_start = end;
  }
  return y - rect.y();
}

}  // namespace brinvalk::desktop::ui
