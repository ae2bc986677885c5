/*
 * Builds the labels, rows and bars of the right panel and measures its number columns. The label
 * helpers set font, weight and colour once, at creation, while ClickRow and MeterBar look up theme
 * colours each time they paint. Both widgets follow one pattern: a setter or event handler stores
 * the state and calls update(), and paintEvent draws from what is stored.
 */
#include "screens/crawl/panel/panel_widgets.hpp"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "labels/numbers.hpp"
#include "ui/accessible_names.hpp"
#include "ui/elided_label.hpp"
#include "ui/theme_colours.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::screens::crawl::panel {

QFont text_label_font(QFont f, double px, int weight) {
  // The cast drops the fraction: 11.5 becomes 11.
  f.setPixelSize(static_cast<int>(px));
  if (weight) f.setWeight(static_cast<QFont::Weight>(weight));
  return f;
}

QLabel* text_label(const QString& text, double px, int weight, QWidget* parent) {
  return ui::plain_label(text, static_cast<int>(px), weight, std::nullopt, parent);
}

QLabel* elided_label(const QString& text, double px, int weight, QWidget* parent) {
  auto* l = new ui::ElidedLabel(text, parent);
  QFont f = l->font();
  f.setPixelSize(static_cast<int>(px));
  if (weight) f.setWeight(QFont::Weight(weight));
  l->setFont(f);
  l->setMinimumWidth(0);
  // Ignored makes the layout disregard the text's own width, so a long text is cut instead of
  // pushing the panel wider.
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

int right_column_width(const QFont& font, const QStringList& texts, int least) {
  const QFontMetricsF metrics(font);
  double widest = 0;
  for (const auto& t : texts) widest = std::max(widest, metrics.horizontalAdvance(t));
  // Rounded up plus 2 px of slack: a widest text of 51.3 px gives 54, which beats a `least` of 52.
  // An empty list gives `least`, or 2 if that is smaller.
  return std::max(least, static_cast<int>(std::ceil(widest)) + 2);
}

// Measures the largest count alone and takes it to be the widest, which spares measuring every
// row.
int count_column_width(const QFont& font, std::uint64_t largest, int least) {
  return right_column_width(font, {QString::fromStdString(i18n::format_count(largest))}, least);
}

QLabel* muted_label(const QString& text, double px, QWidget* parent) {
  auto* l = text_label(text, px, 0, parent);
  // Read from the theme once, so a label that outlives a theme change needs set_text_colour again.
  set_text_colour(l, ui::current_theme().role("muted.foreground"));
  return l;
}

void set_text_colour(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
}

// A button to the keyboard and to a screen reader, which hears the texts it
// shows; a click picks it without taking the focus.
ClickRow::ClickRow(QWidget* parent) : QFrame(parent) {
  ui::set_accessible_role(this, QAccessible::Button);
  setFocusPolicy(Qt::TabFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
}

void ClickRow::set_selected(bool selected) {
  selected_ = selected;
  update();
}

void ClickRow::mouseReleaseEvent(QMouseEvent* event) {
  // Releasing outside the row cancels the click, so a press can be taken back by dragging away.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) Q_EMIT clicked();
  QFrame::mouseReleaseEvent(event);
}

void ClickRow::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    // Returns without the base call, so the key stays accepted and doesn't travel on to the parent
    // widget.
    case Qt::Key_Space: Q_EMIT clicked(); return;
    default: QFrame::keyPressEvent(event);
  }
}

void ClickRow::focusInEvent(QFocusEvent* event) {
  // The ring depends on hasFocus(), so gaining or losing focus needs a repaint.
  update();
  QFrame::focusInEvent(event);
}

void ClickRow::focusOutEvent(QFocusEvent* event) {
  update();
  QFrame::focusOutEvent(event);
}

void ClickRow::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QFrame::enterEvent(event);
}

void ClickRow::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QFrame::leaveEvent(event);
}

void ClickRow::paintEvent(QPaintEvent* event) {
  const bool focused = hasFocus();
  if (selected_ || hovered_ || focused) {
    QPainter p(this);
    const auto& theme = ui::current_theme();
    // Selection wins over hover and focus, so a selected row looks the same under the pointer.
    p.fillRect(rect(), theme.role(selected_ ? "list.active.background" : "muted.background"));
    if (focused) {
      p.setPen(theme.role("ring"));
      // A one-pixel outline reaches one pixel past the rectangle's width and height; shrinking by
      // 1 keeps the right and bottom edges visible.
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }
  QFrame::paintEvent(event);
}



MeterBar::MeterBar(int width, int height, double fraction, QColor fill, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), fill_(std::move(fill)) {
  setFixedSize(width, height);
}

void MeterBar::set_fraction(double fraction) {
  fraction = std::clamp(fraction, 0.0, 1.0);
  // Compared after clamping, so passing 1.3 to a full bar causes no repaint.
  if (fraction == fraction_) return;
  fraction_ = fraction;
  update();
}

void MeterBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const double r = height() / 2.0;
  p.setBrush(ui::current_theme().role("muted.background"));
  p.drawRoundedRect(QRectF(rect()), r, r);
  if (fraction_ > 0) {
    p.setBrush(fill_);
    // A 50 px bar at 0.5 is filled for 25 px; at 0 the fill is skipped and the bare track remains.
    p.drawRoundedRect(QRectF(0, 0, width() * fraction_, height()), r, r);
  }
}

QLabel* pill(const QString& text, const QColor& colour, QWidget* parent) {
  auto* l = text_label(text, 11, QFont::Medium, parent);
  // One arg() fills both %1 places, so text and border share the colour; HexArgb keeps its alpha.
  l->setStyleSheet(QStringLiteral("QLabel { color: %1; border: 1px solid %1; border-radius: 7px; padding: 0 6px; }")
                       .arg(colour.name(QColor::HexArgb)));
  return l;
}

}  // namespace brinvalk::desktop::screens::crawl::panel
