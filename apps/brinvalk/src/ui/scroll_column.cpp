#include "ui/scroll_column.hpp"

#include <QScrollArea>

namespace brinvalk::desktop::ui {

QScrollArea* scroll_column(QWidget* rows, const char* id, QWidget* parent) {
  auto* scroll = new QScrollArea(parent);
  scroll->setObjectName(id);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Its size hint is the rows' own, bounded by Qt to 24 lines of text.
  scroll->setWidgetResizable(true);
  scroll->setWidget(rows);
  scroll->viewport()->setAutoFillBackground(false);
  rows->setAutoFillBackground(false);
  return scroll;
}

}  // namespace brinvalk::desktop::ui
