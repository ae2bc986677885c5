/*
 * Switches a row of texts and a button between three layouts as its width changes. Each resize
 * calls fit, which measures the texts through line_width, keeps the button in their line or moves
 * it to the line below, and lets the registered labels wrap once the texts alone no longer fit.
 * minimumSizeHint counts those labels by their longest word, so a parent layout can shrink the row
 * far enough to wrap.
 */
#include "screens/crawl/detail/finding_row.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

namespace brinvalk::desktop::screens::crawl::detail {
namespace {

constexpr int kGap = 8;

// The width a label's text takes on one line, or its longest word.
int text_width(const QLabel* label, bool wrapped) {
  const QFontMetrics metrics = label->fontMetrics();
  if (!wrapped) return metrics.horizontalAdvance(label->text()) + 1;
  int widest = 0;
  for (const auto& word : label->text().split(' ', Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word) + 1);
  return widest;
}

}  // namespace

FindingRow::FindingRow(QWidget* parent) : QWidget(parent) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  texts_ = new QHBoxLayout;
  texts_->setSpacing(kGap);
  below_ = new QHBoxLayout;
  below_->addStretch(1);
  column->addLayout(texts_);
  column->addLayout(below_);
}

void FindingRow::add_wrapping(QLabel* label) { wrapping_.push_back(label); }

void FindingRow::set_button(QWidget* button) {
  button_ = button;
  texts_->addWidget(button);
}

int FindingRow::line_width(bool wrapped, bool with_button) const {
  int width = 0, shown = 0;
  for (int i = 0; i < texts_->count(); ++i) {
    QLayoutItem* item = texts_->itemAt(i);
    QWidget* w = item->widget();
    // A spacer item has no widget, so w is null for it; without the second test a row with no
    // button would skip its spacers here.
    if (w == button_ && button_) continue;
    // Hidden widgets report themselves empty and are left out; spacers do too, but their minimum
    // width still counts.
    if (item->isEmpty() && !item->spacerItem()) continue;
    const auto* label = qobject_cast<const QLabel*>(w);
    const bool wraps = label && std::find(wrapping_.begin(), wrapping_.end(), label) != wrapping_.end();
    width += wraps ? text_width(label, wrapped) : item->minimumSize().width();
    if (!item->spacerItem()) ++shown;
  }
  width += std::max(0, shown - 1) * kGap;
  if (with_button && button_) width += button_->minimumSizeHint().width() + kGap;
  return width;
}

QSize FindingRow::minimumSizeHint() const {
  int width = line_width(true, false);
  if (button_) width = std::max(width, button_->minimumSizeHint().width());
  return {width, QWidget::minimumSizeHint().height()};
}

void FindingRow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  fit(e->size().width());
}

// With texts 200 px wide and a button of 60, the button stays beside them from 268 (200 + 60 + 8),
// sits below unwrapped texts from 200 to 267, and under 200 the labels wrap.
void FindingRow::fit(int width) {
  const bool beside = !button_ || width >= line_width(false, true);
  const bool wrap = !beside && width < line_width(false, false);
  for (auto* label : wrapping_)
    if (label->wordWrap() != wrap) label->setWordWrap(wrap);
  if (!button_ || (texts_->indexOf(button_) >= 0) == beside) return;
  if (beside) {
    below_->removeWidget(button_);
    texts_->addWidget(button_);
  } else {
    texts_->removeWidget(button_);
    below_->addWidget(button_);
  }
}

}  // namespace brinvalk::desktop::screens::crawl::detail
