/*
 * Measures tabs and decides which of them fit a strip, and also draws the busy spinner and fills
 * the export menu. The widths that tab_label_width gives are in the form fit_visible_tabs takes,
 * which works on plain numbers and touches no widget.
 */
#include "app/tab_strip.hpp"

#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>
#include <cmath>

#include "app/brinvalk_app.hpp"
#include "app/theme.hpp"
#include "i18n/translate.hpp"
#include "labels/numbers.hpp"
#include "ui/icons.hpp"
#include "ui/text_measure.hpp"

namespace brinvalk::desktop::app {

// The fixed pixels are added to measured text. With text size 13, an icon, a title of 40 and a
// count of 12, the sum is (12 + 4) + (14 + 5 + 16 + 40) + 2 = 93.
float tab_label_width(const TabDescriptor& tab, const QFont& window_font, float text_size) {
  QFont font = window_font;
  font.setWeight(QFont::Medium);
  const float count_part =
      tab.count ? ui::measure_text_width(i18n::format_count(*tab.count), font, text_size - 1) + 4 : 0;
  const float icon_part = tab.has_icon ? std::round(text_size + 1) + 5 + 16 : 16;
  const float title_part = ui::measure_text_width(tab.title, font, text_size);
  return std::ceil(count_part + (icon_part + title_part) + 2);
}

VisibleTabs fit_visible_tabs(const std::vector<float>& widths, std::size_t selected, float available,
                             float overflow_width) {
  VisibleTabs out;
  float total = 0;
  for (float w : widths) total += w;
  if (available >= total) {
    for (std::size_t i = 0; i < widths.size(); ++i) out.indices.push_back(i);
    return out;
  }
  out.overflowed = true;
  // Room for the overflow control is taken off only once the tabs are known not to fit, and never
  // goes below zero. Widths 50, 60, 70, 40 with 160 available and 20 for the control leave a
  // budget of 140, which takes tabs 0 and 1.
  const float budget = std::max(0.0f, available - overflow_width);
  float sum = 0;
  for (std::size_t i = 0; i < widths.size() && sum + widths[i] <= budget; ++i) {
    sum += widths[i];
    out.indices.push_back(i);
  }
  // The taken tabs are a prefix, so an index below their number is already shown. An index past
  // the end means no valid selection.
  if (selected >= widths.size() || selected < out.indices.size()) return out;
  // Makes room for the selected tab from the end of the taken ones.
  while (!out.indices.empty() && sum + widths[selected] > budget) {
    sum -= widths[out.indices.back()];
    out.indices.pop_back();
  }
  // Added even when it alone exceeds the budget, so a valid selection stays visible. In the
  // example above, selecting tab 3 drops tab 1 and gives {0, 3}, still ascending.
  out.indices.push_back(selected);
  return out;
}

Spinner::Spinner(const QColor& colour, QWidget* parent)
    : QWidget(parent), colour_(colour), turn_(new QVariantAnimation(this)) {
  setObjectName("calm-spin");
  const int size = fontMetrics().height();
  setFixedSize(size, size);
  turn_->setStartValue(0.0);
  turn_->setEndValue(360.0);
  turn_->setDuration(1800);
  turn_->setLoopCount(-1);
  connect(turn_, &QVariantAnimation::valueChanged, this, [this] { update(); });
  turn_->start();
}

void Spinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(turn_->currentValue().toDouble());
  const auto pixmap = ui::lucide_icon("loader", colour_, width()).pixmap(width(), height());
  p.drawPixmap(QPointF(-width() / 2.0, -height() / 2.0), pixmap);
}

QMenu* export_menu_items(QMenu* menu, BrinvalkApp* target) {
  const QColor fg = current_theme().role("foreground");
  auto* view = menu->addAction(ui::lucide_icon("table", fg, 16),
                               QString::fromStdString(i18n::translate_key("crawl.export.current")));
  QObject::connect(view, &QAction::triggered, target, [target] { target->dispatch(AppAction::ExportView); });
  auto* all = menu->addAction(ui::lucide_icon("files", fg, 16),
                              QString::fromStdString(i18n::translate_key("crawl.export.all_tabs")));
  QObject::connect(all, &QAction::triggered, target, [target] { target->dispatch(AppAction::ExportAllTabs); });
  return menu;
}

}  // namespace brinvalk::desktop::app
