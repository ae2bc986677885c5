#include "ui/toast.hpp"

#include <algorithm>
#include <utility>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "i18n/translate.hpp"
#include "ui/accessible_names.hpp"
#include "ui/icons.hpp"
#include "ui/literal_text.hpp"
#include "ui/theme_colours.hpp"

namespace brinvalk::desktop::ui {

namespace {

constexpr int kDismissAfterMs = 3000;
constexpr int kMaxWidth = 420;

struct ToastColours {
  QColor background, border, text;
};

QColor blend(const QColor& base, const QColor& over, double alpha) {
  auto mix = [&](double b, double o) { return b + (o - b) * alpha; };
  return QColor::fromRgbF(static_cast<float>(mix(base.redF(), over.redF())),
                          static_cast<float>(mix(base.greenF(), over.greenF())),
                          static_cast<float>(mix(base.blueF(), over.blueF())), base.alphaF());
}

ToastColours colours_for(NotificationKind kind, const QPalette& palette) {
  const auto theme = theme_colours(palette);
  if (kind == NotificationKind::Notice) {
    if (theme.dark) return {QColor(0x31, 0x15, 0x3A), QColor(0xA2, 0x27, 0xC9), QColor(0xE9, 0xA8, 0xFF)};
    return {QColor(0xF4, 0xCB, 0xFF), QColor(0x5C, 0x00, 0x7A), QColor(0x22, 0x00, 0x2B)};
  }
  QColor signal = kind == NotificationKind::Error ? theme.danger : theme.success;
  return {blend(theme.background, signal, 0.18 * signal.alphaF()), signal, signal};
}

}  // namespace

Toast::Toast(NotificationKind kind, const QString& message, QWidget* parent)
    : QFrame(parent), kind_(kind), message_(message), timer_started_(kind == NotificationKind::Error) {
  setObjectName(QStringLiteral("toast"));
  // Shown without taking the focus: a screen reader announces an alert or a
  // notification when it appears.
  set_accessible_role(this, kind == NotificationKind::Error ? QAccessible::AlertMessage : QAccessible::Notification);
  setAccessibleName(message);
  auto c = colours_for(kind, palette());
  setStyleSheet(QStringLiteral("#toast { background: %1; border: 1px solid %2; border-radius: 6px; } #toast QLabel { color: %3; }")
                    .arg(c.background.name(), c.border.name(), c.text.name()));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(12, 4, 4, 12);
  row->setSpacing(8);
  row->setAlignment(Qt::AlignTop);
  // The kind's icon, as the notification types draw it: an error's cross, a
  // success's check, a notice's warning sign in the warning colour.
  const auto theme = theme_colours(palette());
  auto* mark = new QLabel(this);
  mark->setObjectName(QStringLiteral("toast-icon"));
  const auto [icon_name, icon_colour] = kind == NotificationKind::Error     ? std::pair{"circle-x", theme.danger}
                                        : kind == NotificationKind::Success ? std::pair{"circle-check", theme.success}
                                                                            : std::pair{"triangle-alert", theme.warning};
  mark->setPixmap(lucide_icon(icon_name, icon_colour, 16).pixmap(16, 16));
  mark->setContentsMargins(0, 10, 0, 0);
  row->addWidget(mark, 0, Qt::AlignTop);
  auto* text = new QLabel(this);
  text->setObjectName(QStringLiteral("toast-text"));
  text->setTextFormat(Qt::PlainText);
  text->setText(message);
  text->setWordWrap(true);
  text->setContentsMargins(0, 10, 0, 0);
  QFont small = text->font();
  small.setPointSizeF(small.pointSizeF() * 0.875);
  text->setFont(small);
  row->addWidget(text, 1);
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("toast-close"));
  close->setAutoRaise(true);
  close->setIcon(lucide_icon("x", c.text, 16));
  close->setToolTip(literal_tooltip(QString::fromStdString(i18n::translate_key("qt.Dock.Close"))));
  connect(close, &QToolButton::clicked, this, &Toast::dismiss);
  row->addWidget(close, 0, Qt::AlignTop);
  // Qt's first guess at a wrapped label's width is a fraction of 80
  // characters, and the column of toasts does not give a narrower toast
  // the height its text takes there: the text gets the width it needs, up
  // to the toast's widest, and the height of the text at that width.
  const int chrome = sizeHint().width() - text->sizeHint().width();
  const QMargins pad = text->contentsMargins();
  const int room = std::max(1, kMaxWidth - chrome - pad.left() - pad.right());
  const int width =
      text->fontMetrics().boundingRect(QRect(0, 0, room, 1 << 20), Qt::TextWordWrap, message).width() + pad.left() +
      pad.right();
  text->setFixedWidth(width);
  text->setMinimumHeight(text->heightForWidth(width));
}

void Toast::paintEvent(QPaintEvent* event) {
  // Started once, at the first paint, however often the toast is drawn; the
  // timer is the toast's child, so it dies with a toast closed earlier.
  if (!timer_started_) {
    timer_started_ = true;
    timer_ = new QTimer(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, &Toast::dismiss);
    timer_->start(kDismissAfterMs);
  }
  QFrame::paintEvent(event);
}

void Toast::dismiss() {
  if (property("dismissed").toBool()) return;
  setProperty("dismissed", true);
  hide();
  Q_EMIT dismissed();
  deleteLater();
}

NotificationLayer::NotificationLayer(QWidget* window) : QWidget(window) {
  setObjectName(QStringLiteral("notification-layer"));
  setAttribute(Qt::WA_TransparentForMouseEvents, false);
  setAttribute(Qt::WA_NoSystemBackground);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(8);
  column->setAlignment(Qt::AlignTop | Qt::AlignRight);
  window->installEventFilter(this);
  place();
}

void NotificationLayer::add(Toast* toast) {
  toast->setParent(this);
  toast->setMaximumWidth(kMaxWidth);
  static_cast<QVBoxLayout*>(layout())->addWidget(toast, 0, Qt::AlignRight);
  connect(toast, &Toast::dismissed, this, &NotificationLayer::place);
  toast->show();
  place();
}

void NotificationLayer::set_top_inset(int px) {
  top_ = std::max(0, px);
  place();
}

QList<Toast*> NotificationLayer::toasts() const {
  QList<Toast*> out;
  for (auto* t : findChildren<Toast*>(Qt::FindDirectChildrenOnly))
    if (!t->property("dismissed").toBool()) out.append(t);
  return out;
}

bool NotificationLayer::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::ChildAdded)) place();
  return QWidget::eventFilter(watched, event);
}

// Only the toasts' corner takes clicks; the rest of the window stays usable.
void NotificationLayer::place() {
  QWidget* window = parentWidget();
  if (!window) return;
  QSize wanted = sizeHint().boundedTo(window->size() - QSize(0, top_));
  setGeometry(window->width() - wanted.width(), top_, wanted.width(), wanted.height());
  setVisible(!toasts().isEmpty());
  raise();
}

NotificationLayer* notification_layer(QWidget* window) {
  if (auto* layer = window->findChild<NotificationLayer*>(QStringLiteral("notification-layer"), Qt::FindDirectChildrenOnly))
    return layer;
  return new NotificationLayer(window);
}

Toast* push_notification(QWidget* window, NotificationKind kind, const QString& message) {
  auto* layer = notification_layer(window);
  for (auto* shown : layer->toasts())
    if (shown->kind() == kind && shown->message() == message) return shown;
  auto* toast = new Toast(kind, message, layer);
  layer->add(toast);
  return toast;
}

}  // namespace brinvalk::desktop::ui
