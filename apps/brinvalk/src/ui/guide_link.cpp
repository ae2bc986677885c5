/*
 * Paints a one-line text link as its own widget and runs one stored callback when the link is
 * used. The slug constructor wraps open_guide in a lambda and delegates, so both forms end in the
 * same state. A left-button release and the Return, Enter and Space keys all lead to activate,
 * which runs the callback and then emits the signal. The focus and hover handlers only keep state
 * and ask for a repaint; paintEvent turns that state into the ring and the underline.
 */
#include "ui/guide_link.hpp"

#include <QDesktopServices>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include "i18n/translate.hpp"
#include "ui/theme_roles.hpp"

namespace brinvalk::desktop::ui {

QColor guide_link_colour(bool dark) { return dark ? QColor(0x4a, 0xa8, 0xff) : QColor(0x0a, 0x65, 0x77); }

void open_guide(std::string_view slug) {
  const std::string url = i18n::docs_url("/guides/" + std::string(slug));
  QDesktopServices::openUrl(QUrl(QString::fromStdString(url)));
}

// The slug moves into the closure, so the link owns the text that open_guide views. The address is
// built at activation, not here.
GuideLink::GuideLink(const QString& id, const QString& label, std::string slug, QWidget* parent)
    : GuideLink(id, label, std::function<void()>([slug = std::move(slug)] { open_guide(slug); }), parent) {}

GuideLink::GuideLink(const QString& id, const QString& label, std::function<void()> action, QWidget* parent)
    : QWidget(parent), label_(label), action_(std::move(action)) {
  setObjectName(id);
  setAccessibleName(label);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_Hover);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void GuideLink::set_text(const QString& label) {
  label_ = label;
  setAccessibleName(label);
  // The size policy is Fixed and sizeHint depends on the label, so the layout must ask again or a
  // longer label would be cut.
  updateGeometry();
  update();
}

QFont GuideLink::link_font() const {
  QFont f = font();
  f.setPixelSize(14);
  return f;
}

QSize GuideLink::sizeHint() const {
  const QFontMetrics m(link_font());
  // The extra pixels match the insets paintEvent uses, 2 at each side and 1 above and below: a
  // label 80 wide and 17 high gives 84 by 19.
  return {m.horizontalAdvance(label_) + 2 + 2, m.height() + 2};
}

void GuideLink::activate() {
  // Calling an empty std::function throws, hence the test; the signal goes out either way. The
  // action must leave this link alive, because the emit still uses it.
  if (action_) action_();
  Q_EMIT activated();
}

void GuideLink::paintEvent(QPaintEvent*) {
  const auto& theme = current_theme();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (keyboard_focus_ && hasFocus()) {
    p.setPen(QPen(theme.role("ring"), 1));
    // A 1-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke inside
    // the widget and on full pixels.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  }
  QFont f = link_font();
  f.setUnderline(underMouse());
  p.setFont(f);
  p.setPen(guide_link_colour(theme.dark));
  p.drawText(rect().adjusted(2, 1, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, label_);
}

void GuideLink::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the link cancels the click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) activate();
}

void GuideLink::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space: activate(); event->accept(); return;
    default: QWidget::keyPressEvent(event);
  }
}

// The focus border shows for keyboard focus only, not after a click.
void GuideLink::focusInEvent(QFocusEvent* event) {
  // Any other reason, a mouse click or the window becoming active again, clears the flag, so the
  // link can hold focus without a ring.
  keyboard_focus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason ||
                    event->reason() == Qt::ShortcutFocusReason;
  update();
  QWidget::focusInEvent(event);
}

void GuideLink::focusOutEvent(QFocusEvent* event) {
  keyboard_focus_ = false;
  update();
  QWidget::focusOutEvent(event);
}

void GuideLink::enterEvent(QEnterEvent*) { update(); }
void GuideLink::leaveEvent(QEvent*) { update(); }

}  // namespace brinvalk::desktop::ui
