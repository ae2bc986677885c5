/*
 * Paints a turning loader icon and fills an export menu. An endless animation, a child of the
 * spinner, asks for a repaint at each new value, and paintEvent reads the angle back from it. The
 * menu entries export nothing themselves but dispatch an action on the app object.
 */
#include "app/tab_extras.hpp"

#include <QMenu>
#include <QPainter>
#include <QVariantAnimation>

#include "app/brinvalk_app.hpp"
#include "app/theme.hpp"
#include "i18n/translate.hpp"
#include "ui/icons.hpp"

namespace brinvalk::desktop::app {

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
  // The origin moves to the middle before the rotation, so the icon turns about its own centre.
  // The pixmap is then drawn from minus half its size: at 16 pixels it spans -8 to 8 on both axes.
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
