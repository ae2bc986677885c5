#pragma once
// Toasts that report the outcome of an action: an overlay over the window,
// a close button, and a dismissal three seconds after the first paint
// (error toasts stay until closed).
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <cstdint>

namespace brinvalk::desktop::ui {

enum class NotificationKind : std::uint8_t { Error, Success, Notice };

class Toast : public QFrame {
  Q_OBJECT

 public:
  // The message is shown as plain text: it may hold crawled text.
  Toast(NotificationKind kind, const QString& message, QWidget* parent);
  NotificationKind kind() const { return kind_; }
  const QString& message() const { return message_; }
  // Null until the first paint starts it, and for error toasts.
  QTimer* dismissal_timer() const { return timer_; }
  void dismiss();

 Q_SIGNALS:
  void dismissed();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  NotificationKind kind_;
  QString message_;
  bool timer_started_;
  QPointer<QTimer> timer_;
};

// Lies above everything else in the window and stacks its toasts top right.
class NotificationLayer : public QWidget {
  Q_OBJECT

 public:
  explicit NotificationLayer(QWidget* window);
  void add(Toast* toast);
  QList<Toast*> toasts() const;
  // The window's own bar at the top, which toasts stay below: its title
  // text stays readable.
  void set_top_inset(int px);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();
  int top_ = 0;
};

// The window's layer, made on first use.
NotificationLayer* notification_layer(QWidget* window);
// A toast of the same kind and text still shown is not shown twice: a
// failure that repeats at every refresh (a full disk) gives one toast, not a
// growing column of them. Answers the toast that shows the message.
Toast* push_notification(QWidget* window, NotificationKind kind, const QString& message);

}  // namespace brinvalk::desktop::ui
